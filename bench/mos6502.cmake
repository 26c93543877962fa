ambrel_bench(mos6502_bench SOURCES mos6502_bench.cpp LIBS core_hardware_cpu_mos6502 host testsupport)
ambrel_bench_peer(mos6502_bench CHIPS chips/m6502.h)
