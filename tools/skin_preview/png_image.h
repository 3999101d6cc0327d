// SPDX-License-Identifier: MIT
// PNG files as cairo image surfaces: the skin's atlas read, the preview's
// picture written.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace SkinPreview {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Decodes PNG bytes into a 32-bit ARGB image. Throws ImageError.
Surface DecodePng(std::span<const unsigned char> png);

// Encodes an image surface as PNG bytes. Throws ImageError.
std::vector<unsigned char> EncodePng(cairo_surface_t* image);

// An opaque image of `width` x `height` pixels, each 0xFFRRGGBB, row by row
// from the top (the panel core's pixels). Throws ImageError.
Surface ImageOf(const uint32_t* pixels, int width, int height);

}  // namespace SkinPreview
