ambrel_bench(video_bench SOURCES video_bench.cpp LIBS video core_memory core_types testsupport)
