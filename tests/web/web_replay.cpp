// SPDX-License-Identifier: MIT
// Replays a session trace (tests/host/c_host.c, its trace mode) through the
// web module's exports (web/orva_web.cpp), built natively from the same
// core objects the shipped library is linked from, and checks that every
// output sample has the bits and every status text the characters the
// library gave. Along the way it folds the module's state hash (every
// double of the audio path) after each block, and writes the result as the
// trace's trailer, or checks it against the trailer the trace has: the page's
// bits test (node/bits.test.mjs) holds the WebAssembly build to those
// doubles, not only to the floats that reach the output.
//
//   orva_web_replay TRACE [--write-hash] [--figures FILE]
//
// --write-hash writes the trailer (replacing one the trace has) when the
// replay matches; without it a trailer present is checked. --figures writes the counts and the
// folded hash as JSON. Exit status 0 when everything matches, 1 on a mismatch, 2 when the trace
// cannot be read (with the reason and its byte offset).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
void orva_init();
float* orva_buffer();
int32_t orva_buffer_frames();
void orva_write_control(int32_t id, float value);
void orva_control_changed(int32_t id);
void orva_process(int32_t frames, int32_t rate);
const char* orva_status();
uint64_t orva_state_hash();
}

namespace {

constexpr char Magic[8] = {'O', 'R', 'V', 'A', 'T', 'R', 'C', '1'};
constexpr char TrailerMagic[4] = {'H', 'A', 'S', 'H'};
constexpr size_t TrailerSize = 12;

enum OpKind : uint8_t { New = 1, Write = 2, Changed = 3, Process = 4 };

constexpr uint64_t FoldStart = 0xcbf29ce484222325ull;
uint64_t Fold(uint64_t h, uint64_t stateHash) {
  for (int i = 0; i < 8; ++i) {
    h = (h ^ ((stateHash >> (8 * i)) & 0xFFu)) * 0x100000001b3ull;
  }
  return h;
}

// A reading position in the trace; every read checks the bytes are there.
struct Reader {
  const std::vector<unsigned char>& bytes;
  size_t at = 0;
  std::string error;

