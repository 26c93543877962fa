ambrel_bench(applesoft_bench SOURCES applesoft_bench.cpp
             LIBS core_dialect_applesoft core_hardware_cpu_mos6502 core_hires)
