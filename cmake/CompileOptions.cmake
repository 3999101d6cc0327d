# SPDX-License-Identifier: MIT
# Options shared by every target of the project.
#
# The sound is defined to the bit in double precision, so the floating-point
# model is pinned: no contraction into FMA, no fast-math, SSE2 arithmetic.
add_library(orva_options INTERFACE)
target_compile_features(orva_options INTERFACE cxx_std_20)
target_compile_options(orva_options INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor
  $<$<BOOL:${ORVA_WERROR}>:-Werror>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_options(orva_options INTERFACE -msse2 -mfpmath=sse)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  # The fused stereo path's SSE2 intrinsics, on WebAssembly's 128-bit SIMD
  # through the SSE2 headers Debian's emscripten package carries: the same
  # double-precision operations in the same order.
  find_path(ORVA_SSE2_COMPAT_DIR emmintrin.h PATHS /usr/share/emscripten/system/include/compat
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ORVA_SSE2_COMPAT_DIR)
    message(FATAL_ERROR "The WebAssembly build needs the SSE2 headers from emscripten: "
                        "apt-get install emscripten (tools/install-deps.sh installs it)")
  endif()
  target_compile_options(orva_options INTERFACE -msimd128 -D__SSE__ -D__SSE2__
                         "SHELL:-isystem ${ORVA_SSE2_COMPAT_DIR}")
endif()

# Sanitizer builds (native only).
set(ORVA_SANITIZE "" CACHE STRING "Sanitizers for the native build, e.g. address,undefined or thread")
if(ORVA_SANITIZE)
  target_compile_options(orva_options INTERFACE -fsanitize=${ORVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(orva_options INTERFACE -fsanitize=${ORVA_SANITIZE})
  if(ORVA_SANITIZE MATCHES "undefined")
    # The host's callback object comes from another compiler's ABI and has no
    # GCC type information, so the dynamic-type check cannot apply to it.
    target_compile_options(orva_options INTERFACE -fno-sanitize=vptr)
  endif()
endif()

# Reproducible binaries: the source and build folders are written as "." and
# "build" wherever the compiler records a path (__FILE__, debug information),
# so two checkouts in different folders build the same bytes. The build
# folder's map comes last: it sits inside the source folder, and the last
# matching map wins.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(orva_options INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

# Where orva-host and orva-skin-preview look for the plug-in library when no
# --plugin is given. Empty: this build's own library (an absolute path into
# the build folder). The release build names the installed place instead, so
# the tools it packages find their library and carry no build folder.
set(ORVA_TOOLS_PLUGIN_PATH "" CACHE STRING
    "The plug-in library the command-line tools load by default (empty: the build's own)")
if(ORVA_TOOLS_PLUGIN_PATH)
  set(ORVA_TOOLS_DEFAULT_PLUGIN "${ORVA_TOOLS_PLUGIN_PATH}")
else()
  set(ORVA_TOOLS_DEFAULT_PLUGIN "$<TARGET_FILE:orva_filter>")
endif()

# Release builds for Linux are hardened as Debian's packages are: the C
# library's checked string and memory functions, and full RELRO (the Global
# Offset Table read-only after loading). Neither touches the arithmetic.
if(NOT WIN32 AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  target_compile_definitions(orva_options INTERFACE $<$<CONFIG:Release>:_FORTIFY_SOURCE=2>)
  target_link_options(orva_options INTERFACE $<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)
endif()
