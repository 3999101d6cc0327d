// SPDX-License-Identifier: MIT
#include "effect/status_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale>
#include <string>

namespace {

std::string Text(double low, double high, std::size_t size = 128) {
  char buffer[128];
  std::memset(buffer, 'x', sizeof buffer);
  FormatStatusText(low, high, buffer, size);
  return buffer;
}

struct UnitCase {
  double hz;
  const char* shown;
};

// The unit follows the unrounded value; numbers round the exact double to
// nearest, ties to even.
const UnitCase kUnits[] = {
    {1000.0, "1.0KHz"},
    {999.5, "1000Hz"},
    {std::nextafter(1000.0, 0.0), "1000Hz"},
    {998.5, "998Hz"},
    {1250.0, "1.2KHz"},
    {1350.0, "1.4KHz"},  // 1.35 is just above the tie in binary
    {20.0, "20Hz"},
    {4.0, "4Hz"},
    {0.5, "0Hz"},
    {22000.0, "22.0KHz"},
    {19950.0, "19.9KHz"},  // 19.95 is just below the tie
    {3056.0707, "3.1KHz"},
};

TEST(StatusText, UnitsAndRounding) {
  for (const UnitCase& c : kUnits) {
    EXPECT_EQ(Text(20.0, c.hz), std::string("Range 20Hz - ") + c.shown) << c.hz;
    EXPECT_EQ(Text(c.hz, 20000.0), std::string("Range ") + c.shown + " - 20.0KHz") << c.hz;
  }
}

TEST(StatusText, IsTheSameUnderADecimalCommaLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"};
  bool switched = false;
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      switched = true;
      break;
    }
  }
  ASSERT_TRUE(switched) << "no decimal-comma locale installed (Debian: locales-all)";
  EXPECT_EQ(Text(1203.5, 20000.0), "Range 1.2KHz - 20.0KHz");
  EXPECT_EQ(Text(20.0, 3056.0707), "Range 20Hz - 3.1KHz");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(StatusText, StaysWithinItsBoundAndIsTerminated) {
  EXPECT_EQ(Text(20.0, 20000.0, 8), "Range 2");
  EXPECT_EQ(Text(20.0, 20000.0, 1), "");
  // Even absurd edges give a terminated text within 128 bytes.
  const std::string huge = Text(1e300, 1e300);
  EXPECT_LT(huge.size(), 128u);
}

}  // namespace
