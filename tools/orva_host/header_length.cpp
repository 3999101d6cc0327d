// SPDX-License-Identifier: MIT
#include "header_length.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>

namespace OrvaHost {

namespace {

// Bytes of one sample of a fixed-size kind; 0 for the others.
int SampleBytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

class Bytes {
 public:
  explicit Bytes(const std::string& path) : file_(path, std::ios::binary) {}

  bool Read(int64_t at, void* into, size_t count) {
    file_.clear();
    file_.seekg(at);
    file_.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
    return file_.gcount() == static_cast<std::streamsize>(count);
  }

  uint64_t Number(int64_t at, int bytes, bool bigEndian) {
    std::array<unsigned char, 8> b{};
    if (!Read(at, b.data(), static_cast<size_t>(bytes))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const int index = bigEndian ? i : bytes - 1 - i;
      value = (value << 8) | b[static_cast<size_t>(index)];
    }
    return value;
  }

  int64_t Size() {
    file_.clear();
    file_.seekg(0, std::ios::end);
    return static_cast<int64_t>(file_.tellg());
  }

  bool Is(int64_t at, const char* tag) {
    char got[4] = {};
    return Read(at, got, 4) && std::memcmp(got, tag, 4) == 0;
  }

 private:
  std::ifstream file_;
};

constexpr uint64_t Unknown32 = 0xFFFFFFFFu;

struct DataChunk {
  uint64_t bytes;
  uint64_t blockAlign;  // bytes a frame, from the fmt chunk; 0 if not seen
};

// RIFF (little-endian), RIFX (big-endian) and RF64/BW64, whose sizes are in
// the ds64 chunk: the data chunk's byte count.
std::optional<DataChunk> WaveData(Bytes& in) {
  const bool rifx = in.Is(0, "RIFX");
  const bool rf64 = in.Is(0, "RF64") || in.Is(0, "BW64");
  if (!(in.Is(0, "RIFF") || rifx || rf64) || !in.Is(8, "WAVE")) return std::nullopt;
  std::optional<uint64_t> ds64Data;
  uint64_t blockAlign = 0;
  int64_t at = 12;
  for (int chunks = 0; chunks < 1000; ++chunks) {
    char id[4];
    if (!in.Read(at, id, 4)) return std::nullopt;
    const uint64_t size = in.Number(at + 4, 4, rifx);
    if (std::memcmp(id, "ds64", 4) == 0) ds64Data = in.Number(at + 16, 8, false);
    if (std::memcmp(id, "fmt ", 4) == 0) blockAlign = in.Number(at + 20, 2, rifx);
    if (std::memcmp(id, "data", 4) == 0) {
      if (rf64 && size == Unknown32 && ds64Data) return DataChunk{*ds64Data, blockAlign};
      if (size == 0 || size == Unknown32) return std::nullopt;
      return DataChunk{size, blockAlign};
    }
    at += 8 + static_cast<int64_t>(size + (size & 1));
  }
  return std::nullopt;
}

// The first chunk named `id` from `at` on, among chunks of an id, a 4-byte
// size and their data padded to an even length (RIFF's and AIFF's): where
// its header starts.
std::optional<int64_t> FindChunk(Bytes& in, int64_t at, const char* id, bool bigEndian) {
  for (int chunks = 0; chunks < 1000; ++chunks) {
    if (in.Is(at, id)) return at;
    char any[4];
    if (!in.Read(at, any, 4)) return std::nullopt;
    const uint64_t size = in.Number(at + 4, 4, bigEndian);
    at += 8 + static_cast<int64_t>(size + (size & 1));
  }
  return std::nullopt;
}

bool IsAiff(Bytes& in) { return in.Is(0, "FORM") && (in.Is(8, "AIFF") || in.Is(8, "AIFC")); }

// AIFF and AIFC: the COMM chunk's frame count.
std::optional<uint64_t> AiffFrames(Bytes& in) {
  if (!IsAiff(in)) return std::nullopt;
  const std::optional<int64_t> comm = FindChunk(in, 12, "COMM", true);
  if (!comm) return std::nullopt;
  return in.Number(*comm + 10, 4, true);
}

// Sun/NeXT AU: the data size in the fixed header.
std::optional<uint64_t> AuDataBytes(Bytes& in) {
  const bool big = in.Is(0, ".snd");
  if (!big && !in.Is(0, "dns.")) return std::nullopt;
  const uint64_t size = in.Number(8, 4, big);
  if (size == 0 || size == Unknown32) return std::nullopt;
  return size;
}

// Sony Wave64: chunks named by GUIDs whose first four bytes are the RIFF
// names, with 64-bit sizes that count the 24-byte chunk header.
std::optional<DataChunk> W64Data(Bytes& in) {
  if (!in.Is(0, "riff") || !in.Is(24, "wave")) return std::nullopt;
  uint64_t blockAlign = 0;
  int64_t at = 40;
  for (int chunks = 0; chunks < 1000; ++chunks) {
    char id[4];
    if (!in.Read(at, id, 4)) return std::nullopt;
    const uint64_t size = in.Number(at + 16, 8, false);
    if (size < 24) return std::nullopt;
    if (std::memcmp(id, "fmt ", 4) == 0) blockAlign = in.Number(at + 24 + 12, 2, false);
    if (std::memcmp(id, "data", 4) == 0) return DataChunk{size - 24, blockAlign};
    at += static_cast<int64_t>((size + 7) & ~uint64_t{7});
  }
  return std::nullopt;
}

// The rate in the fmt chunk of a RIFF, RIFX or RF64 file.
std::optional<uint64_t> WaveRate(Bytes& in) {
  const bool rifx = in.Is(0, "RIFX");
  if (!(in.Is(0, "RIFF") || rifx || in.Is(0, "RF64") || in.Is(0, "BW64")) || !in.Is(8, "WAVE")) {
    return std::nullopt;
  }
  const std::optional<int64_t> fmt = FindChunk(in, 12, "fmt ", rifx);
  if (!fmt) return std::nullopt;
  return in.Number(*fmt + 12, 4, rifx);
}

// The COMM chunk's rate, an 80-bit extended number, in whole hertz rounded down
// (0 for anything below 1 Hz).
std::optional<uint64_t> AiffRate(Bytes& in) {
  if (!IsAiff(in)) return std::nullopt;
  const std::optional<int64_t> comm = FindChunk(in, 12, "COMM", true);
  if (!comm) return std::nullopt;
  const uint64_t exponent = in.Number(*comm + 16, 2, true) & 0x7FFF;
  const uint64_t mantissa = in.Number(*comm + 18, 8, true);
  const int64_t shift = static_cast<int64_t>(exponent) - 16383 - 63;
  if (mantissa == 0 || shift < -63) return 0;
  if (shift >= 0) return UINT64_MAX;
  return mantissa >> -shift;
}

// Where an MP3's frames start: after an ID3v2 tag, if there is one.
int64_t Mp3Start(Bytes& in) {
  if (!in.Is(0, "ID3\x02") && !in.Is(0, "ID3\x03") && !in.Is(0, "ID3\x04")) return 0;
  uint64_t size = 0;  // "syncsafe": seven bits a byte
  for (int i = 0; i < 4; ++i) size = (size << 7) | (in.Number(6 + i, 1, true) & 0x7F);
  const bool footer = (in.Number(5, 1, true) & 0x10) != 0;
  return 10 + static_cast<int64_t>(size) + (footer ? 10 : 0);
}

// The fields of an MPEG layer III frame header that its length and the
// Xing header's place depend on.
struct Mp3Frame {
  uint64_t version;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
  uint64_t rateIndex;
  bool mono;
  int64_t bytes;  // the whole frame's; 0 for a free-format bit rate
};

std::optional<Mp3Frame> Mp3FrameAt(Bytes& in, int64_t at) {
  const uint64_t header = in.Number(at, 4, true);
  const uint64_t version = (header >> 19) & 3;
  const uint64_t layer = (header >> 17) & 3;  // 1: layer III
  const uint64_t bitRateIndex = (header >> 12) & 15;
  const uint64_t rateIndex = (header >> 10) & 3;
  if ((header >> 21) != 0x7FF || version == 1 || layer != 1 || bitRateIndex == 15 ||
      rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr int KilobitsMpeg1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                            112, 128, 160, 192, 224, 256, 320};
  static constexpr int KilobitsMpeg2[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                            64, 80, 96, 112, 128, 144, 160};
  static constexpr int Rates[3] = {44100, 48000, 32000};  // halved for MPEG 2, quartered for 2.5
  const bool mpeg1 = version == 3;
  const int64_t rate = Rates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
  const int64_t kilobits = (mpeg1 ? KilobitsMpeg1 : KilobitsMpeg2)[bitRateIndex];
  const int64_t padding = static_cast<int64_t>((header >> 9) & 1);
  return Mp3Frame{version, rateIndex, ((header >> 6) & 3) == 3,
                  (mpeg1 ? 144000 : 72000) * kilobits / rate + padding};
}

// MPEG audio layer III: the frame count an encoder writes into its first
// frame (a Xing or Info header: lame, ffmpeg), less the encoder's delay and
// padding when a LAME extension gives them, as the decoder leaves those out.
// A stream without one states no length: its length from the file's size
// is an estimate, and nothing is promised.
std::optional<uint64_t> Mp3Frames(Bytes& in) {
  const int64_t at = Mp3Start(in);
  const std::optional<Mp3Frame> first = Mp3FrameAt(in, at);
  if (!first) return std::nullopt;
  const int64_t sideInfo = first->version == 3 ? (first->mono ? 17 : 32) : (first->mono ? 9 : 17);
  const int64_t tag = at + 4 + sideInfo;
  if (!in.Is(tag, "Xing") && !in.Is(tag, "Info")) return std::nullopt;
  const uint64_t flags = in.Number(tag + 4, 4, true);
  if ((flags & 1) == 0) return std::nullopt;  // no frame count
  const uint64_t frames = in.Number(tag + 8, 4, true);
  const uint64_t perFrame = first->version == 3 ? 1152 : 576;
  uint64_t samples = frames * perFrame;
  // The LAME extension follows the fields the flags announce: frames,
  // bytes, a 100-byte table of contents and a quality.
  const int64_t extension = tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) +
                            ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  char encoder[4];
  const bool named =
      in.Read(extension, encoder, 4) && std::all_of(encoder, encoder + 4, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
      });
  if (named) {
    const uint64_t gap = in.Number(extension + 21, 3, true);  // 12 bits of delay, 12 of padding
    const uint64_t trimmed = (gap >> 12) + (gap & 0xFFF);
    samples = samples > trimmed ? samples - trimmed : 0;
  }
  return samples;
}

}  // namespace

