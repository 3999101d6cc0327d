// SPDX-License-Identifier: MIT
// Checks skin files dumped by a test host (the DLL's, run under Wine):
//   orva_skin_check LAYOUT.xml IMAGE.png
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "skin_expectations.h"

// Reads both files whole, runs the layout and image checkers on them and prints what they find.
// Failures are counted per file, not per problem, so the two totals add up to 2. The exit status
// is 0 when both pass, 1 otherwise and 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LAYOUT.xml IMAGE.png\n", argv[0]);
    return 2;
  }
  // A file that cannot be opened reads as empty, which both checkers report as a problem.
  auto read = [](const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  const std::string xml = read(argv[1]);
  const std::string png = read(argv[2]);
  int failed = 0;
  for (const auto& problems : {SkinExpectations::XmlProblems(xml.c_str()),
                               SkinExpectations::PngProblems(png.data(), png.size())}) {
    for (const std::string& p : problems) std::printf("FAILED: %s\n", p.c_str());
    failed += problems.empty() ? 0 : 1;
  }
  std::printf("%d passed, %d failed\n", 2 - failed, failed);
  return failed == 0 ? 0 : 1;
}
