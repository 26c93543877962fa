ambrel_bench(app_bench SOURCES app_bench.cpp LIBS app)
