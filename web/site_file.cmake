# SPDX-License-Identifier: MIT
# Copies one of the page's files into the site, with the skin's layout
# (resources/skin.xml, byte for byte as hex) where the file asks for it:
#   cmake -DINPUT=... -DOUTPUT=... -DSKIN_XML=... -P site_file.cmake
file(READ ${INPUT} text)
if(text MATCHES "@SKIN_XML_HEX@")
  file(READ ${SKIN_XML} layout HEX)
  string(REPLACE "@SKIN_XML_HEX@" "${layout}" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
