ambrel_bench(apple2_bench SOURCES apple2_bench.cpp LIBS core_hardware)