std::optional<int64_t> HeaderFrames(const std::string& path, int format, int channels) {
  Bytes in(path);
  std::optional<uint64_t> frames;
  const int bytes = SampleBytes(format & SF_FORMAT_SUBMASK);
  const uint64_t frameBytes = static_cast<uint64_t>(bytes) * static_cast<uint64_t>(channels);
  // A frame's size from the header where it says (a 24-bit sample may sit
  // in four bytes), else from the sample kind.
  const auto framesOf = [frameBytes](const DataChunk& data) {
    return data.bytes / (data.blockAlign > 0 ? data.blockAlign : frameBytes);
  };
  const bool fixedSize = bytes > 0 && channels > 0;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      if (const auto data = WaveData(in); data && fixedSize) frames = framesOf(*data);
      break;
    case SF_FORMAT_AIFF:
      if (fixedSize) frames = AiffFrames(in);
      break;
    case SF_FORMAT_AU:
      if (const auto data = AuDataBytes(in); data && fixedSize) frames = *data / frameBytes;
      break;
    case SF_FORMAT_W64:
      if (const auto data = W64Data(in); data && fixedSize) frames = framesOf(*data);
      break;
    case SF_FORMAT_MPEG:
      frames = Mp3Frames(in);
      break;
    default:
      break;
  }
  if (!frames || *frames > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(*frames);
}

std::optional<BrokenFrame> Mp3BrokenOff(const std::string& path) {
  Bytes in(path);
  const int64_t size = in.Size();
  int64_t at = Mp3Start(in);
  const std::optional<Mp3Frame> first = Mp3FrameAt(in, at);
  if (!first) return std::nullopt;
  // Frame after frame of the first one's kind; what follows the last
  // (an ID3v1 or APE tag, anything) ends the walk.
  for (std::optional<Mp3Frame> frame = first;
       frame && frame->version == first->version && frame->rateIndex == first->rateIndex &&
       frame->bytes > 4;
       frame = Mp3FrameAt(in, at)) {
    if (at + frame->bytes > size) return BrokenFrame{at, frame->bytes, size - at};
    at += frame->bytes;
  }
  return std::nullopt;
}

std::optional<uint64_t> HeaderSampleRate(const std::string& path) {
  Bytes in(path);
  if (const auto rate = WaveRate(in)) return rate;
  if (const auto rate = AiffRate(in)) return rate;
  const bool big = in.Is(0, ".snd");
  if (big || in.Is(0, "dns.")) return in.Number(16, 4, big);
  return std::nullopt;
}

}  // namespace OrvaHost
