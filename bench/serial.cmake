ambrel_bench(serial_bench SOURCES serial_bench.cpp LIBS core_hardware)
