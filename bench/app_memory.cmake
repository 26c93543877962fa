# The program's resident memory, measured on the real executable run as a
# child; the benchmark is built after it.
ambrel_bench(app_memory_bench SOURCES app_memory_bench.cpp LIBS host)
add_dependencies(app_memory_bench ambrel)
target_compile_definitions(app_memory_bench PRIVATE AMBREL_PROGRAM="$<TARGET_FILE:ambrel>")
