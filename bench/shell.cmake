ambrel_bench(shell_bench SOURCES shell_bench.cpp
             LIBS core_dialect_shell core_dialect_appleinteger core_dialect_logo core_plus core_interpreter testsupport)
