ambrel_bench(diskii_bench SOURCES diskii_bench.cpp LIBS core_hardware)
