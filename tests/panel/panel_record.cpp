// SPDX-License-Identifier: MIT
// The panel core's pixels and edits for a fixed table of states and
// gestures at every scale, one line each: a hash of the pixels, or the
// edits with their values to the last bit. Built natively and with
// MinGW-w64 from the same sources and run on both (the Windows build under
// Wine): equal records mean both builds draw and edit alike.
//
//   orva_panel_record --write FILE | --compare FILE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panel/panel_view.h"

namespace {

using namespace Orva::Panel;

// FNV-1a over the pixels' bytes.
uint64_t HashPixels(const PanelView& view) {
  uint64_t hash = 0xCBF29CE484222325ull;
  const std::size_t count = static_cast<std::size_t>(view.Width()) * view.Height();
  for (std::size_t i = 0; i < count; ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (view.Pixels()[i] >> shift) & 0xFFu;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The value's bits, so that a difference in the last one shows.
std::string Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return Hex(bits);
}

void AddEdits(std::string& line, const Edits& edits) {
  for (std::size_t i = 0; i < edits.count; ++i) {
    const Edit& edit = edits.items[i];
    line += edit.kind == Edit::Kind::Begin ? " B" : edit.kind == Edit::Kind::End ? " E" : " S";
    line += std::to_string(static_cast<unsigned>(edit.id));
    if (edit.kind == Edit::Kind::Set) {
      line += ':';
      line += Bits(edit.value);
    }
  }
}

std::vector<std::string> Record() {
  struct State {
    double frequency, resonance;
    bool extended;
    const char* status;
  };
  const State states[] = {
      {0.5, 0.0, false, "Range 20Hz - 20.0KHz"},
      {0.0, 0.0, true, "Range 4Hz - 4Hz"},
      {0.8, 0.7, false, "Range 2.4KHz - 20.0KHz"},
      {0.021, 0.52, false, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {0.3, 1.0, true, "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
  };
  std::vector<std::string> lines;
  for (int scale = MinScale; scale <= MaxScale; ++scale) {
    PanelView view(scale);
    for (const State& s : states) {
      PanelState state;
      state.frequency = s.frequency;
      state.resonance = s.resonance;
      state.extended = s.extended;
      state.status = s.status;
      view.Show(state);
      lines.push_back(std::to_string(scale) + "x state " + Hex(HashPixels(view)));
    }
    // Gestures over the knobs and buttons, the pixels after each.
    Edits edits;
    std::string line = std::to_string(scale) + "x gestures";
    const auto at = [&](int v) { return v * scale; };
    view.PointerDown(at(47), at(89), NoModifiers, edits);
    AddEdits(line, edits);
    for (int step = 1; step <= 7; ++step) {
      view.PointerMove(at(47), at(89) - 13 * step, step > 4 ? Fine : NoModifiers, edits);
      AddEdits(line, edits);
    }
    view.PointerUp(at(47), at(89) - 91, Fine, edits);
    AddEdits(line, edits);
    view.Wheel(at(153), at(89), 3.0, NoModifiers, edits);
    AddEdits(line, edits);
    view.Wheel(at(153), at(89), -1.0, Fine, edits);
    AddEdits(line, edits);
    view.DoubleClick(at(153), at(89), NoModifiers, edits);
    AddEdits(line, edits);
    view.PointerDown(at(154), at(55), NoModifiers, edits);
    view.Show({});
    lines.push_back(std::to_string(scale) + "x reset held " + Hex(HashPixels(view)));
    view.PointerUp(at(154), at(55), NoModifiers, edits);
    AddEdits(line, edits);
    view.PointerDown(at(154), at(35), NoModifiers, edits);
    view.PointerUp(at(154), at(35), NoModifiers, edits);
    AddEdits(line, edits);
    lines.push_back(line);
  }
  return lines;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --write FILE | --compare FILE\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage(argv[0]);
  const std::vector<std::string> lines = Record();
  if (std::strcmp(argv[1], "--write") == 0) {
    std::FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    return std::fclose(file) == 0 ? 0 : 1;
  }
  if (std::strcmp(argv[1], "--compare") != 0) return Usage(argv[0]);
  std::FILE* file = std::fopen(argv[2], "r");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<std::string> stored;
  std::string current;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      stored.push_back(current);
      current.clear();
    } else if (c != '\r') {
      current += static_cast<char>(c);
    }
  }
  std::fclose(file);
  if (stored.size() != lines.size()) {
    std::fprintf(stderr, "%zu records stored, %zu made\n", stored.size(), lines.size());
    return 1;
  }
  int differing = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (stored[i] != lines[i]) {
      std::fprintf(stderr, "differs:\n  stored: %s\n  made:   %s\n", stored[i].c_str(),
                   lines[i].c_str());
      ++differing;
    }
  }
  std::printf("%zu records, %d differ\n", lines.size(), differing);
  return differing == 0 ? 0 : 1;
}