  bool Need(size_t n, const char* what) {
    if (!error.empty()) return false;
    if (bytes.size() - at < n) {
      error = "the trace ends at byte " + std::to_string(bytes.size()) + " inside " + what +
              " (needs " + std::to_string(n) + " bytes at " + std::to_string(at) + ")";
      return false;
    }
    return true;
  }
  uint32_t U32At(size_t where) const {
    return static_cast<uint32_t>(bytes[where]) | static_cast<uint32_t>(bytes[where + 1]) << 8 |
           static_cast<uint32_t>(bytes[where + 2]) << 16 |
           static_cast<uint32_t>(bytes[where + 3]) << 24;
  }
  uint32_t U32() {
    const uint32_t v = U32At(at);
    at += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
  return text;
}

struct Result {
  uint32_t sessions = 0;
  long blocks = 0, frames = 0, statusTexts = 0;
  long sampleMismatches = 0, textMismatches = 0;
  std::string firstMismatch;
  uint64_t folded = FoldStart;
  bool hasTrailer = false;
  uint64_t trailer = 0;
  size_t opsEnd = 0;  // where the sessions end (and a trailer starts)
};

void NoteMismatch(Result& r, uint32_t session, uint32_t op, const std::string& what) {
  if (r.firstMismatch.empty()) {
    r.firstMismatch =
        "session " + std::to_string(session) + " op " + std::to_string(op) + ": " + what;
  }
}

// Replays the whole trace, going on past a mismatch so that the folded hash
// covers every block. Answers false (with reader.error) on a malformed trace.
bool Replay(Reader& in, Result& r) {
  if (!in.Need(12, "the header")) return false;
  if (std::memcmp(in.bytes.data(), Magic, sizeof Magic) != 0) {
    in.error = "not a session trace: the file does not start with ORVATRC1";
    return false;
  }
  in.at = 8;
  r.sessions = in.U32();
  float* buffer = orva_buffer();
  const int32_t bufferFrames = orva_buffer_frames();
  for (uint32_t s = 0; s < r.sessions; ++s) {
    if (!in.Need(4, "a session's op count")) return false;
    const uint32_t ops = in.U32();
    for (uint32_t k = 0; k < ops; ++k) {
      if (!in.Need(1, "an op's kind")) return false;
      const uint8_t kind = in.bytes[in.at++];
      switch (kind) {
        case New:
          orva_init();
          break;
        case Write: {
          if (!in.Need(8, "a WRITE op")) return false;
          const int32_t id = in.I32();
          orva_write_control(id, in.F32());
          break;
        }
        case Changed: {
          if (!in.Need(6, "a CHANGED op")) return false;
          const int32_t id = in.I32();
          const size_t n = in.bytes[in.at] + 256u * size_t{in.bytes[in.at + 1]};
          in.at += 2;
          if (!in.Need(n, "a status text")) return false;
          const std::string expected(reinterpret_cast<const char*>(&in.bytes[in.at]), n);
          in.at += n;
          orva_control_changed(id);
          const std::string got = orva_status();
          r.statusTexts++;
          if (got != expected) {
            r.textMismatches++;
            NoteMismatch(r, s, k, "status text expected \"" + expected + "\", got \"" + got + "\"");
          }
          break;
        }
        case Process: {
          if (!in.Need(8, "a PROCESS op")) return false;
          const int32_t rate = in.I32();
          const int32_t frames = in.I32();
          const size_t samples = frames > 0 ? 2 * static_cast<size_t>(frames) : 0;
          if (!in.Need(8 * samples, "a PROCESS op's samples")) return false;
          const size_t input = in.at;
          const size_t output = in.at + 4 * samples;
          in.at += 8 * samples;
          if (frames <= 0) {
            orva_process(frames, rate);
          }
          // Longer blocks than the exchange buffer takes go in runs of its
          // length, a multiple of the core's runs of 1024 frames.
          for (int32_t done = 0; done < frames;) {
            const int32_t run = frames - done < bufferFrames ? frames - done : bufferFrames;
            const size_t first = 2 * static_cast<size_t>(done);
            const size_t count = 2 * static_cast<size_t>(run);
            for (size_t i = 0; i < count; ++i) {
              const uint32_t bits = in.U32At(input + 4 * (first + i));
              std::memcpy(&buffer[i], &bits, sizeof bits);
            }
            orva_process(run, rate);
            for (size_t i = 0; i < count; ++i) {
              const size_t index = first + i;
              const uint32_t expected = in.U32At(output + 4 * index);
              uint32_t got = 0;
              std::memcpy(&got, &buffer[i], sizeof got);
              if (got != expected) {
                if (r.sampleMismatches++ == 0) {
                  float e, g;
                  std::memcpy(&e, &expected, sizeof e);
                  std::memcpy(&g, &got, sizeof g);
                  char what[160];
                  std::snprintf(what, sizeof what,
                                "frame %zu channel %zu of the block: expected %.9g (0x%08" PRIx32
                                "), got %.9g (0x%08" PRIx32 ")",
                                index / 2, index % 2, static_cast<double>(e), expected,
                                static_cast<double>(g), got);
                  NoteMismatch(r, s, k, what);
                }
              }
            }
            done += run;
          }
          r.blocks++;
          if (frames > 0) r.frames += frames;
          r.folded = Fold(r.folded, orva_state_hash());
          break;
        }
        default:
          in.error = "unknown op kind " + std::to_string(kind) + " at byte " +
                     std::to_string(in.at - 1) + " (session " + std::to_string(s) + " op " +
                     std::to_string(k) + ")";
          return false;
      }
    }
  }
  r.opsEnd = in.at;
  const size_t rest = in.bytes.size() - in.at;
  if (rest == 0) return true;
  if (rest == TrailerSize && std::memcmp(&in.bytes[in.at], TrailerMagic, 4) == 0) {
    in.at += 4;
    r.trailer = in.U32();
    r.trailer |= static_cast<uint64_t>(in.U32()) << 32;
    r.hasTrailer = true;
    return true;
  }
  in.error = std::to_string(rest) + " bytes after the last session at byte " +
             std::to_string(r.opsEnd) + " are not a HASH trailer";
  return false;
}

bool WriteTrailer(const char* path, size_t at, uint64_t hash) {
  unsigned char trailer[TrailerSize];
  std::memcpy(trailer, TrailerMagic, 4);
  for (int i = 0; i < 8; ++i) trailer[4 + i] = static_cast<unsigned char>(hash >> (8 * i));
  std::FILE* file = std::fopen(path, "r+b");
  bool ok = file != nullptr && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
            std::fwrite(trailer, 1, sizeof trailer, file) == sizeof trailer;
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* figures = nullptr;
  bool writeHash = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write-hash") == 0) {
      writeHash = true;
    } else if (std::strcmp(argv[i], "--figures") == 0 && i + 1 < argc) {
      figures = argv[++i];
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: %s TRACE [--write-hash] [--figures FILE]\n", argv[0]);
    return 2;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read the trace %s\n", path);
    return 2;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  Reader in{bytes, 0, {}};
  Result r;
  if (!Replay(in, r)) {
    std::printf("FAIL %s: %s\n", path, in.error.c_str());
    return 2;
  }

  bool ok = true;
  if (r.sampleMismatches == 0) {
    std::printf("ok   %" PRIu32
                " sessions, %ld blocks, %ld frames: every sample's bits as the library gave\n",
                r.sessions, r.blocks, r.frames);
  } else {
    std::printf("FAIL %ld of %ld samples differ from the library's\n", r.sampleMismatches,
                2 * r.frames);
    ok = false;
  }
  if (r.textMismatches == 0) {
    std::printf("ok   %ld status texts as the library showed them\n", r.statusTexts);
  } else {
    std::printf("FAIL %ld of %ld status texts differ from the library's\n", r.textMismatches,
                r.statusTexts);
    ok = false;
  }
  if (!r.firstMismatch.empty()) std::printf("     first mismatch: %s\n", r.firstMismatch.c_str());

  if (writeHash && !ok) {
    std::printf("FAIL no trailer written: the replay does not match the trace\n");
  } else if (writeHash) {
    if (!WriteTrailer(path, r.opsEnd, r.folded)) {
      std::printf("FAIL cannot write the trailer into %s\n", path);
      return 2;
    }
    std::printf("ok   folded state hash %s written as the trailer\n", Hex(r.folded).c_str());
  } else if (r.hasTrailer) {
    if (r.trailer == r.folded) {
      std::printf("ok   folded state hash %s as the trailer\n", Hex(r.folded).c_str());
    } else {
      std::printf("FAIL folded state hash %s, the trailer has %s\n", Hex(r.folded).c_str(),
                  Hex(r.trailer).c_str());
      ok = false;
    }
  } else {
    std::printf("     folded state hash %s (the trace has no trailer)\n", Hex(r.folded).c_str());
  }

  if (figures != nullptr) {
    std::FILE* out = std::fopen(figures, "w");
    const bool written =
        out != nullptr &&
        std::fprintf(out,
                     "{\"sessions\": %" PRIu32
                     ", \"blocks\": %ld, \"frames\": %ld, "
                     "\"statusTexts\": %ld, \"foldedStateHash\": \"%s\"}\n",
                     r.sessions, r.blocks, r.frames, r.statusTexts, Hex(r.folded).c_str()) > 0;
    if (out == nullptr || std::fclose(out) != 0 || !written) {
      std::printf("FAIL cannot write %s\n", figures);
      return 2;
    }
  }
  return ok ? 0 : 1;
}
