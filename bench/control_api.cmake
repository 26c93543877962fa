ambrel_bench(control_api_bench SOURCES control_api_bench.cpp LIBS app_api)
