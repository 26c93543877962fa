find_package(glfw3 REQUIRED)
ambrel_bench(render_bench SOURCES render_bench.cpp
             LIBS app_frame video core_memory core_types testsupport glfw)
