// SPDX-License-Identifier: MIT
#include "effect/control_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using Controls = Orva::FilterEffect::Controls;

// The bytes are fixed: projects saved by one build open in every other.
TEST(ControlState, TheBytesAreFixedLittleEndian) {
  uint8_t bytes[Orva::ControlStateSize];
  Orva::EncodeControlState({0.25f, 1.0f, true}, bytes);
  // Four lead bytes, the version, the switch, two zero bytes, then frequency and resonance as
  // floats with the low byte first: 0.25 is 0x3E800000, stored as 00 00 80 3E.
  const uint8_t expected[] = {'O',  'R',  'V',  'A',  1,    1,    0,    0,
                              0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

TEST(ControlState, RoundTripKeepsEveryBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN, values outside 0 to 1 and a denormal are included because the codec must carry them
  // unchanged, without clamping.
  for (const Controls& c : {Controls{}, Controls{0.0f, 0.0f, true}, Controls{1.0f, 0.37f, false},
                            Controls{nan, -2.0f, true}, Controls{1e-42f, 3.0f, false}}) {
    uint8_t bytes[Orva::ControlStateSize];
    Orva::EncodeControlState(c, bytes);
    // Starts from other values and the opposite switch, so a decode that wrote nothing would fail
    // the checks.
    Controls back{0.9f, 0.9f, !c.extended};
    ASSERT_TRUE(Orva::DecodeControlState(bytes, sizeof bytes, back));
    // Compared as bytes, since NaN never equals itself.
    EXPECT_EQ(std::memcmp(&back.frequency, &c.frequency, 4), 0);
    EXPECT_EQ(std::memcmp(&back.resonance, &c.resonance, 4), 0);
    EXPECT_EQ(back.extended, c.extended);
  }
}

// A stream that is not ours changes nothing; extra bytes after ours are
// ignored (a host that pads its chunks).
TEST(ControlState, ForeignOrShortStreamsAreRefused) {
  uint8_t good[Orva::ControlStateSize];
  Orva::EncodeControlState({0.1f, 0.2f, true}, good);
  struct Case {
    const char* what;
    std::size_t size;
    int index;
    uint8_t value;
  };
  // Index -1 leaves the bytes intact and tests the size alone; the other cases spoil one byte at
  // full size.
  const Case cases[] = {{"empty", 0, -1, 0},
                        {"short", 15, -1, 0},
                        {"another lead", 16, 0, 'X'},
                        {"another version", 16, 4, 2},
                        {"switch byte 2", 16, 5, 2}};
  for (const auto& c : cases) {
    // A fresh copy for each case, so only that case's byte differs from a good stream.
    std::vector<uint8_t> bytes(good, good + sizeof good);
    if (c.index >= 0) bytes[static_cast<std::size_t>(c.index)] = c.value;
    Controls controls{0.7f, 0.3f, false};
    EXPECT_FALSE(Orva::DecodeControlState(bytes.data(), c.size, controls)) << c.what;
    EXPECT_EQ(controls.frequency, 0.7f) << c.what;
    EXPECT_FALSE(controls.extended) << c.what;
  }
  Controls untouched;
  // The size would be enough here, so the null pointer alone must cause the refusal.
  EXPECT_FALSE(Orva::DecodeControlState(nullptr, 16, untouched));
  std::vector<uint8_t> padded(good, good + sizeof good);
  // Filler that is not zero shows that the bytes after the state are not read as part of it.
  padded.resize(64, 0xEE);
  Controls controls;
  EXPECT_TRUE(Orva::DecodeControlState(padded.data(), padded.size(), controls));
  EXPECT_EQ(controls.frequency, 0.1f);
}

}  // namespace
