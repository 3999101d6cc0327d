# SPDX-License-Identifier: MIT
# Runs the atlas generator into a folder of the build and compares what it
# draws (the skin's atlas, its 2x and 3x bakes, the status glyphs and their
# metrics) with the committed files, byte for byte.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND /usr/bin/python3 ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (needs: tools/skin/requirements-debian.txt)")
endif()
set(files skin.png skin@2x.png skin@3x.png status-glyphs@1x.png status-glyphs@2x.png
          status-glyphs@3x.png status-glyphs.json)
file(GLOB drawn RELATIVE ${OUTPUT} ${OUTPUT}/*)
list(SORT drawn)
set(expected ${files})
list(SORT expected)
if(NOT drawn STREQUAL expected)
  message(FATAL_ERROR "the generator drew ${drawn}, not ${expected}")
endif()
foreach(name ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "the generator draws a different resources/${name}: run it and commit "
                        "what it draws")
  endif()
endforeach()
