ambrel_bench(logo_bench SOURCES logo_bench.cpp allocation_count.cpp
             LIBS core_dialect_logo core core_hardware core_hires testsupport)
ambrel_bench(logo_turtle_bench SOURCES logo_turtle_bench.cpp allocation_count.cpp
             LIBS core_dialect_logo core core_hardware core_hires testsupport)
