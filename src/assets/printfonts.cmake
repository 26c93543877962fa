# The TrueType faces of the emulated printers, one asset per style key the
# printers produce ("fonts/<key>.ttf"), copied at build time from Debian's
# DejaVu fonts (fonts-dejavu-core and fonts-dejavu-extra, unmodified) with
# their licence. Keys that share a face share one packed copy (embed.py
# stores identical files once).
set(dejavu /usr/share/fonts/truetype/dejavu)
set(print_faces)
foreach(pitch Pica Elite Compr PicaExp EliteExp ComprExp)
  list(APPEND print_faces "FXMatrix105Mono${pitch}Regular:DejaVuSansMono.ttf"
                          "FXMatrix105Mono${pitch}Italic:DejaVuSansMono-Oblique.ttf")
endforeach()
list(APPEND print_faces "imgwriter-draft:DejaVuSansMono.ttf" "imgwriter-pica:DejaVuSansMono.ttf"
                        "imgwriter-variable:DejaVuSans.ttf")
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/fonts)
foreach(pair IN LISTS print_faces)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 key)
  list(GET parts 1 face)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/fonts/${key}.ttf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${dejavu}/${face} ${out}
    DEPENDS ${dejavu}/${face}
    COMMENT "Copying the printer face ${key} from ${face}")
  list(APPEND AMBREL_GENERATED_ASSET_FILES ${out})
endforeach()
set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/fonts/dejavu-copyright.txt)
add_custom_command(OUTPUT ${out}
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-dejavu-core/copyright ${out}
  DEPENDS /usr/share/doc/fonts-dejavu-core/copyright
  COMMENT "Copying the licence of the DejaVu fonts")
list(APPEND AMBREL_GENERATED_ASSET_FILES ${out})
