ambrel_bench(disk_bench SOURCES disk_bench.cpp LIBS disk)
