ambrel_bench(plus_bench SOURCES plus_bench.cpp allocation_count.cpp
             LIBS core_plus core_dialect_applesoft core_hardware_cpu_mos6502 core_hires)
