// SPDX-License-Identifier: MIT
// The fuzzing harness: reads its input as a sequence of host calls and plays
// them on one effect, reached through the binary's export and slot table
// (the battery's host, host.h). Built with libFuzzer, AddressSanitizer and
// UndefinedBehaviorSanitizer in the native-fuzz preset; built without
// libFuzzer (fuzz_replay_main.cpp) in the other builds, to replay the
// committed corpus, crash reproducers included, on every test run.
//
// The plug-in is ORVA_FUZZ_PLUGIN if set, else the library of this build.
//
// Input format, one call after another until the input ends:
//   op & 7 = 0  sample rate: 1 byte k; k & 0x80 ? int32 follows : a rate from a table
//            1  write the Frequency knob: a float (see ReadFloat)
//            2  write the Resonance knob: a float
//            3  write the Extended switch: an int32 (see ReadInt)
//            4  write the Reset button: an int32
//            5  ParameterChanged: 1 byte, the id as a signed byte
//            6  ProcessBlock: int16 frames (clamped to 8192), 1 byte signal kind
//            7  another slot: 1 byte: Describe, GetSkin, GetParameterText,
//               slot 7, slot 8, or the song tempo and position
// Whatever happens, the harness stops the run (abort) when a call leaves
// MXCSR changed, the status text unterminated or in none of the four
// formats, or gives non-finite output for finite input within +-1000.
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host.h"
#include "platform.h"
#include "support.h"

#ifndef ORVA_FUZZ_DEFAULT_PLUGIN
#error "ORVA_FUZZ_DEFAULT_PLUGIN names the plug-in to fuzz"
#endif

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      w |= static_cast<uint32_t>(Byte()) << (8 * i);
    }
    return w;
  }
  int16_t Short() {
    const auto low = static_cast<uint16_t>(Byte());
    const auto high = static_cast<uint16_t>(Byte());
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A control value: 0..199 spread over 0..1, then the values a host should
// never send, then any 32 bits.
float ReadFloat(Reader& r) {
  static const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   -1.0f,
                                   2.0f,
                                   1e30f,
                                   -1e30f,
                                   std::numeric_limits<float>::denorm_min() * 1000.0f,
                                   0.5f,
                                   0.0f,
                                   1.0f,
                                   -0.0f,
                                   FLT_MAX,
                                   -FLT_MAX,
                                   0.49999997f,
                                   0.50000006f};
  const uint8_t k = r.Byte();
  if (k < 200) {
    return static_cast<float>(k) / 199.0f;
  }
  if (k < 216) {
    return specials[k - 200];
  }
  const uint32_t bits = r.Word();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t ReadInt(Reader& r) {
  static const int32_t table[] = {0, 1, -1, 99, INT_MIN, INT_MAX, 2, 0};
  const uint8_t k = r.Byte();
  if (k < 0xF0) {
    return table[k % 8];
  }
  return static_cast<int32_t>(r.Word());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_host_calls: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void CheckStatus(Host::Effect& effect) {
  bool terminated = false;
  const std::string text = effect.StatusText(&terminated);
  double low = 0.0, high = 0.0;
  if (!terminated) {
    Fail("the status text is not zero-terminated within 128 bytes");
  }
  if (!Support::ParseStatus(text, &low, &high)) {
    Fail("the status text has none of the four formats");
  }
}

constexpr int32_t RateTable[] = {8000, 22050, 44100, 48000, 96000, 192000, 768000, 0, -44100, 1};
constexpr int32_t MaxFrames = 8192;
constexpr long MaxFramesPerInput = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("ORVA_FUZZ_PLUGIN");
  if (!Host::LoadPlugin(path != nullptr && path[0] != '\0' ? path : ORVA_FUZZ_DEFAULT_PLUGIN)) {
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  Host::Effect effect(44100);
  if (!effect.Valid()) {
    Fail("no effect");
  }
  const uint64_t mxcsrBefore = Host::Stats().mxcsrChanges;
  long framesPlayed = 0;
  uint64_t seed = 1;
  while (!r.Empty()) {
    const uint8_t op = r.Byte();
    switch (op & 7u) {
      case 0: {
        const uint8_t k = r.Byte();
        effect.SetSampleRate((k & 0x80u) != 0 ? static_cast<int32_t>(r.Word()) : RateTable[k % 10]);
        break;
      }
      case 1:
        effect.Write(Host::Frequency, ReadFloat(r));
        break;
      case 2:
        effect.Write(Host::Resonance, ReadFloat(r));
        break;
      case 3:
        effect.WriteInt(Host::Extended, ReadInt(r));
        break;
      case 4:
        effect.WriteInt(Host::Reset, ReadInt(r));
        break;
      case 5:
        effect.ParameterChanged(static_cast<int8_t>(r.Byte()));
        CheckStatus(effect);
        break;
      case 6: {
        int32_t frames = r.Short();
        frames = frames > MaxFrames ? MaxFrames : frames;
        const uint8_t kind = r.Byte();
        if (frames <= 0) {
          // Any touch of this no-access page faults.
          BatteryPlatform::GuardedFloats fence(0,
                                               BatteryPlatform::GuardedFloats::Flush::AgainstEnd);
          effect.ProcessBlock((kind & 1u) != 0 ? fence.data() : nullptr, frames);
          break;
        }
        if (framesPlayed + frames > MaxFramesPerInput) {
          break;
        }
        framesPlayed += frames;
        // Exactly 2 x frames floats, so AddressSanitizer sees any access
        // beyond them.
        std::vector<float> block(2 * static_cast<size_t>(frames));
        Support::Random random(seed++);
        const int signal = kind % 8;
        for (size_t i = 0; i < block.size(); ++i) {
          float x = 0.0f;
          switch (signal) {
            case 0:
              x = 0.5f * random.Signed();
              break;
            case 1:
              x = 0.0f;
              break;
            case 2:
              x = random.Signed();
              break;
            case 3:
              x = (i / 2) % 2 == 0 ? 1.0f : -1.0f;
              break;
            case 4:
              x = (random.Next() & 1u) != 0 ? 1000.0f : -1000.0f;
              break;
            case 5:
              x = std::numeric_limits<float>::denorm_min() *
                  static_cast<float>(random.Between(1, 1000000));
              break;
            case 6: {
              static const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), 0.25f};
              x = odd[random.Next() % 4];
              break;
            }
            default: {
              if (r.Left() >= 4) {
                const uint32_t bits = r.Word();
                std::memcpy(&x, &bits, sizeof x);
              }
              break;
            }
          }
          block[i] = x;
        }
        effect.ProcessBlock(block.data(), frames);
        if (signal <= 5 && !Support::AllFinite(block)) {
          Fail("non-finite output for finite input within +-1000");
        }
        break;
      }
      default: {
        switch (r.Byte() % 6) {
          case 0: {
            Host::InfoRecord info{};
            effect.Describe(&info);
            break;
          }
          case 1: {
            Host::SkinRecord skin{};
            effect.GetSkin(&skin);
            break;
          }
          case 2: {
            char text[64];
            effect.GetParameterText(static_cast<int8_t>(r.Byte()), text,
                                    static_cast<int32_t>(sizeof text));
            break;
          }
          case 3:
            effect.Unnamed7();
            break;
          case 4:
            effect.Unnamed8();
            break;
          default:
            effect.SetSongMembers(static_cast<int32_t>(r.Word()), static_cast<double>(r.Short()));
            break;
        }
        break;
      }
    }
    if (Host::Stats().mxcsrChanges != mxcsrBefore) {
      Fail("a call changed MXCSR's control bits");
    }
  }
  CheckStatus(effect);
  return 0;
}
