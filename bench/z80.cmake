ambrel_bench(z80_bench SOURCES z80_bench.cpp
             LIBS core_hardware_cpu_z80 core_hardware_spectrum core_hardware testsupport)
