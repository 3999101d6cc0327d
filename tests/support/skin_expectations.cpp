// SPDX-License-Identifier: MIT
#include "skin_expectations.h"

#include <png.h>

#include <cstring>
#include <pugixml.hpp>
#include <regex>
#include <utility>

namespace SkinExpectations {
namespace {

// Holds the expected layout as a tree of Node values and compares the parsed XML with it, and
// checks the image through libpng. XmlProblems scans the raw bytes first, because pugixml's
// default parsing normalises line ends and drops the declaration, then hands the root element to
// Compare. Compare recurses through both trees in step and appends to one shared list. PngProblems
// reads the header fields from the bytes and the pixels from the decoded image.
struct Node {
  const char* name;
  std::vector<std::pair<const char*, const char*>> attributes;
  std::vector<Node> children;
  const char* text = nullptr;  // expected text content, if any
};

Node Xy(const char* name, const char* x, const char* y) { return {name, {{"x", x}, {"y", y}}, {}}; }

// Compare matches children by position, so the order built here is the order the file must have:
// tooltip, pos, size, up, then the states as the caller lists them.
Node Button(const char* action, const char* tooltip, const char* x, const char* y, const char* w,
            const char* h, std::vector<Node> states) {
  std::vector<Node> children = {{"tooltip", {}, {}, tooltip},
                                Xy("pos", x, y),
                                {"size", {{"width", w}, {"height", h}}, {}},
                                Xy("up", "+0", "+0")};
  for (Node& s : states) children.push_back(std::move(s));
  return {"button", {{"action", action}}, std::move(children)};
}

Node Slider(const char* action, const char* x, const char* y) {
  return {"slider",
          {{"action", action}, {"orientation", "round"}},
          {{"pos", {{"x", x}, {"y", y}, {"width", "37"}, {"height", "37"}}, {}},
           Xy("clipmask", "2", "353"),
           {"fader",
            {},
            {{"pos",
              {{"x", "2"}, {"y", "164"}, {"nb", "25"}, {"nbx", "5"}, {"smooth", "true"}},
              {}}}}}};
}

// The whole layout, element by element.
Node ExpectedSkin() {
  return {"Skin",
          {{"name", "filter_orva"}, {"version", "8"}, {"width", "202"}, {"height", "145"}},
          {
              {"Copyright", {}, {}, nullptr},  // text checked separately: maker and year
              Button("effect_active", "Toggle Effect", "7", "3", "16", "16",
                     {Xy("selected", "0", "147"), Xy("over", "0", "147")}),
              Button("effect_dock_gui", "Dock Effect", "155", "3", "17", "16",
                     {Xy("over", "164", "147"), Xy("selected", "164", "147")}),
              Button("effect_show_gui", "Close Effect", "178", "3", "17", "16",
                     {Xy("over", "185", "147")}),
              Button("effect_button 1", "Button 1:", "121", "27", "67", "17",
                     {Xy("over", "92", "146"), Xy("selected", "20", "146"), Xy("down", "20", "146"),
                      Xy("overselected", "20", "146")}),
              Button("effect_button 2", "Button 2:", "121", "47", "67", "17",
                     {Xy("over", "48", "352"), Xy("selected", "48", "352"), Xy("down", "48", "352"),
                      Xy("overselected", "48", "352")}),
              Slider("effect slider 1", "29", "71"),
              Slider("effect slider 2", "135", "71"),
              {"textzone",
               {},
               {{"size", {{"width", "193"}, {"height", "12"}}, {}},
                Xy("pos", "4", "126"),
                Xy("up", "+0", "+0"),
                {"text",
                 {{"font", "calibri"},
                  {"size", "14"},
                  {"color", "white"},
                  {"align", "center"},
                  {"action", "get_effect_string 1"}},
                 {}}}},
          }};
}

// Walks one element and its subtree. A wrong name or attribute ends the comparison of this
// element, children included, while its siblings are still compared by the caller. The path grows
// with each level, so a problem reads like /Skin/button/pos.
void Compare(const pugi::xml_node& got, const Node& want, const std::string& path,
             std::vector<std::string>& problems) {
  const std::string here = path + "/" + want.name;
  if (std::strcmp(got.name(), want.name) != 0) {
    problems.push_back(here + ": found <" + got.name() + ">");
    return;
  }
  size_t a = 0;
  for (pugi::xml_attribute attribute = got.first_attribute(); attribute;
       attribute = attribute.next_attribute(), ++a) {
    // The bound is tested first, so a surplus attribute is reported without reading past the end
    // of the expected list.
    if (a >= want.attributes.size() ||
        std::strcmp(attribute.name(), want.attributes[a].first) != 0 ||
        std::strcmp(attribute.value(), want.attributes[a].second) != 0) {
      problems.push_back(here + ": attribute " + std::to_string(a) + " is " + attribute.name() +
                         "=\"" + attribute.value() + "\"");
      return;
    }
  }
  if (a != want.attributes.size()) problems.push_back(here + ": missing attributes");
  if (want.text != nullptr && std::strcmp(got.child_value(), want.text) != 0) {
    problems.push_back(here + ": text is \"" + got.child_value() + "\"");
  }
  size_t c = 0;
  for (pugi::xml_node child = got.first_child(); child; child = child.next_sibling()) {
    // Text and comment nodes are passed over without advancing c, so they do not shift the
    // positions of the elements.
    if (child.type() != pugi::node_element) continue;
    if (c >= want.children.size()) {
      problems.push_back(here + ": unexpected <" + child.name() + ">");
      return;
    }
    Compare(child, want.children[c++], here, problems);
  }
  if (c != want.children.size()) problems.push_back(here + ": missing children");
}

}  // namespace

std::vector<std::string> XmlProblems(const char* text) {
  std::vector<std::string> problems;
  // This has to come before the string is built, since constructing a std::string from a null
  // pointer is undefined.
  if (text == nullptr) return {"no layout text"};
  const std::string s = text;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto ch = static_cast<unsigned char>(s[i]);
    if (ch > 127) problems.push_back("non-ASCII byte at " + std::to_string(i));
    if (ch == '\n' && (i == 0 || s[i - 1] != '\r'))
      problems.push_back("LF without CR at " + std::to_string(i));
    if (ch == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) problems.push_back("CR without LF");
  }
  if (s.rfind("<?xml", 0) == 0) problems.push_back("has an XML declaration");

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(text);
  // Without a tree there is nothing to compare, so the parse error is returned alone.
  if (!parsed) return {std::string("does not parse: ") + parsed.description()};
  Compare(document.document_element(), ExpectedSkin(), "", problems);
  const std::string copyright = document.document_element().child_value("Copyright");
  // regex_match needs the whole text to fit: "ORVA 2024" passes, while "ORVA 1899" or a trailing
  // space does not.
  if (!std::regex_match(copyright, std::regex("ORVA (19|20)[0-9][0-9]"))) {
    problems.push_back("Copyright text is \"" + copyright + "\"");
  }
  return problems;
}

