ambrel_bench(logo_bench SOURCES logo_bench.cpp LIBS core_dialect_logo)
