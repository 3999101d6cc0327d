// SPDX-License-Identifier: MIT
#include "binary_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace BinaryFile {
namespace {

// Reads the file in 64 KiB pieces until fread answers 0. A file that cannot be opened gives an
// empty vector, which Read reports like a file that is too short.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return bytes;
  }
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(file);
  return bytes;
}

// Little-endian reads that answer 0 outside the file.
struct Bytes {
  // A reference, not a copy, so the vector in Read must outlive this reader.
  const std::vector<unsigned char>& data;
  uint64_t Get(uint64_t at, int size) const {
    if (at + static_cast<uint64_t>(size) > data.size()) {
      return 0;
    }
    uint64_t v = 0;
    // Starts at the highest byte and shifts it up, so the bytes 50 45 read with size 2 become
    // 0x45, then 0x4550.
    for (int i = size - 1; i >= 0; --i) {
      v = (v << 8) | data[at + static_cast<uint64_t>(i)];
    }
    return v;
  }
  std::string String(uint64_t at) const {
    std::string s;
    // Besides the zero byte, the end of the data and a cap of 4096 characters end the string, so a
    // bad offset gives an empty or bounded name.
    while (at < data.size() && data[at] != 0 && s.size() < 4096) {
      s += static_cast<char>(data[at++]);
    }
    return s;
  }
};

void ReadElf(const Bytes& b, Summary& out) {
  out.x86_64 = b.Get(4, 1) == 2 && b.Get(18, 2) == 62;  // ELFCLASS64, EM_X86_64
  out.format = out.x86_64 ? "ELF64 x86-64" : "ELF, not x86-64";
  const uint64_t sectionTable = b.Get(0x28, 8);
  const uint64_t entrySize = b.Get(0x3A, 2);
  const uint64_t count = b.Get(0x3C, 2);
  // Reads one field of section header i; the callers use 4 for the type, 24 for the file offset,
  // 32 for the size and 40 for the linked section's index.
  auto section = [&](uint64_t i, uint64_t field, int size) {
    return b.Get(sectionTable + i * entrySize + field, size);
  };
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t type = section(i, 4, 4);
    const uint64_t offset = section(i, 24, 8);
    const uint64_t size = section(i, 32, 8);
    const uint64_t strings = section(section(i, 40, 4), 24, 8);  // the linked string table
    if (type == 11) {                                            // SHT_DYNSYM
      // A 64-bit symbol entry takes 24 bytes, and the bound leaves out a partial entry at the end.
      for (uint64_t at = offset; at + 24 <= offset + size; at += 24) {
        const uint64_t info = b.Get(at + 4, 1);
        const uint64_t visibility = b.Get(at + 5, 1) & 3u;
        const uint64_t sectionIndex = b.Get(at + 6, 2);
        // The info byte packs two values: 0x12 is binding 1 (global) and kind 2 (function).
        const uint64_t binding = info >> 4;
        const uint64_t kind = info & 15u;
        // Default and protected symbols can be seen from outside; internal (1) and hidden (2) ones
        // cannot.
        const bool visible = visibility == 0 || visibility == 3;
        // Global, weak and GNU unique symbols count; local ones do not.
        const bool global = binding == 1 || binding == 2 || binding == 10;
        // Section index 0 marks a symbol the binary needs from elsewhere, not an export. Kinds 3
        // and 4 are section and file entries.
        if (sectionIndex != 0 && visible && global && kind != 3 && kind != 4) {
          const std::string name = b.String(strings + b.Get(at, 4));
          if (!name.empty()) {
            out.exports.push_back(name);
          }
        }
      }
    } else if (type == 6) {  // SHT_DYNAMIC
      // Each dynamic entry is an 8-byte tag and an 8-byte value; for DT_NEEDED the value is an
      // offset into the linked string table.
      for (uint64_t at = offset; at + 16 <= offset + size; at += 16) {
        if (b.Get(at, 8) == 1) {  // DT_NEEDED
          out.libraries.push_back(b.String(strings + b.Get(at + 8, 8)));
        }
      }
    }
  }
}

