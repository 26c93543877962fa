ambrel_bench(display_bench SOURCES display_bench.cpp LIBS core_hires core_types)
