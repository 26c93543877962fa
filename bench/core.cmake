ambrel_bench(core_bench SOURCES core_bench.cpp LIBS core testsupport)