void ReadPe(const Bytes& b, uint64_t pe, Summary& out) {
  const uint64_t machine = b.Get(pe + 4, 2);
  const uint64_t sections = b.Get(pe + 6, 2);
  const uint64_t optionalSize = b.Get(pe + 20, 2);
  const uint64_t optional = pe + 24;
  const uint64_t magic = b.Get(optional, 2);
  out.x86_64 = machine == 0x8664 && magic == 0x20B;
  out.format = out.x86_64 ? "PE32+ x86-64" : "PE, not PE32+ x86-64";
  // The directory offsets used below hold only for the PE32+ optional header, so other images
  // leave with both lists empty.
  if (magic != 0x20B) {
    return;
  }
  const uint64_t sectionTable = optional + optionalSize;
  // Turns an address in the loaded image into a file offset. With a section at address 0x1000 and
  // raw offset 0x400, 0x1010 becomes 0x410.
  auto toOffset = [&](uint64_t rva) -> uint64_t {
    for (uint64_t i = 0; i < sections; ++i) {
      const uint64_t s = sectionTable + 40 * i;
      const uint64_t virtualSize = b.Get(s + 8, 4);
      const uint64_t address = b.Get(s + 12, 4);
      const uint64_t rawSize = b.Get(s + 16, 4);
      const uint64_t raw = b.Get(s + 20, 4);
      if (rva >= address && rva < address + std::max(virtualSize, rawSize)) {
        return rva - address + raw;
      }
    }
    // An address in no section maps far past any file's end, so Get answers 0 and String an empty
    // name. Half the range leaves room to add field offsets without wrapping round to 0.
    return UINT64_MAX / 2;
  };
  const uint64_t exportRva = b.Get(optional + 112, 4);
  if (exportRva != 0) {
    const uint64_t e = toOffset(exportRva);
    const uint64_t names = b.Get(e + 24, 4);
    const uint64_t nameTable = toOffset(b.Get(e + 32, 4));
    // The cap bounds the loop when a damaged header claims billions of names.
    for (uint64_t i = 0; i < names && i < 100000; ++i) {
      out.exports.push_back(b.String(toOffset(b.Get(nameTable + 4 * i, 4))));
    }
  }
  const uint64_t importRva = b.Get(optional + 120, 4);
  if (importRva != 0) {
    // Import descriptors are 20 bytes each and end with one whose name field is 0. Reads past the
    // file also answer 0, so the walk stops there too.
    for (uint64_t d = toOffset(importRva); b.Get(d + 12, 4) != 0; d += 20) {
      out.libraries.push_back(b.String(toOffset(b.Get(d + 12, 4))));
    }
  }
}

std::string Lower(std::string s) {
  for (char& c : s) {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

}  // namespace

Summary Read(const std::string& path) {
  Summary out;
  const std::vector<unsigned char> data = ReadAll(path);
  // 64 bytes cover the whole ELF64 header and the DOS header up to its PE offset at 0x3C, so the
  // signature tests below stay inside the data.
  if (data.size() < 64) {
    out.error = "cannot read " + path;
    return out;
  }
  out.readable = true;
  const Bytes b{data};
  if (std::memcmp(data.data(),
                  "\x7f"
                  "ELF",
                  4) == 0) {
    ReadElf(b, out);
  } else if (data[0] == 'M' && data[1] == 'Z' && b.Get(b.Get(0x3C, 4), 4) == 0x00004550u) {
    ReadPe(b, b.Get(0x3C, 4), out);
  } else {
    out.format = "unknown";
  }
  return out;
}

bool IsSystemLibrary(const std::string& name, bool windows) {
  const std::string n = Lower(name);
  // Import tables spell DLL names in either case, so the comparison is made in lower case.
  if (windows) {
    return n == "kernel32.dll" || n == "msvcrt.dll";
  }
  static const char* const native[] = {"libc.so.6",           "libm.so.6",       "libstdc++.so.6",
                                       "libgcc_s.so.1",       "libpthread.so.0", "libdl.so.2",
                                       "ld-linux-x86-64.so.2"};
  for (const char* s : native) {
    if (n == s) {
      return true;
    }
  }
  // The run-times of the sanitizer builds.
  return n.rfind("libasan.so.", 0) == 0 || n.rfind("libubsan.so.", 0) == 0 ||
         n.rfind("libtsan.so.", 0) == 0;
}

}  // namespace BinaryFile
