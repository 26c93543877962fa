ambrel_bench(applesoft_bench SOURCES applesoft_bench.cpp allocation_count.cpp
             LIBS core_dialect_applesoft core_hardware_cpu_mos6502 core_hires testsupport)
ambrel_bench(applesoft_graphics_bench SOURCES applesoft_graphics_bench.cpp allocation_count.cpp
             LIBS core_dialect_applesoft core_hardware_cpu_mos6502 core_hires testsupport)

ambrel_bench(applesoft_files_bench SOURCES applesoft_files_bench.cpp
             LIBS core_dialect_applesoft core_hardware_cpu_mos6502 core_hires files)
