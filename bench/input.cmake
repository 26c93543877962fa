find_package(glfw3 REQUIRED)
find_package(X11 REQUIRED)
ambrel_bench(input_bench SOURCES input_bench.cpp
             LIBS app_keymap core_memory glfw X11::X11 X11::Xtst)