std::vector<std::string> PngProblems(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return {"no image data"};
  png_image image;
  // libpng's simplified API needs the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    return {std::string("does not decode: ") + image.message};
  }
  std::vector<std::string> problems;
  if (image.width != 202 || image.height != 392) {
    problems.push_back("size " + std::to_string(image.width) + " x " +
                       std::to_string(image.height));
  }
  // The header's own fields: 8-bit RGBA (colour type 6), not interlaced.
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The signature takes 8 bytes and the IHDR chunk's length and type another 8, so width starts at
  // 16, height at 20, depth is byte 24, colour type 25 and interlacing 28. The size test comes
  // first because byte 28 needs at least 29 bytes.
  if (size < 29 || bytes[24] != 8 || bytes[25] != 6 || bytes[28] != 0) {
    problems.push_back("not 8-bit RGBA without interlacing");
  }
  image.format = PNG_FORMAT_RGBA;
  // RGBA takes four bytes a pixel, so the expected image needs 202 x 392 x 4 = 316736 bytes.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return {std::string("pixels do not decode: ") + image.message};
  }
  // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; dividing by 4 gives the pixel's
  // index, so byte 7 is pixel 1. One report is enough, hence the break.
  for (size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) {
      problems.push_back("pixel " + std::to_string(i / 4) + " is not opaque");
      break;
    }
  }
  return problems;
}

}  // namespace SkinExpectations
