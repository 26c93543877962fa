ambrel_bench(lang_bench SOURCES lang_bench.cpp LIBS core_types core_memory)
