# Our stand-in firmware, assembled at build time with Debian's ca65/ld65 into
# the generated asset folder (build/.../generated) below data/: the main ROM of six Apple II models from
# one source, and the card pages that stand in until the cards' own
# firmware exists. The ZX Spectrum ROMs are copied from Debian's
# opense-basic package, never committed.
find_program(AMBREL_CA65 ca65 REQUIRED)
find_program(AMBREL_LD65 ld65 REQUIRED)
set(fw_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(fw_out ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(fw_tmp ${CMAKE_CURRENT_BINARY_DIR}/firmware)
file(MAKE_DIRECTORY ${fw_out}/data ${fw_tmp})
set(AMBREL_GENERATED_ASSET_FILES)

# ambrel_rom(<name> <source> <define> <cut args: base from pad size>)
function(ambrel_rom name source define base from pad size)
  set(obj ${fw_tmp}/${name}.o)
  set(img ${fw_tmp}/${name}.bin)
  set(out ${fw_out}/data/${name}.rom)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${AMBREL_CA65} ${define} -o ${obj} ${fw_src}/apple2/${source}
    COMMAND ${AMBREL_LD65} -C ${fw_src}/apple2/rom.cfg -o ${img} ${obj}
    COMMAND ${Python3_EXECUTABLE} ${fw_src}/cut_rom.py ${img} ${base} ${from} ${pad} ${size} ${out}
    DEPENDS ${fw_src}/apple2/${source} ${fw_src}/apple2/rom.cfg ${fw_src}/cut_rom.py
    COMMENT "Assembling the stand-in ROM ${name}")
  set(AMBREL_GENERATED_ASSET_FILES ${AMBREL_GENERATED_ASSET_FILES} ${out} PARENT_SCOPE)
endfunction()

ambrel_rom(apple2o mainrom.s -DMODEL=0 C000 D000 0 12288)
ambrel_rom(apple2a mainrom.s -DMODEL=1 C000 D000 0 12288)
ambrel_rom(apple2plus mainrom.s -DMODEL=2 C000 C000 4096 20480)
ambrel_rom(apple2e mainrom.s -DMODEL=3 C000 C000 4096 20480)
ambrel_rom(apple2e_enhanced_aw mainrom.s -DMODEL=4 C000 C000 0 16384)
ambrel_rom(apple2c_orig mainrom.s -DMODEL=5 C000 C000 0 16384)
ambrel_rom(diskii_aw diskii.s -DSECTORS=16 C600 C600 0 256)
ambrel_rom(diskii diskii.s -DSECTORS=16 C600 C600 0 256)
ambrel_rom(diskii_13s diskii_13s.s -DSECTORS=13 C600 C600 0 256)
ambrel_rom(superserial superserial.s -DSECTORS=0 0 0 0 2048)
ambrel_rom(parallel parallel.s -DSECTORS=0 C100 C100 0 256)

# The table of known ROM hashes, with the stand-ins' filled in as built.
set(stand_ins ${AMBREL_GENERATED_ASSET_FILES})
set(out ${fw_out}/roms/known.yaml)
add_custom_command(OUTPUT ${out}
  COMMAND ${Python3_EXECUTABLE} ${fw_src}/known_roms.py ${out} ${stand_ins}
  DEPENDS ${fw_src}/known_roms.py ${stand_ins}
  COMMENT "Listing the stand-in ROMs' hashes")
list(APPEND AMBREL_GENERATED_ASSET_FILES ${out})

# The Spectrum ROMs: OpenSE BASIC as 48K BASIC, and its stub as the 128K
# editor ROM, as the package's README.Debian advises.
set(spectrum_roms /usr/share/spectrum-roms)
foreach(pair "opense.rom:opense" "opense.rom:speccy48" "opense.rom:speccy1281"
             "opense-stub.rom:speccy1280")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 from)
  list(GET parts 1 to)
  set(out ${fw_out}/data/${to}.rom)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${spectrum_roms}/${from} ${out}
    DEPENDS ${spectrum_roms}/${from}
    COMMENT "Copying the Spectrum ROM ${to} from opense-basic")
  list(APPEND AMBREL_GENERATED_ASSET_FILES ${out})
endforeach()
set(out ${fw_out}/data/opense-copyright.txt)
add_custom_command(OUTPUT ${out}
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/opense-basic/copyright ${out}
  DEPENDS /usr/share/doc/opense-basic/copyright
  COMMENT "Copying the licence notice of opense-basic")
list(APPEND AMBREL_GENERATED_ASSET_FILES ${out})
