ambrel_bench(plus_bench SOURCES plus_bench.cpp allocation_count.cpp
             LIBS core_plus core_dialect_applesoft core_hardware_cpu_mos6502 core_hires)
ambrel_bench(plus_graphics_bench SOURCES plus_graphics_bench.cpp allocation_count.cpp
             LIBS core_plus core_dialect_applesoft core_hardware_cpu_mos6502 core_hires files)
ambrel_bench(plus_files_bench SOURCES plus_files_bench.cpp
             LIBS core_plus core_dialect_applesoft core_hardware_cpu_mos6502 core_hires files testsupport)
