// Audio files through libsndfile: any file it reads (WAV, AIFF, FLAC, Ogg,
// ...) comes in as the stereo frames the effect filters, and the effect's
// frames go back out in the file's own channel count.
#pragma once

#include <cstdint>
#include <sndfile.h>
#include <string>
#include <vector>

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

  int Format() const { return info_.format; }  // libsndfile's major type | sub-type | endianness
  int Channels() const { return info_.channels; }
  int SampleRate() const { return info_.samplerate; }
  int64_t Frames() const { return info_.frames; }

  // Reads up to `frames` frames into `stereo` as interleaved left/right; a
  // mono file's channel goes to both sides, as the effect filters stereo
  // only. Answers the frames read: fewer than asked only at the end.
  int64_t ReadStereo(float* stereo, int64_t frames);

 private:
  std::string path_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  std::vector<float> mono_;
};

class AudioWriter {
 public:
  // Starts a file of `format` (as libsndfile numbers them) in the staged
  // file. Samples beyond full scale are clipped in integer formats rather
  // than wrapped around: a resonant filter can exceed 0 dBFS.
  AudioWriter(StagedFile& file, int format, int channels, int sampleRate);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Writes `frames` interleaved stereo frames; a mono file keeps the left.
  void WriteStereo(const float* stereo, int64_t frames);
  // Finishes the file (header, flush); the staged file is still to commit.
  void Close();

 private:
  std::string path_;
  int channels_;
  SNDFILE* file_ = nullptr;
  std::vector<float> mono_;
};

// The format to write: the input's, with its major type replaced when
// `formatName` is given (wav, aiff, flac, ogg, caf, w64, rf64, au) and its
// sub-type when `subtypeName` is (pcm8, pcm16, pcm24, pcm32, float, double,
// ulaw, alaw, vorbis, opus). A new major type that cannot hold the input's
// sub-type takes its usual one: Vorbis for ogg, 24-bit PCM otherwise.
// Throws a UsageError for an unknown name, a ToolError for a combination
// libsndfile cannot write.
int OutputFormat(int inputFormat, const std::string& formatName, const std::string& subtypeName,
                 int channels, int sampleRate);

// "WAV (Microsoft), 32 bit float", as libsndfile names the parts.
std::string DescribeFormat(int format);

}  // namespace OrvaHost
