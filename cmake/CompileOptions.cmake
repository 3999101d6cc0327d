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
