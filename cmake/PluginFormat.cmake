# SPDX-License-Identifier: MIT
# One plug-in format's binary over the effect core: the adapter's sources,
# the project's compile options (never a framework's own flags), only the
# format's entry points exported, and on Windows the GCC run-time linked in
# so that only system DLLs are needed.
#
#   orva_add_format_module(TARGET SOURCES... OUTPUT_DIR dir OUTPUT_NAME name
#                          SUFFIX suffix EXPORTS_MAP file EXPORTS_DEF file
#                          INCLUDES dirs...)
# On Windows the binary carries the project's version record, named after
# OUTPUT_NAME and SUFFIX.
function(orva_add_format_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;OUTPUT_NAME;SUFFIX;EXPORTS_MAP;EXPORTS_DEF"
                        "SOURCES;INCLUDES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES} $<TARGET_OBJECTS:orva_format_objects>
                               $<TARGET_OBJECTS:orva_effect_objects>)
  target_link_libraries(${target} PRIVATE orva_options)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${target} SYSTEM PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${target} PRIVATE ORVA_VERSION="${PROJECT_VERSION}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${ARG_OUTPUT_NAME}"
    PREFIX ""
    SUFFIX "${ARG_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/version_${target}.rc)
    orva_version_resource(${rc} "${ARG_OUTPUT_NAME}${ARG_SUFFIX}")
    target_sources(${target} PRIVATE ${ARG_EXPORTS_DEF} ${rc})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s
                        -Wl,--no-insert-timestamp)
  else()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS_MAP})
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS_MAP})
    if(NOT ORVA_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# Writes FILE, the version record of the binary FILE_NAME
# (resources/version.rc.in) with the project's version.
function(orva_version_resource file file_name)
  set(ORVA_RC_FILE_NAME "${file_name}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${file} @ONLY)
endfunction()

# cmake --install puts a bundle into ~/<home_folder> unless a prefix is given
# (-DCMAKE_INSTALL_PREFIX=P when configuring, or cmake --install --prefix P):
# then into P/lib/<lib_folder>. CMake's own default prefix, /usr/local,
# counts as none given; a cache variable names the folder outright. The
# choice is made when installing, so that --prefix counts; DESTDIR is
# honoured.
function(orva_install_bundle path kind home_folder lib_folder override component)
  install(CODE "
    if(NOT \"${override}\" STREQUAL \"\")
      set(destination \"${override}\")
    elseif(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr/local\" AND DEFINED ENV{HOME})
      set(destination \"\$ENV{HOME}/${home_folder}\")
    else()
      set(destination \"\${CMAKE_INSTALL_PREFIX}/lib/${lib_folder}\")
    endif()
    file(INSTALL DESTINATION \"\${destination}\" TYPE ${kind}
         FILES \"${path}\" USE_SOURCE_PERMISSIONS)" COMPONENT ${component})
endfunction()
