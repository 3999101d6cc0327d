// SPDX-License-Identifier: MIT
#include "tools/skin_preview/png_image.h"

#include <cstring>

namespace SkinPreview {

namespace {

// Moves pictures between PNG bytes in memory and cairo surfaces, and copies raw pixels into a new
// surface. Decoding and encoding stream through callbacks whose closure points at the Reader or
// the output vector. Cairo reports failure through a status, which Require turns into an
// ImageError; the owning pointers then free whatever was already created.
void Require(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ImageError(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

struct ContextDeleter {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

Context NewContext(cairo_surface_t* target) {
  // Cairo returns an error object rather than null, so the status must be asked; owning it first
  // frees it if Require throws.
  Context cr(cairo_create(target));
  Require(cairo_status(cr.get()), "cannot draw");
  return cr;
}

Surface NewImage(int width, int height) {
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  Require(cairo_surface_status(image.get()), "cannot create an image");
  return image;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  // An exception must not unwind through cairo's C code, so it leaves as a status.
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

struct Reader {
  std::span<const unsigned char> bytes;
  std::size_t offset = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  // The offset never passes the size, so the subtraction cannot wrap. With 10 bytes and offset 8,
  // a request for 4 fails whole.
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Surface DecodePng(std::span<const unsigned char> png) {
  Reader reader{png};
  Surface decoded(cairo_image_surface_create_from_png_stream(ReadBytes, &reader));
  Require(cairo_surface_status(decoded.get()), "cannot decode the skin image");
  // Whatever the PNG's format, the composition reads 32-bit ARGB pixels.
  Surface image = NewImage(cairo_image_surface_get_width(decoded.get()),
                           cairo_image_surface_get_height(decoded.get()));
  const Context cr = NewContext(image.get());
  // SOURCE copies alpha along with colour instead of blending.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), decoded.get(), 0, 0);
  cairo_paint(cr.get());
  Require(cairo_status(cr.get()), "cannot convert the skin image");
  cairo_surface_flush(image.get());
  return image;
}

std::vector<unsigned char> EncodePng(cairo_surface_t* image) {
  std::vector<unsigned char> bytes;
  Require(cairo_surface_write_to_png_stream(image, AppendBytes, &bytes), "cannot encode the PNG");
  return bytes;
}

Surface ImageOf(const uint32_t* pixels, int width, int height) {
  if (pixels == nullptr) throw ImageError("no pixels to write");
  // Negative dimensions throw here, before the copy loop.
  Surface image = NewImage(width, height);
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const std::ptrdiff_t stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < height; ++y) {
    // Source rows are packed, while cairo's may be padded: at width 5, row 2 starts at pixel 10
    // but at byte 2 * stride.
    std::memcpy(data + y * stride, pixels + static_cast<std::ptrdiff_t>(y) * width,
                static_cast<std::size_t>(width) * 4);
  }
  // Cairo must be told of pixels written behind its back.
  cairo_surface_mark_dirty(image.get());
  return image;
}

}  // namespace SkinPreview
