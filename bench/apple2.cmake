ambrel_bench(apple2_bench SOURCES apple2_bench.cpp allocation_count.cpp LIBS core_hardware)
ambrel_bench(cards_bench SOURCES cards_bench.cpp LIBS core_hardware)
