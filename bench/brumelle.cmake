ambrel_bench(brumelle_bench SOURCES brumelle_bench.cpp allocation_count.cpp LIBS brumelle)
