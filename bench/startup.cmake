ambrel_bench(startup_bench SOURCES startup_bench.cpp LIBS app)
