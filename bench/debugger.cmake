ambrel_bench(debugger_bench SOURCES debugger_bench.cpp allocation_count.cpp LIBS debugger video_font)
