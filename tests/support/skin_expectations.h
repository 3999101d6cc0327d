// SPDX-License-Identifier: MIT
// What the effect's skin must be, checked with real parsers: the layout's
// whole element tree (pugixml) and the image's format and pixels (libpng).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace SkinExpectations {

// Problems with the layout text: an empty list when the text is exactly the
// expected tree of elements, attributes and values, in order; also checks
// ASCII, CR LF line ends and no XML declaration.
std::vector<std::string> XmlProblems(const char* text);

// Problems with the image: an empty list when it decodes as 202 x 392 pixels,
// 8-bit RGBA, not interlaced, every pixel opaque.
std::vector<std::string> PngProblems(const void* data, std::size_t size);

}  // namespace SkinExpectations
