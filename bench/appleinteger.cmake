ambrel_bench(appleinteger_bench SOURCES appleinteger_bench.cpp
             LIBS core_dialect_appleinteger core_interpreter testsupport)
