# SPDX-License-Identifier: MIT
# Runs clang-tidy (the checks in .clang-tidy) over one of the plug-in's own
# sources, SOURCE; tests/CMakeLists.txt registers one test per source, so
# CTest runs them side by side.
execute_process(COMMAND ${CLANG_TIDY} -p ${BUILD_DIR} --quiet ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("${out}")
  message(FATAL_ERROR "clang-tidy found problems in ${SOURCE}")
endif()
