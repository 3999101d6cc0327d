// SPDX-License-Identifier: MIT
// Reads a plug-in binary from disk, an ELF shared object or a PE32+ DLL, and
// lists what it exports and which libraries it needs, without loading it.
#pragma once

#include <string>
#include <vector>

namespace BinaryFile {

struct Summary {
  bool readable = false;
  std::string format;  // "ELF64 x86-64", "PE32+ x86-64", or what else it is
  bool x86_64 = false;
  std::vector<std::string> exports;    // defined, visible symbols / export names
  std::vector<std::string> libraries;  // DT_NEEDED / imported DLL names
  std::string error;
};

Summary Read(const std::string& path);

// Whether a needed library is one the machine always has: the C and C++
// run-times natively (and the sanitizer run-times of sanitizer builds),
// KERNEL32.dll and msvcrt.dll on Windows.
bool IsSystemLibrary(const std::string& name, bool windows);

}  // namespace BinaryFile
