ambrel_bench(z80_bench SOURCES z80_bench.cpp allocation_count.cpp
             LIBS core_hardware_cpu_z80 core_hardware_spectrum core_hardware testsupport)
ambrel_bench_peer(z80_bench CHIPS chips/z80.h)

# z80ex beside our core, where Debian's libz80ex-dev is installed.
find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
find_library(Z80EX_LIBRARY z80ex)
if(Z80EX_INCLUDE_DIR AND Z80EX_LIBRARY)
  ambrel_bench(z80ex_bench SOURCES z80ex_bench.cpp LIBS ${Z80EX_LIBRARY} testsupport)
  target_include_directories(z80ex_bench PRIVATE ${Z80EX_INCLUDE_DIR})
endif()
