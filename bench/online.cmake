ambrel_bench(online_bench SOURCES online_bench.cpp LIBS files_network api files testsupport)
