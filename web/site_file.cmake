# SPDX-License-Identifier: MIT
# Copies one of the page's files into the site, with what the file asks for
# put in: the skin's layout (resources/skin.xml, byte for byte as hex) for
# @SKIN_XML_HEX@, the panel's size for @SKIN_WIDTH@ and @SKIN_HEIGHT@, and
# the release's file names (packaging/release-files.txt, the version put in)
# for @RELEASE_<WHAT>@, the version for @VERSION@, and the site's files
# (names and commas) for @SITE_FILES@, each quoted:
#   cmake -DINPUT=... -DOUTPUT=... -DSKIN_XML=... -DRELEASE_FILES=... -DVERSION=...
#         -DSITE_FILES=... -P site_file.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} text)
if(text MATCHES "@SKIN_XML_HEX@")
  file(READ ${SKIN_XML} layout HEX)
  string(REPLACE "@SKIN_XML_HEX@" "${layout}" text "${text}")
endif()
if(text MATCHES "@SKIN_(WIDTH|HEIGHT)@")
  file(READ ${SKIN_XML} layout)
  if(NOT layout MATCHES "<Skin[^>]* width=\"([0-9]+)\"")
    message(FATAL_ERROR "${SKIN_XML}: no width on <Skin>")
  endif()
  string(REPLACE "@SKIN_WIDTH@" "${CMAKE_MATCH_1}" text "${text}")
  if(NOT layout MATCHES "<Skin[^>]* height=\"([0-9]+)\"")
    message(FATAL_ERROR "${SKIN_XML}: no height on <Skin>")
  endif()
  string(REPLACE "@SKIN_HEIGHT@" "${CMAKE_MATCH_1}" text "${text}")
endif()
if(text MATCHES "@RELEASE_[A-Z]+@")
  file(STRINGS ${RELEASE_FILES} lines REGEX "^[a-z]+ ")
  foreach(line ${lines})
    string(REGEX MATCH "^([a-z]+) (.+)$" match "${line}")
    string(TOUPPER "${CMAKE_MATCH_1}" what)
    string(REPLACE "@VERSION@" "${VERSION}" name "${CMAKE_MATCH_2}")
    string(REPLACE "@RELEASE_${what}@" "${name}" text "${text}")
  endforeach()
  if(text MATCHES "@RELEASE_[A-Z]+@")
    message(FATAL_ERROR "${INPUT}: ${CMAKE_MATCH_0} is not in ${RELEASE_FILES}")
  endif()
endif()
if(text MATCHES "@VERSION@|@SITE_FILES@")
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "," "', '" files "'${SITE_FILES}'")
  string(REPLACE "@SITE_FILES@" "${files}" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
