ambrel_bench(utils_bench SOURCES utils_bench.cpp LIBS utils)
