ambrel_bench(memory_bench SOURCES memory_bench.cpp LIBS core_memory)
