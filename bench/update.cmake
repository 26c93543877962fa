ambrel_bench(update_bench SOURCES update_bench.cpp LIBS update api testsupport)
