# SPDX-License-Identifier: MIT
# Build-time script: writes a C++ source that holds the skin files as byte
# arrays, for the native library's stand-in of the Windows resources.
#   cmake -DXML=... -DPNG=... -DOUTPUT=... -P EmbedResources.cmake
# The XML array ends with a zero byte, as the DLL's XML resource does.

function(orva_bytes_of file out_var out_size)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
  set(${out_size} ${size} PARENT_SCOPE)
endfunction()

orva_bytes_of("${XML}" xml_bytes xml_size)
orva_bytes_of("${PNG}" png_bytes png_size)
math(EXPR xml_size_with_zero "${xml_size} + 1")

file(WRITE "${OUTPUT}.tmp" "// Generated from the skin files by cmake/EmbedResources.cmake.
#include <cstdint>

extern const unsigned char EmbeddedSkinXml[] = {
  ${xml_bytes}
  0x00};
extern const uint32_t EmbeddedSkinXmlSize = ${xml_size_with_zero};

extern const unsigned char EmbeddedSkinPng[] = {
  ${png_bytes}};
extern const uint32_t EmbeddedSkinPngSize = ${png_size};
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
