# SPDX-License-Identifier: MIT
# Tests of the shipped DLL. Executables run under Wine (the toolchain sets it
# as the emulator); the PE checks read the file with MinGW's objdump.
find_program(ORVA_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)

add_test(NAME windows.pe_exports_and_imports
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_pe.sh ${ORVA_MINGW_OBJDUMP}
                 $<TARGET_FILE:orva_filter>)

# The DLL filters a fixed session exactly like the native library: the
# designs use the stages' own sine and cosine, not the C run-time's.
set(native_host ${ORVA_NATIVE_BUILD_DIR}/tests/orva_c_host)
set(native_library ${ORVA_NATIVE_BUILD_DIR}/liborva-filter.so)
add_test(NAME windows.native_reference
         COMMAND ${native_host} ${native_library} render ${CMAKE_CURRENT_BINARY_DIR}/native-render.f32)
set_tests_properties(windows.native_reference PROPERTIES FIXTURES_SETUP native_render)
add_test(NAME windows.dll_matches_native
         COMMAND orva_c_host $<TARGET_FILE:orva_filter> compare native-render.f32 0
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.dll_matches_native PROPERTIES FIXTURES_REQUIRED native_render)

# Seeded random sessions of every control, rate changes and odd blocks, bit
# for bit and status text for status text (tests/host/c_host.c).
add_test(NAME windows.native_sessions
         COMMAND ${native_host} ${native_library} sessions ${CMAKE_CURRENT_BINARY_DIR}/native-sessions.bin)
set_tests_properties(windows.native_sessions PROPERTIES FIXTURES_SETUP native_sessions)
add_test(NAME windows.dll_sessions_match_native
         COMMAND orva_c_host $<TARGET_FILE:orva_filter> compare-sessions native-sessions.bin
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.dll_sessions_match_native PROPERTIES FIXTURES_REQUIRED native_sessions)

# The knob curve gives the same edges on both targets: every 64th float knob
# value of [0, 1] in both ranges, every one with ORVA_KNOB_SWEEP_LONG=1
# (tests/effect/knob_sweep.cpp).
add_test(NAME windows.native_knob_sweep
         COMMAND ${ORVA_NATIVE_BUILD_DIR}/tests/orva_knob_sweep
                 --write ${CMAKE_CURRENT_BINARY_DIR}/native-knob-sweep.txt)
set_tests_properties(windows.native_knob_sweep PROPERTIES FIXTURES_SETUP native_knob_sweep)
add_test(NAME windows.knob_sweep_matches_native
         COMMAND orva_knob_sweep --compare native-knob-sweep.txt
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.knob_sweep_matches_native PROPERTIES FIXTURES_REQUIRED native_knob_sweep)

# The panel core draws and edits alike on both targets: the same pixels and
# the same edits, to the bit, for a table of states and gestures at every
# scale (tests/panel/panel_record.cpp).
add_test(NAME windows.native_panel_record
         COMMAND ${ORVA_NATIVE_BUILD_DIR}/tests/orva_panel_record
                 --write ${CMAKE_CURRENT_BINARY_DIR}/native-panel-record.txt)
set_tests_properties(windows.native_panel_record PROPERTIES FIXTURES_SETUP native_panel_record)
add_test(NAME windows.panel_matches_native
         COMMAND orva_panel_record --compare native-panel-record.txt
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.panel_matches_native PROPERTIES FIXTURES_REQUIRED native_panel_record)

# Resources read back with Windows' own functions.
add_executable(orva_resources_check ${CMAKE_CURRENT_LIST_DIR}/resources_check.c)
target_link_libraries(orva_resources_check PRIVATE version)
target_link_options(orva_resources_check PRIVATE -static)
target_compile_definitions(orva_resources_check PRIVATE ORVA_VERSION="${PROJECT_VERSION}"
  ORVA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} ORVA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  ORVA_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_compile_options(orva_resources_check PRIVATE -Wall -Wextra $<$<BOOL:${ORVA_WERROR}>:-Werror>)
add_test(NAME windows.resources_and_version_record
         COMMAND orva_resources_check $<TARGET_FILE:orva_filter>)
foreach(format vst3 clap)
  add_test(NAME windows.${format}_version_record
           COMMAND orva_resources_check --version-only $<TARGET_FILE:orva_filter_${format}>)
endforeach()

# The skin exactly as the host receives it from the DLL, checked by the
# native parsers.
add_test(NAME windows.skin_dump
         COMMAND orva_c_host $<TARGET_FILE:orva_filter> skin dll-skin.xml dll-skin.png
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.skin_dump PROPERTIES FIXTURES_SETUP dll_skin)
add_test(NAME windows.skin_as_the_host_reads_it
         COMMAND ${ORVA_NATIVE_BUILD_DIR}/tests/orva_skin_check dll-skin.xml dll-skin.png
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.skin_as_the_host_reads_it PROPERTIES FIXTURES_REQUIRED dll_skin)

# The VST3 and CLAP plug-ins' Windows binaries: their entry points alone,
# system DLLs alone.
add_test(NAME windows.vst3_pe_exports_and_imports
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_pe.sh ${ORVA_MINGW_OBJDUMP}
                 $<TARGET_FILE:orva_filter_vst3> "ExitDll GetPluginFactory InitDll")
add_test(NAME windows.clap_pe_exports_and_imports
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_pe.sh ${ORVA_MINGW_OBJDUMP}
                 $<TARGET_FILE:orva_filter_clap> clap_entry)

# The DLL records the session trace the web page's module is held to
# (tests/web) byte for byte as the native library does: every call of the
# sessions with every output sample and status text.
add_test(NAME windows.native_trace
         COMMAND ${native_host} ${native_library} trace ${CMAKE_CURRENT_BINARY_DIR}/native-web-sessions.trace)
set_tests_properties(windows.native_trace PROPERTIES FIXTURES_SETUP native_trace)
add_test(NAME windows.dll_trace
         COMMAND orva_c_host $<TARGET_FILE:orva_filter> trace dll-web-sessions.trace
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.dll_trace PROPERTIES FIXTURES_SETUP dll_trace)
add_test(NAME windows.dll_trace_matches_native
         COMMAND ${CMAKE_COMMAND} -E compare_files native-web-sessions.trace dll-web-sessions.trace
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(windows.dll_trace_matches_native PROPERTIES
                     FIXTURES_REQUIRED "native_trace;dll_trace")
