ambrel_bench(diskii_bench SOURCES diskii_bench.cpp allocation_count.cpp LIBS core_hardware)
