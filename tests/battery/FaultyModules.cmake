# SPDX-License-Identifier: MIT
# A format's faulty modules and the test that shows its battery catching
# each fault (tests/battery/detectors.sh): one module per fault of the
# format's faulty_adapter.py (tests/battery/faulty_sources.py), built from
# the sources it writes as the real module is built (hidden symbols, only
# the format's entry points exported, the GCC run-time linked in on
# Windows). Left out of sanitizer builds, whose run-time the detectors'
# crash reports and watches are not written for.
#
#   orva_add_faulty_modules(FORMAT
#     SCRIPT faulty_adapter.py    the format's fault table
#     [FAULT_SET set]             only the faults of that set (--list SET)
#     BINARY_DIR dir SUFFIX sfx   where a fault's module goes and its ending:
#                                 <faulty folder>/<dir>/<fault><sfx>
#     MODULE path                 what the battery is handed for a fault, below
#                                 the faulty folder
#     OBJECTS targets...          object libraries linked besides the sources
#     LIBRARIES targets...        libraries linked besides them (the editor's window)
#     INCLUDES dirs...            DEFINITIONS defs...
#     EXPORTS_MAP file EXPORTS_DEF file
#     BATTERY target REAL module [ARGS args...] [RUNNER program])
#
# In BINARY_DIR and MODULE, @FAULT@ stands for the fault's name. The modules
# are built with BATTERY; the test is FORMAT.battery.detectors, which calls
# BATTERY MODULE ARGS... (through RUNNER, e.g. Wine, when given).
include_guard(GLOBAL)

function(orva_add_faulty_modules format)
  set(faulty_sources_py ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/faulty_sources.py)
  set(detectors_sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/detectors.sh)
  cmake_parse_arguments(ARG "" "SCRIPT;FAULT_SET;BINARY_DIR;SUFFIX;MODULE;EXPORTS_MAP;EXPORTS_DEF;BATTERY;REAL;RUNNER"
                        "OBJECTS;LIBRARIES;INCLUDES;DEFINITIONS;ARGS" ${ARGN})
  if(ORVA_SANITIZE)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_SCRIPT} ${faulty_sources_py})
  execute_process(COMMAND python3 ${ARG_SCRIPT} --list ${ARG_FAULT_SET}
                  OUTPUT_VARIABLE faults ERROR_VARIABLE list_error
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
  execute_process(COMMAND python3 ${ARG_SCRIPT} --sources
                  OUTPUT_VARIABLE sources OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0)
    message(WARNING "${ARG_SCRIPT} --list failed (${listed}): ${list_error}"
                    "The ${format} detectors test is left out.")
    return()
  endif()
  string(REPLACE "\n" ";" faults "${faults}")
  string(REPLACE "\n" ";" sources "${sources}")
  set(real_sources "")
  foreach(source ${sources})
    list(APPEND real_sources ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  set(objects "")
  foreach(library ${ARG_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()

  set(faulty_dir ${CMAKE_CURRENT_BINARY_DIR}/faulty)
  string(TOUPPER ${format} label)
  add_custom_target(orva_${format}_faulty)
  foreach(entry ${faults})
    string(REGEX REPLACE ":.*" "" fault "${entry}")
    set(target orva_${format}_faulty_${fault})
    set(written_dir ${faulty_dir}/sources/${fault})
    set(written "")
    foreach(source ${sources})
      get_filename_component(name ${source} NAME)
      list(APPEND written ${written_dir}/${name})
    endforeach()
    add_custom_command(OUTPUT ${written}
      COMMAND python3 ${ARG_SCRIPT} ${fault} ${PROJECT_SOURCE_DIR} ${written_dir}
      DEPENDS ${ARG_SCRIPT} ${faulty_sources_py} ${real_sources}
      COMMENT "A faulty ${label} adapter: ${fault}")

    string(REPLACE "@FAULT@" "${fault}" binary_dir "${faulty_dir}/${ARG_BINARY_DIR}")
    add_library(${target} MODULE ${written} ${objects})
    target_link_libraries(${target} PRIVATE orva_options ${ARG_LIBRARIES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_include_directories(${target} SYSTEM PRIVATE ${ARG_INCLUDES})
    target_compile_definitions(${target} PRIVATE ORVA_VERSION="${PROJECT_VERSION}" ${ARG_DEFINITIONS})
    # A fault may leave a parameter or a helper unused, or draw a warning:
    # not a reason to stop the build.
    target_compile_options(${target} PRIVATE -Wno-error -Wno-unused -Wno-unused-parameter)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${fault} PREFIX "" SUFFIX "${ARG_SUFFIX}"
      LIBRARY_OUTPUT_DIRECTORY "${binary_dir}" RUNTIME_OUTPUT_DIRECTORY "${binary_dir}"
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(WIN32)
      target_sources(${target} PRIVATE ${ARG_EXPORTS_DEF})
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    else()
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS_MAP})
      target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS_MAP} -Wl,--no-undefined)
    endif()
    add_dependencies(orva_${format}_faulty ${target})
  endforeach()
  add_dependencies(${ARG_BATTERY} orva_${format}_faulty)

  add_test(NAME ${format}.battery.detectors
           COMMAND ${detectors_sh} ${ARG_SCRIPT} "${faulty_dir}/${ARG_MODULE}" "${ARG_REAL}"
                   $<TARGET_FILE:${ARG_BATTERY}> ${ARG_ARGS})
  set_tests_properties(${format}.battery.detectors PROPERTIES TIMEOUT 900)
  set(environment "")
  if(ARG_RUNNER)
    list(APPEND environment "ORVA_BATTERY_RUNNER=${ARG_RUNNER}")
  endif()
  if(ARG_FAULT_SET)
    list(APPEND environment "ORVA_FAULT_SET=${ARG_FAULT_SET}")
  endif()
  if(environment)
    set_tests_properties(${format}.battery.detectors PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
