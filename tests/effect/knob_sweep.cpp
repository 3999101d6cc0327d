// SPDX-License-Identifier: MIT
// The knob curve over float knob values of [0, 1], in both ranges, hashed
// bit for bit. Built natively and with MinGW-w64 from the very objects the
// native library and the DLL are linked from, and run on both (the DLL's
// under Wine): equal hashes mean that every knob value swept gives the same
// pair of edges on both builds.
//
//   orva_knob_sweep [--long] [--stride N] [--write FILE | --compare FILE]
//
// Every 64th float by default (every float with --long, or with the
// environment variable ORVA_KNOB_SWEEP_LONG=1). --write stores the stride
// and the hash; --compare sweeps with the stride stored in FILE and compares.
// Along the way every band is checked: inside its range, one edge at the end
// of the range, and the moving edge never falling as the knob rises.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effect/pass_band.h"

namespace {

constexpr uint32_t OneBits = 0x3F800000u;  // 1.0f; every float of [0, 1] is at or below
constexpr uint32_t CentreBits = 0x3F000000u;
constexpr long MaxStride = 1L << 24;

// A 64-bit running hash in the manner of xxHash64's rounds: every word goes
// through a multiply, a rotation and a multiply, so a single changed bit
// anywhere changes the result.
struct RunningHash {
  uint64_t state = 0x27D4EB2F165667C5ull;
  void Add(double value) {
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    state += word * 0xC2B2AE3D27D4EB4Full;
    state = (state << 31) | (state >> 33);
    state *= 0x9E3779B185EBCA87ull;
  }
};

struct Sweep {
  uint64_t hash = 0;
  uint64_t values = 0;  // knob values swept (each in both ranges)
  uint64_t faults = 0;
};

float KnobFromBits(uint32_t bits) {
  float knob = 0.0f;
  std::memcpy(&knob, &bits, sizeof knob);
  return knob;
}

void Fault(Sweep& sweep, uint32_t bits, const Orva::FrequencyRange& range, const char* what) {
  if (sweep.faults++ < 10) {
    std::printf("FAILED: knob %.9g (0x%08X), range %g-%g Hz: %s\n",
                static_cast<double>(KnobFromBits(bits)), static_cast<unsigned>(bits),
                range.bottomHz, range.topHz, what);
  }
}

Sweep Run(uint32_t stride) {
  const Orva::FrequencyRange ranges[2] = {Orva::NormalFrequencyRange, Orva::ExtendedFrequencyRange};
  RunningHash hash;
  Sweep sweep;
  double lastMoving[2] = {0.0, 0.0};
  for (uint64_t b = 0; b <= OneBits; b += stride) {
    // The centre and 1 are always swept, whatever the stride.
    const auto bits = static_cast<uint32_t>(b);
    for (int r = 0; r < 2; ++r) {
      const Orva::FrequencyRange& range = ranges[r];
      const Orva::PassBand band = Orva::PassBandFor(KnobFromBits(bits), range);
      hash.Add(band.lowEdgeHz);
      hash.Add(band.highEdgeHz);
      if (!(band.lowEdgeHz >= range.bottomHz && band.highEdgeHz <= range.topHz &&
            band.lowEdgeHz <= band.highEdgeHz)) {
        Fault(sweep, bits, range, "the band leaves the range");
      }
      const bool belowCentre = bits < CentreBits;
      const bool fixedEdgeAtEnd =
          belowCentre ? band.lowEdgeHz == range.bottomHz : band.highEdgeHz == range.topHz;
      if (!fixedEdgeAtEnd) {
        Fault(sweep, bits, range, "the edge that should rest at the end of the range moves");
      }
      const double moving = belowCentre ? band.highEdgeHz : band.lowEdgeHz;
      if (bits == CentreBits) {
        lastMoving[r] = range.bottomHz;  // the high-pass side starts from the bottom
      } else {
        if (moving < lastMoving[r]) {
          Fault(sweep, bits, range, "the moving edge falls as the knob rises");
        }
        lastMoving[r] = moving;
      }
    }
    ++sweep.values;
    if (b < CentreBits && b + stride > CentreBits) {
      b = CentreBits - stride;  // next: the centre itself
    } else if (b < OneBits && b + stride > OneBits) {
      b = OneBits - stride;  // next: 1 itself
    }
  }
  sweep.hash = hash.state;
  return sweep;
}

bool ReadReference(const char* path, uint32_t& stride, uint64_t& values, uint64_t& hash) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return false;
  }
  unsigned long long s = 0, v = 0, h = 0;
  const bool ok = std::fscanf(file, "stride %llu values %llu hash %llx", &s, &v, &h) == 3 &&
                  s >= 1 && s <= static_cast<unsigned long long>(MaxStride);
  std::fclose(file);
  stride = static_cast<uint32_t>(s);
  values = v;
  hash = h;
  return ok;
}

