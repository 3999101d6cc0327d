#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace OrvaHost {

namespace {

std::string LibraryMessage(SNDFILE* file) { return sf_strerror(file); }

struct NamedFormat {
  const char* name;
  int format;
};

constexpr NamedFormat MajorTypes[] = {
    {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},   {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},
};

constexpr NamedFormat SubTypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8},   {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
    {"pcm32", SF_FORMAT_PCM_32},  {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
    {"ulaw", SF_FORMAT_ULAW},     {"alaw", SF_FORMAT_ALAW},    {"vorbis", SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OPUS},
};

template <size_t N>
int Lookup(const NamedFormat (&table)[N], const std::string& name, const char* what) {
  std::string known;
  for (const NamedFormat& entry : table) {
    if (name == entry.name) return entry.format;
    known += known.empty() ? "" : ", ";
    known += entry.name;
  }
  throw UsageError("unknown " + std::string(what) + " '" + name + "' (known: " + known + ")");
}

bool Writable(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

std::string FormatPartName(int part) {
  SF_FORMAT_INFO info{};
  info.format = part;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
    return info.name;
  }
  return "format 0x" + std::to_string(part);
}

}  // namespace

// ---------------------------------------------------------------------------

AudioReader::AudioReader(const std::string& path) : path_(path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw ToolError("cannot read " + path + ": it is a directory");
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  file_ = sf_open_fd(descriptor, SFM_READ, &info_, SF_TRUE);
  if (file_ == nullptr) {
    close(descriptor);  // sf_open_fd closes it only on success
    throw ToolError(path + " is not an audio file libsndfile reads (" + LibraryMessage(nullptr) +
                    ")");
  }
  if (info_.channels < 1 || info_.channels > 2) {
    const int channels = info_.channels;
    sf_close(file_);
    file_ = nullptr;
    throw ToolError(path + " has " + std::to_string(channels) +
                    " channels: orva-host filters mono and stereo files only");
  }
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t AudioReader::ReadStereo(float* stereo, int64_t frames) {
  if (info_.channels == 2) {
    const sf_count_t got = sf_readf_float(file_, stereo, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
      throw ToolError("cannot read " + path_ + ": " + LibraryMessage(file_));
    }
    return got;
  }
  mono_.resize(static_cast<size_t>(frames));
  const sf_count_t got = sf_readf_float(file_, mono_.data(), frames);
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw ToolError("cannot read " + path_ + ": " + LibraryMessage(file_));
  }
  for (sf_count_t i = 0; i < got; ++i) {
    stereo[2 * i] = mono_[static_cast<size_t>(i)];
    stereo[2 * i + 1] = mono_[static_cast<size_t>(i)];
  }
  return got;
}

// ---------------------------------------------------------------------------

AudioWriter::AudioWriter(StagedFile& file, int format, int channels, int sampleRate)
    : path_(file.FinalPath()), channels_(channels) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  // The staged file keeps the descriptor and closes it at Commit.
  file_ = sf_open_fd(file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file_ == nullptr) {
    throw ToolError("cannot write " + path_ + " as " + DescribeFormat(format) + ": " +
                    LibraryMessage(nullptr));
  }
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file_ != nullptr) sf_close(file_);
}

void AudioWriter::WriteStereo(const float* stereo, int64_t frames) {
  const float* samples = stereo;
  if (channels_ == 1) {
    mono_.resize(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) mono_[static_cast<size_t>(i)] = stereo[2 * i];
    samples = mono_.data();
  }
  if (sf_writef_float(file_, samples, frames) != frames) {
    throw ToolError("cannot write " + path_ + ": " + LibraryMessage(file_));
  }
}

void AudioWriter::Close() {
  SNDFILE* file = file_;
  file_ = nullptr;
  sf_write_sync(file);
  const int error = sf_error(file);
  const std::string message = LibraryMessage(file);
  if (sf_close(file) != 0 || error != SF_ERR_NO_ERROR) {
    throw ToolError("cannot write " + path_ + ": " + message);
  }
}

// ---------------------------------------------------------------------------

int OutputFormat(int inputFormat, const std::string& formatName, const std::string& subtypeName,
                 int channels, int sampleRate) {
  const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
  const int major = formatName.empty() ? inputMajor : Lookup(MajorTypes, formatName, "format");
  int subtype = subtypeName.empty() ? inputFormat & SF_FORMAT_SUBMASK
                                    : Lookup(SubTypes, subtypeName, "sub-type");
  // The byte order is the input's only in the input's own container.
  const int endian = major == inputMajor ? inputFormat & SF_FORMAT_ENDMASK : 0;

  // libsndfile has two 8-bit PCM codes; WAV and a few others take the
  // unsigned one.
  if (subtype == SF_FORMAT_PCM_S8 && !Writable(major | subtype, channels, sampleRate) &&
      Writable(major | SF_FORMAT_PCM_U8, channels, sampleRate)) {
    subtype = SF_FORMAT_PCM_U8;
  }
  if (Writable(major | subtype | endian, channels, sampleRate)) return major | subtype | endian;
  if (Writable(major | subtype, channels, sampleRate)) return major | subtype;
  if (subtypeName.empty() && !formatName.empty()) {
    const int usual = major == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_24;
    if (Writable(major | usual, channels, sampleRate)) return major | usual;
  }
  throw ToolError("libsndfile cannot write " + DescribeFormat(major | subtype) + " at " +
                   std::to_string(sampleRate) + " Hz; choose another with --format or --subtype");
}

std::string DescribeFormat(int format) {
  return FormatPartName(format & SF_FORMAT_TYPEMASK) + ", " +
         FormatPartName(format & SF_FORMAT_SUBMASK);
}

}  // namespace OrvaHost
