# SPDX-License-Identifier: MIT
# Runs clang-tidy (the checks in .clang-tidy) over the plug-in's own sources.
file(GLOB sources ${SOURCE_DIR}/plugin/*.cpp ${SOURCE_DIR}/effect/*.cpp ${SOURCE_DIR}/dsp/*.cpp
     ${SOURCE_DIR}/lv2/*.cpp ${SOURCE_DIR}/vst3/*.cpp ${SOURCE_DIR}/clap/*.cpp
     ${SOURCE_DIR}/web/*.cpp)
list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
set(failed 0)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_TIDY} -p ${BUILD_DIR} --quiet ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message("${out}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "clang-tidy found problems")
endif()
