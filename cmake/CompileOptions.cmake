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
