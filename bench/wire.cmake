ambrel_bench(wire_bench SOURCES wire_bench.cpp
             LIBS core_memory core_sharing encoding_mempak encoding_ffpak relaymint relaymint_client tethra)