// "every float of [0, 1]", "every 64th float of [0, 1]"
std::string Which(uint32_t stride) {
  if (stride == 1) {
    return "every float of [0, 1]";
  }
  const uint32_t lastTwo = stride % 100;
  const char* suffix = "th";
  if (lastTwo < 11 || lastTwo > 13) {
    suffix = stride % 10 == 1 ? "st" : stride % 10 == 2 ? "nd" : stride % 10 == 3 ? "rd" : "th";
  }
  return "every " + std::to_string(stride) + suffix + " float of [0, 1]";
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--long] [--stride N] [--write FILE | --compare FILE]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t stride = 64;
  const char* longEnvironment = std::getenv("ORVA_KNOB_SWEEP_LONG");
  if (longEnvironment != nullptr && std::strcmp(longEnvironment, "1") == 0) {
    stride = 1;
  }
  const char* writePath = nullptr;
  const char* comparePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) {
      stride = 1;
    } else if (std::strcmp(argv[i], "--stride") == 0 && i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value < 1 || value > MaxStride) {
        return Usage(argv[0]);
      }
      stride = static_cast<uint32_t>(value);
    } else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      writePath = argv[++i];
    } else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) {
      comparePath = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }
  if (writePath != nullptr && comparePath != nullptr) {
    return Usage(argv[0]);
  }

  uint64_t referenceValues = 0, referenceHash = 0;
  if (comparePath != nullptr &&
      !ReadReference(comparePath, stride, referenceValues, referenceHash)) {
    std::printf("FAILED: cannot read the reference sweep %s\n", comparePath);
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  const Sweep sweep = Run(stride);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %llu knob values in both ranges, hash %016llx, %.1f s\n", Which(stride).c_str(),
              static_cast<unsigned long long>(sweep.values),
              static_cast<unsigned long long>(sweep.hash), seconds);

  bool ok = sweep.faults == 0;
  if (!ok) {
    std::printf("FAILED: %llu bands out of shape\n", static_cast<unsigned long long>(sweep.faults));
  }
  if (writePath != nullptr) {
    FILE* file = std::fopen(writePath, "w");
    const bool written =
        file != nullptr &&
        std::fprintf(file, "stride %u values %llu hash %016llx\n", static_cast<unsigned>(stride),
                     static_cast<unsigned long long>(sweep.values),
                     static_cast<unsigned long long>(sweep.hash)) > 0;
    if (file == nullptr || std::fclose(file) != 0 || !written) {
      std::printf("FAILED: cannot write %s\n", writePath);
      ok = false;
    }
  }
  if (comparePath != nullptr) {
    if (sweep.values != referenceValues || sweep.hash != referenceHash) {
      std::printf("FAILED: the reference swept %llu knob values to hash %016llx\n",
                  static_cast<unsigned long long>(referenceValues),
                  static_cast<unsigned long long>(referenceHash));
      ok = false;
    } else {
      std::printf("the same edges as the reference\n");
    }
  }
  return ok ? 0 : 1;
}
