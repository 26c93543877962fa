ambrel_bench(plus_online_bench SOURCES plus_online_bench.cpp
             LIBS core_plus core_dialect_applesoft core_hardware_cpu_mos6502 core_hires api testsupport)
