ambrel_bench(woz_bench SOURCES woz_bench.cpp LIBS core_hardware_apple2_woz)
