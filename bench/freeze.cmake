ambrel_bench(freeze_bench SOURCES freeze_bench.cpp LIBS freeze core core_hardware testsupport)
