ambrel_bench(shell_bench SOURCES shell_bench.cpp
             LIBS core_dialect_shell core_dialect_appleinteger core_dialect_logo core_dialect_applesoft core_plus
                  core_interpreter core_hardware_cpu_mos6502 core_hires files testsupport)
