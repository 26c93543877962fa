ambrel_bench(brumelle_bench SOURCES brumelle_bench.cpp LIBS brumelle)
