# SPDX-License-Identifier: MIT
# Runs the atlas generator into the build folder and compares the result with
# the committed image, byte for byte.
execute_process(COMMAND /usr/bin/python3 ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (needs: tools/skin/requirements-debian.txt)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the generator draws a different ${COMMITTED}: run it and commit the image")
endif()
