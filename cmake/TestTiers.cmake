# SPDX-License-Identifier: MIT
# Every test's tier, as a CTest label, from its name: one table for the whole
# tree. `ctest --preset native -L unit` runs the tier a developer changing the
# core runs first (seconds); tools/test.sh runs them all.
#
#   unit     the GoogleTest suites: the stages, the core, the adapters'
#            objects, the tools' own code (labelled where they are discovered)
#   battery  the batteries over the built binaries, their detectors, the fuzzer,
#            moves, the DLL and the Windows builds against the native bits
#   host     third-party hosts: LV2 hosts, Ardour, JUCE, qtractor, Mixxx
#   web      the page's module in node and the page in the browsers
#   release  what ships: exports and imports, resources and version records,
#            install layouts, the LV2 bundle's own validation
#   lint     clang-tidy, the formatters, generated files that must match
#
# A directory that registers tests calls orva_label_tests() once, before its
# tests (the labels are set when the directory's file has been read).
include_guard(GLOBAL)

set(ORVA_TEST_TIERS
  "lint:^lint\\.|^skin\\.atlas_is_reproducible$"
  "release:^release\\.|\\.install$|exports|^windows\\.resources_and_version_record$|^lv2\\.validate$"
  "web:^web\\."
  "host:\\.host\\.|^vst3\\.juce_host$|mixxx"
  "battery:battery|moves|wine_bits|\\.editor$|^validation\\.|^fuzz\\.|^host\\.c_host_checks$|^effect\\.knob_sweep$|^windows\\.")

function(orva_label_this_directory)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_property(labels TEST ${test} PROPERTY LABELS)
    set(tier "")
    foreach(entry ${ORVA_TEST_TIERS})
      string(REGEX REPLACE ":.*" "" name "${entry}")
      string(REGEX REPLACE "^[a-z]+:" "" pattern "${entry}")
      if(tier STREQUAL "" AND test MATCHES "${pattern}")
        set(tier ${name})
      endif()
    endforeach()
    if(tier STREQUAL "")
      message(FATAL_ERROR "test ${test} has no tier: add its name to ORVA_TEST_TIERS in "
                          "cmake/TestTiers.cmake")
    endif()
    if(NOT tier IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY LABELS ${tier})
    endif()
  endforeach()
endfunction()

macro(orva_label_tests)
  cmake_language(DEFER CALL orva_label_this_directory)
endmacro()
