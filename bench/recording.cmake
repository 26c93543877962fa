ambrel_bench(recording_bench SOURCES recording_bench.cpp allocation_count.cpp LIBS recording core_hardware)
