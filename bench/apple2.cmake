ambrel_bench(apple2_bench SOURCES apple2_bench.cpp allocation_count.cpp LIBS core_hardware)
