// SPDX-License-Identifier: MIT
#include "wav_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Battery {
namespace {

// Converts between WAV files and interleaved floats, both ways through a byte vector that holds
// the whole file. ReadWav walks the chunks, settles on a format and then turns each sample into a
// float; WriteFloatWav lays out headers and samples and writes them in one go. The small helpers
// fix the byte order as little-endian on any machine. Both report failure as false with a message
// in error, and ReadWav leaves audio untouched until the format is accepted.
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}
void Put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

bool ReadWav(const char* path, WavAudio* audio, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = std::string(path) + " is not a WAV file";
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const unsigned char* data = nullptr;
  size_t dataSize = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned char* p = bytes.data() + at;
    const size_t size = Le32(p + 4);
    // Cuts a chunk to what the file really holds: at offset 36 of a 100-byte file, a chunk
    // claiming 1000 bytes has 56.
    const size_t available = std::min(size, bytes.size() - at - 8);
    if (std::memcmp(p, "fmt ", 4) == 0 && available >= 16) {
      format = Le16(p + 8);
      channels = Le16(p + 10);
      rate = Le32(p + 12);
      bits = Le16(p + 22);
      if (format == 0xfffe && available >= 26) {
        format = Le16(p + 32);  // the sub-format GUID's first two bytes
      }
    } else if (std::memcmp(p, "data", 4) == 0) {
      data = p + 8;
      dataSize = available;
    }
    // Chunks start on even offsets, so a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  const bool known =
      (format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32);
  if (data == nullptr || channels == 0 || rate == 0 || !known) {
    *error = std::string(path) + ": not a 16/24/32-bit PCM or 32-bit float WAV";
    return false;
  }
  const size_t width = bits / 8u;
  const size_t count = dataSize / width;
  audio->rate = rate;
  audio->channels = channels;
  // Drops an unfinished last frame: 7 stereo samples become 6.
  audio->samples.assign(count - count % channels, 0.0f);
  for (size_t i = 0; i < audio->samples.size(); ++i) {
    const unsigned char* s = data + i * width;
    float value = 0.0f;
    if (format == 3) {
      const uint32_t word = Le32(s);
      std::memcpy(&value, &word, sizeof value);
    } else if (bits == 16) {
      value = static_cast<float>(static_cast<int16_t>(Le16(s))) / 32768.0f;
    } else if (bits == 24) {
      // The three bytes go into the top of the word so that the sign bit lands in bit 31; dividing
      // by 256 brings the value back down exactly. FF FF FF becomes -256, then -1.
      const auto word = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                             static_cast<uint32_t>(s[1]) << 16 |
                                             static_cast<uint32_t>(s[2]) << 24);
      value = static_cast<float>(word / 256) / 8388608.0f;
    } else {
      value = static_cast<float>(static_cast<double>(static_cast<int32_t>(Le32(s))) / 2147483648.0);
    }
    audio->samples[i] = value;
  }
  return true;
}

bool WriteFloatWav(const char* path, const WavAudio& audio, std::string* error) {
  const auto dataBytes = static_cast<uint32_t>(audio.samples.size() * 4);
  std::vector<unsigned char> out;
  out.reserve(dataBytes + 64);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Everything after this field: 50 bytes of headers plus the samples. 100 stereo frames have 800
  // data bytes, so 850 is stored and the file is 858 bytes long.
  Put32(out, 4 + (8 + 18) + (8 + 4) + 8 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The 16 basic bytes plus the 2-byte extension size, written as 0 below.
  Put32(out, 18);
  Put16(out, 3);  // IEEE float
  Put16(out, static_cast<uint16_t>(audio.channels));
  Put32(out, audio.rate);
  Put32(out, audio.rate * audio.channels * 4);
  Put16(out, static_cast<uint16_t>(audio.channels * 4));
  Put16(out, 32);
  Put16(out, 0);
  out.insert(out.end(), {'f', 'a', 'c', 't'});
  Put32(out, 4);
  Put32(out, static_cast<uint32_t>(audio.frames()));
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, dataBytes);
  for (float sample : audio.samples) {
    uint32_t word = 0;
    std::memcpy(&word, &sample, sizeof word);
    Put32(out, word);
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
    if (file != nullptr) {
      std::fclose(file);
    }
    *error = std::string("cannot write ") + path;
    return false;
  }
  // Closing flushes the stdio buffer, so a full disk may show only here; the comma expression sets
  // the message and yields false.
  return std::fclose(file) == 0 || (*error = std::string("cannot write ") + path, false);
}

}  // namespace Battery
