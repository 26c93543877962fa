ambrel_bench(menu_bench SOURCES menu_bench.cpp allocation_count.cpp LIBS ui core_hardware_cpu_mos6502)
