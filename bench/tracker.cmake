ambrel_bench(tracker_bench SOURCES tracker_bench.cpp LIBS tracker tracker_mock cadenzio)
