// SPDX-License-Identifier: MIT
// Audio files through libsndfile: any file it reads (WAV, AIFF, FLAC, Ogg,
// ...) comes in as the stereo frames the effect filters, and the effect's
// frames go back out in the file's own channel count.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "header_length.h"
#include "staged_file.h"

namespace OrvaHost {

class AudioReader {
 public:
  // Opens a mono or stereo file; throws a ToolError for a missing or
  // unreadable file, one libsndfile does not read, or more than two channels.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& Path() const { return path_; }
  int Format() const { return info_.format; }  // libsndfile's major type | sub-type | endianness
  int Channels() const { return info_.channels; }
  int SampleRate() const { return info_.samplerate; }
  // The frames there are, as far as libsndfile can tell at the start (for
  // a WAV or AIFF, the bytes that are there; for a FLAC or MP3, what its
  // header says).
  int64_t Frames() const { return info_.frames; }
  // The frames the file's header promises: more than Frames() when a WAV,
  // AIFF, AU or W64 file is cut short; else Frames(). For an MP3, the
  // length its encoder wrote in a Xing or Info header, less the encoder's
  // delay and padding, and 0 (nothing promised) where there is none. A FLAC
  // or MP3 that is cut short shows only when fewer frames than promised can
  // be read.
  int64_t PromisedFrames() const { return promised_; }
  // An MP3 that promises nothing whose last frame breaks off at the end of
  // the file: cut short all the same.
  const std::optional<BrokenFrame>& BrokenOff() const { return brokenOff_; }

  // Reads up to `frames` frames into `stereo` as interleaved left/right; a
  // mono file's channel goes to both sides, as the effect filters stereo
  // only. Answers the frames read: fewer than asked only at the end, or
  // where the file cannot be read on (a FLAC cut short loses the decoder's
  // sync there); then ReadFailure() says why.
  int64_t ReadStereo(float* stereo, int64_t frames);
  const std::string& ReadFailure() const { return failure_; }

 private:
  std::string path_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  int64_t promised_ = 0;
  std::optional<BrokenFrame> brokenOff_;
  std::string failure_;
  std::vector<float> mono_;
};

// What was written: the sample peak (after any gain), and the samples
// beyond full scale, which a fixed-point file holds at full scale.
struct OutputLevels {
  double peak = 0.0;          // of |sample|, 1.0 is full scale
  int64_t overFullScale = 0;  // samples with |sample| > 1
  int64_t notFinite = 0;      // NaN or infinite samples, written as 0
  int64_t samples = 0;        // all samples written, every channel
};

class AudioWriter {
 public:
  static constexpr uint32_t DefaultDitherSeed = 1;

  // Starts a file of `format` (as libsndfile numbers them) in the staged
  // file. Every sample is multiplied by `gain` first (1 leaves it exactly
  // as it is). Samples beyond full scale are clipped in fixed-point formats
  // rather than wrapped around: a resonant filter can exceed 0 dBFS.
  //
  // PCM samples (8, 16, 24 and 32 bit, in any container) are converted here
  // rather than by libsndfile, whose float-to-integer path with clipping on
  // truncates: each is scaled by 2^(bits-1), rounded to the nearest integer
  // (ties to even), held at full scale and written as an integer. With
  // `tpdfDither`, triangular dither of +-1 LSB peak from a generator seeded
  // with `ditherSeed` is added before the rounding, so a render is the same
  // every time.
  AudioWriter(StagedFile& file, int format, int channels, int sampleRate, double gain = 1.0,
              bool tpdfDither = false, uint32_t ditherSeed = DefaultDitherSeed);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Writes `frames` interleaved stereo frames; a mono file keeps the left.
  // A sample that is not a number (NaN, infinite) is written as silence
  // and counted, as no file format plays it sensibly.
  void WriteStereo(const float* stereo, int64_t frames);
  // Finishes the file (header, flush); the staged file is still to commit.
  void Close();

  const OutputLevels& Levels() const { return levels_; }

 private:
  std::string path_;
  int channels_;
  double gain_;
  SNDFILE* file_ = nullptr;
  std::vector<float> scratch_;
  int bits_ = 0;  // of PCM samples converted here; 0: libsndfile converts floats
  bool dither_ = false;
  uint64_t ditherState_ = 0;
  std::vector<int> integers_;
  OutputLevels levels_;

  double DitherLsb();
};

// True for sample kinds that hold values up to full scale only (PCM, u-law,
// A-law, ADPCM, ...), false for float, double and the lossy codecs (Vorbis,
// Opus, MP3), which carry values beyond it.
bool IsFixedPoint(int format);

// Whether the file name ends in an extension that names a container
// (.wav, .flac, ...), in any case.
bool HasKnownExtension(const std::string& path);

// The format to write. The container comes from `outputPath`'s extension
// when it is a known one (.wav .aif .aiff .aifc .flac .ogg .oga .opus .mp3
// .caf .w64 .rf64 .au .snd), else from `formatName` (wav, aiff, flac, ogg,
// opus, mp3, caf, w64, rf64, au), else it is the input's; a `formatName`
// that contradicts the extension is a UsageError. The sub-type is
// `subtypeName` (pcm8, pcm16, pcm24, pcm32, float, double, ulaw, alaw,
// vorbis, opus) when given, else the input's when the container holds it,
// else the container's usual one: Vorbis for ogg, Opus for opus, MP3 for
// mp3, 24-bit PCM otherwise. Throws a UsageError for an unknown name, a
// ToolError for a combination libsndfile cannot write (Opus, for one, only
// at 8, 12, 16, 24 and 48 kHz).
int OutputFormat(int inputFormat, const std::string& outputPath, const std::string& formatName,
                 const std::string& subtypeName, int channels, int sampleRate);

// "WAV (Microsoft), 32 bit float", as libsndfile names the parts.
std::string DescribeFormat(int format);

}  // namespace OrvaHost
