// SPDX-License-Identifier: MIT
#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "errors.h"
#include "header_length.h"

namespace OrvaHost {

namespace {

// libsndfile's message without its "Error : " and final full stop.
std::string LibraryMessage(SNDFILE* file) {
  // With a null file, sf_strerror describes the last failed open, so both constructors pass null
  // when sf_open_fd gives them no handle.
  std::string text = sf_strerror(file);
  if (text.starts_with("Error : ")) text.erase(0, 8);
  // The loop takes off any mix of trailing stops, spaces and newlines, because callers put the
  // text inside brackets or at the end of their own sentence. A message made only of those ends up
  // empty.
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Decides which sub-types OutputFormat refuses to carry into a different container. Only the
// codecs listed count: u-law, A-law and ADPCM answer false, so they are still tried in the new
// container.
bool IsLossy(int subtype) {
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
         subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
         subtype == SF_FORMAT_MPEG_LAYER_III;
}

// One row of the three tables below. In MajorTypes and Extensions `format` holds a container code,
// while in SubTypes it holds a sub-type code and `subtype` stays 0.
struct NamedFormat {
  const char* name;
  int format;
  int subtype;  // the sub-type the name implies, or 0
};

// The names --format accepts. "opus" and "mp3" name a codec as well as a container, so they carry
// an implied sub-type; "ogg" leaves the codec open.
constexpr NamedFormat MajorTypes[] = {
    {"wav", SF_FORMAT_WAV, 0},
    {"aiff", SF_FORMAT_AIFF, 0},
    {"flac", SF_FORMAT_FLAC, 0},
    {"ogg", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"caf", SF_FORMAT_CAF, 0},
    {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},
    {"au", SF_FORMAT_AU, 0},
};

// Keys are lower case because ForExtension lowers the file's extension before comparing. Several
// spellings may share a container, such as aif, aiff and aifc.
constexpr NamedFormat Extensions[] = {
    {"wav", SF_FORMAT_WAV, 0},
    {"wave", SF_FORMAT_WAV, 0},
    {"aif", SF_FORMAT_AIFF, 0},
    {"aiff", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"flac", SF_FORMAT_FLAC, 0},
    {"ogg", SF_FORMAT_OGG, 0},
    {"oga", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"caf", SF_FORMAT_CAF, 0},
    {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},
    {"au", SF_FORMAT_AU, 0},
    {"snd", SF_FORMAT_AU, 0},
};

// The names --subtype accepts. "pcm8" stands for the signed code here; OutputFormat changes it to
// the unsigned one where the container takes only that.
constexpr NamedFormat SubTypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8, 0},  {"pcm16", SF_FORMAT_PCM_16, 0}, {"pcm24", SF_FORMAT_PCM_24, 0},
    {"pcm32", SF_FORMAT_PCM_32, 0}, {"float", SF_FORMAT_FLOAT, 0},  {"double", SF_FORMAT_DOUBLE, 0},
    {"ulaw", SF_FORMAT_ULAW, 0},    {"alaw", SF_FORMAT_ALAW, 0},    {"vorbis", SF_FORMAT_VORBIS, 0},
    {"opus", SF_FORMAT_OPUS, 0},
};

// The sample rates an Opus stream can have; libsndfile's format check
// passes others, and the encoder then refuses them.
constexpr int OpusRates[] = {8000, 12000, 16000, 24000, 48000};

// Finds an exact, case-sensitive match and returns a reference into the table, which is static and
// so outlives the call. The list of known names is built up along the way, so it is complete by
// the time the search fails and the UsageError needs it.
template <size_t N>
const NamedFormat& Lookup(const NamedFormat (&table)[N], const std::string& name,
                          const char* what) {
  std::string known;
  for (const NamedFormat& entry : table) {
    if (name == entry.name) return entry;
    known += known.empty() ? "" : ", ";
    known += entry.name;
  }
  throw UsageError("unknown " + std::string(what) + " '" + name + "' (known: " + known + ")",
                   "render");
}

// The entry for the file name's extension (in any case), or null.
const NamedFormat* ForExtension(const std::string& path, std::string& extension) {
  // The last slash is needed to tell a dot in the file name from one in a directory: in
  // "/a.b/song" the dot comes before the slash, so there is no extension. In "/x/.wav" the dot
  // directly follows the slash, which makes it a hidden file.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return nullptr;  // no extension, or a hidden file's leading dot
  }
  // The caller gets the extension as typed, for use in messages, even when no table entry matches;
  // "Take.WAV" gives "WAV" but is looked up as "wav". When there is no extension the string is
  // left untouched.
  extension = path.substr(dot + 1);
  std::string lower;
  for (const char c : extension)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedFormat& entry : Extensions) {
    if (lower == entry.name) return &entry;
  }
  return nullptr;
}

// Asks libsndfile whether it accepts the combination, without opening a file. A yes is not final
// for Opus, whose sample rates OutputFormat checks separately.
bool Writable(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

// Takes one part at a time, a container or a sub-type code; DescribeFormat masks a full format
// into its two parts for this reason.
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
  // Checking with stat first gives a plain reason for a missing, empty or directory path, before
  // libsndfile gets to report it in its own terms.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw ToolError("cannot read " + path + ": it is a directory");
  // Only a regular file's size is meaningful here: a pipe also reports 0 bytes though data may
  // follow.
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    throw ToolError("cannot read " + path + ": the file is empty (0 bytes)");
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  file_ = sf_open_fd(descriptor, SFM_READ, &info_, SF_TRUE);
  if (file_ == nullptr) {
    close(descriptor);  // sf_open_fd closes it only on success
    const std::string why = LibraryMessage(nullptr);
    // The header is read again only to explain the failure. A rate of 0 or one too large for a
    // signed 32-bit integer gets its own message; any other rate, or none found, falls through to
    // the general one.
    const std::optional<uint64_t> rate = HeaderSampleRate(path);
    if (rate && (*rate == 0 || *rate > static_cast<uint64_t>(INT32_MAX))) {
      throw ToolError("cannot read " + path + ": its header gives a sample rate of " +
                      std::to_string(*rate) + " Hz, which no audio has (libsndfile: " + why + ")");
    }
    throw ToolError(path + " is not an audio file libsndfile reads (" + why + ")");
  }
  if (info_.channels < 1 || info_.channels > 2) {
    const int channels = info_.channels;
    // The destructor does not run for an object whose constructor throws, so the file has to be
    // closed here.
    sf_close(file_);
    file_ = nullptr;
    throw ToolError(path + " has " + std::to_string(channels) +
                    " channels: orva-host filters mono and stereo files only");
  }
  const std::optional<int64_t> header = HeaderFrames(path, info_.format, info_.channels);
  // An MP3's length as libsndfile opens it is an estimate from its size
  // unless the encoder wrote it down: only that is promised.
  const bool mpeg = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  // For example, a WAV whose header announces 48000 frames but which holds 30000 has Frames()
  // 30000 and a promise of 48000. Without a header value the promise is Frames(), or 0 for an MPEG
  // file.
  promised_ = mpeg ? header.value_or(0) : std::max<int64_t>(info_.frames, header.value_or(0));
  if (mpeg && !header) brokenOff_ = Mp3BrokenOff(path);
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(file_);
}

// `stereo` must have room for 2 * frames floats even for a mono file. A failure is remembered: the
// call that meets it still returns the frames it got, and later calls return 0 without touching
// the file.
int64_t AudioReader::ReadStereo(float* stereo, int64_t frames) {
  if (!failure_.empty()) return 0;
  float* into = stereo;
  if (info_.channels == 1) {
    mono_.resize(static_cast<size_t>(frames));
    into = mono_.data();
  }
  const sf_count_t got = sf_readf_float(file_, into, frames);
  // A short read alone is just the end of the file; only an error code beside it makes it a
  // failure.
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) failure_ = LibraryMessage(file_);
  if (info_.channels == 1) {
    // Mono frame i goes to positions 2i and 2i + 1, so frame 3 fills 6 and 7. Only the frames
    // actually read are copied; the rest of `stereo` keeps what it had.
    for (sf_count_t i = 0; i < got; ++i) {
      stereo[2 * i] = mono_[static_cast<size_t>(i)];
      stereo[2 * i + 1] = mono_[static_cast<size_t>(i)];
    }
  }
  return got;
}

// ---------------------------------------------------------------------------

namespace {

// The bits of a PCM sub-type, or 0 for one libsndfile converts from floats.
int PcmBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    // Signed and unsigned 8-bit need no distinction here, since WriteStereo hands libsndfile
    // signed integers and it converts them to the file's own code.
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

// Rounds to the nearest integer, ties to even, in the default rounding
// mode, for |v| < 2^51: adding 1.5 * 2^52 leaves no fraction bits.
double RoundToEven(double v) { return (v + 0x1.8p52) - 0x1.8p52; }

}  // namespace

// Dither is dropped for a format that is not PCM, as its samples skip the integer path where
// dither is added. The staged file must stay open until Close has run, because libsndfile writes
// through its descriptor.
AudioWriter::AudioWriter(StagedFile& file, int format, int channels, int sampleRate, double gain,
                         bool tpdfDither, uint32_t ditherSeed)
    : path_(file.FinalPath()),
      channels_(channels),
      gain_(gain),
      bits_(PcmBits(format)),
      dither_(tpdfDither && PcmBits(format) != 0),
      ditherState_(ditherSeed) {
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

// Closes the file only if Close was never reached, as when an error unwinds the render; a failure
// here goes unreported.
AudioWriter::~AudioWriter() {
  if (file_ != nullptr) sf_close(file_);
}

// A uniform value in [-0.5, 0.5) LSB from a SplitMix64 generator; two of
// them added make triangular dither of +-1 LSB peak.
double AudioWriter::DitherLsb() {
  ditherState_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = ditherState_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits fill a double's precision exactly: scaled by 2^-53 they lie in [0, 1), and
  // taking off 0.5 centres them on zero.
  return static_cast<double>(z >> 11) * 0x1p-53 - 0.5;
}

void AudioWriter::WriteStereo(const float* stereo, int64_t frames) {
  // Counts samples in the output's channels: 512 frames make 1024 samples for stereo, and 512 for
  // mono, read from positions 0, 2, 4 and so on.
  const auto count = static_cast<size_t>(frames * channels_);
  scratch_.resize(count);
  const size_t step = channels_ == 1 ? 2 : 1;  // a mono file keeps the left
  for (size_t i = 0; i < count; ++i) {
    float x = stereo[i * step];
    // Gain comes before the finite check and the levels, so a product that overflows to infinity
    // is caught too and the peak describes what is written. A sample of exactly 1.0 is not counted
    // as over full scale.
    if (gain_ != 1.0) x = static_cast<float>(static_cast<double>(x) * gain_);
    if (!std::isfinite(x)) {
      x = 0.0f;
      ++levels_.notFinite;
    }
    const double magnitude = std::fabs(static_cast<double>(x));
    if (magnitude > levels_.peak) levels_.peak = magnitude;
    if (magnitude > 1.0) ++levels_.overFullScale;
    scratch_[i] = x;
  }
  levels_.samples += static_cast<int64_t>(count);
  if (bits_ != 0) {
    // Scaled, dithered if asked, rounded and held at full scale in double;
    // the integer goes in the top bits of an int, as libsndfile takes it.
    const double scale = static_cast<double>(int64_t{1} << (bits_ - 1));
    const double lowest = -scale;
    const double highest = scale - 1.0;
    const int shift = 32 - bits_;
    integers_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      double v = static_cast<double>(scratch_[i]) * scale;
      if (dither_) v += DitherLsb() + DitherLsb();
      // The first clamp keeps v inside the range RoundToEven can handle, with one step of margin
      // at each end; the second holds the rounded value at full scale. In 16 bits a sample of 1.0
      // becomes 32768, then 32767, while -1.0 stays at -32768.
      v = RoundToEven(std::clamp(v, lowest - 1.0, highest + 1.0));
      v = std::clamp(v, lowest, highest);
      // The shift is done on an unsigned value so that negative samples keep their bit pattern. In
      // 16 bits, 0.5 becomes 16384 and is stored as 0x40000000; in 32 bits the shift is 0.
      integers_[i] = static_cast<int>(static_cast<uint32_t>(static_cast<int32_t>(v)) << shift);
    }
    if (sf_writef_int(file_, integers_.data(), frames) != frames) {
      throw ToolError("cannot write " + path_ + ": " + LibraryMessage(file_));
    }
    return;
  }
  if (sf_writef_float(file_, scratch_.data(), frames) != frames) {
    throw ToolError("cannot write " + path_ + ": " + LibraryMessage(file_));
  }
}

void AudioWriter::Close() {
  SNDFILE* file = file_;
  // Cleared before anything can throw, so the destructor does not close the same handle again.
  file_ = nullptr;
  sf_write_sync(file);
  // The error and its text are fetched before sf_close, which frees the handle they come from.
  const int error = sf_error(file);
  const std::string message = LibraryMessage(file);
  if (sf_close(file) != 0 || error != SF_ERR_NO_ERROR) {
    throw ToolError("cannot write " + path_ + ": " + message);
  }
}

// ---------------------------------------------------------------------------

int OutputFormat(int inputFormat, const std::string& outputPath, const std::string& formatName,
                 const std::string& subtypeName, int channels, int sampleRate) {
  const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
  std::string extension;
  const NamedFormat* byExtension = ForExtension(outputPath, extension);
  const NamedFormat* byName =
      formatName.empty() ? nullptr : &Lookup(MajorTypes, formatName, "format");
  // Only containers are compared, so --format opus with a .ogg name is accepted: both are Ogg.
  if (byExtension != nullptr && byName != nullptr && byExtension->format != byName->format) {
    throw UsageError("--format " + formatName + " contradicts the extension of " + outputPath +
                         " (." + extension + " is " + FormatPartName(byExtension->format) +
                         "): leave out --format, or name the file for the format",
                     "render");
  }
  const int major = byName != nullptr        ? byName->format
                    : byExtension != nullptr ? byExtension->format
                                             : inputMajor;
  // The extension's codec wins, then the one --format implies. With "out.ogg" and --format opus
  // the extension implies nothing, so Opus comes from the name.
  const int implied = byExtension != nullptr && byExtension->subtype != 0 ? byExtension->subtype
                      : byName != nullptr                                 ? byName->subtype
                                                                          : 0;
  int subtype = inputFormat & SF_FORMAT_SUBMASK;
  if (!subtypeName.empty()) {
    subtype = Lookup(SubTypes, subtypeName, "sub-type").format;
    if (implied != 0 && subtype != implied) {
      throw UsageError("--subtype " + subtypeName + " contradicts " +
                           (byExtension != nullptr && byExtension->subtype != 0
                                ? "the extension of " + outputPath
                                : "--format " + formatName) +
                           ", which is " + FormatPartName(implied),
                       "render");
    }
  } else if (implied != 0) {
    subtype = implied;
  }
  // A lossy codec is not carried into another container: libsndfile
  // would take an MP3 stream in a WAV, say, and then fail to write it.
  const bool usualInstead = subtypeName.empty() && implied == 0 && major != inputMajor;
  // Zero skips the attempts to keep the input's sub-type below and leads straight to the
  // container's usual one: an MP3 written to "out.wav" becomes 24-bit PCM.
  if (usualInstead && IsLossy(subtype)) subtype = 0;
  // The byte order is the input's only in the input's own container.
  const int endian = major == inputMajor ? inputFormat & SF_FORMAT_ENDMASK : 0;

  // Applies whether Opus was named, implied, or kept from an Ogg input.
  if (subtype == SF_FORMAT_OPUS &&
      std::find(std::begin(OpusRates), std::end(OpusRates), sampleRate) == std::end(OpusRates)) {
    throw ToolError("Opus holds only 8, 12, 16, 24 or 48 kHz audio, and this is at " +
                    std::to_string(sampleRate) + " Hz; choose another format (FLAC, Vorbis, ...)");
  }
  // libsndfile has two 8-bit PCM codes; WAV and a few others take the
  // unsigned one.
  if (subtype == SF_FORMAT_PCM_S8 && !Writable(major | subtype, channels, sampleRate) &&
      Writable(major | SF_FORMAT_PCM_U8, channels, sampleRate)) {
    subtype = SF_FORMAT_PCM_U8;
  }
  // The input's byte order is kept if it can be, then given up before the sub-type is.
  if (subtype != 0 && Writable(major | subtype | endian, channels, sampleRate))
    return major | subtype | endian;
  if (subtype != 0 && Writable(major | subtype, channels, sampleRate)) return major | subtype;
  // A replacement is chosen only when nobody named a sub-type and the container changed: 16-bit
  // WAV to "out.ogg" becomes Vorbis. A sub-type the user asked for is never swapped for another
  // codec; it ends in the error below.
  if (usualInstead) {
    const int usual = major == SF_FORMAT_OGG    ? SF_FORMAT_VORBIS
                      : major == SF_FORMAT_MPEG ? SF_FORMAT_MPEG_LAYER_III
                                                : SF_FORMAT_PCM_24;
    if (Writable(major | usual, channels, sampleRate)) return major | usual;
  }
  throw ToolError("libsndfile cannot write " + DescribeFormat(major | subtype) + " at " +
                  std::to_string(sampleRate) + " Hz; choose another with --format or --subtype");
}

bool HasKnownExtension(const std::string& path) {
  std::string extension;
  return ForExtension(path, extension) != nullptr;
}

bool IsFixedPoint(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return false;
    // Any sub-type not listed above counts as fixed point, so a floating or lossy codec has to be
    // added to the list to be treated otherwise.
    default:
      return true;
  }
}

std::string DescribeFormat(int format) {
  return FormatPartName(format & SF_FORMAT_TYPEMASK) + ", " +
         FormatPartName(format & SF_FORMAT_SUBMASK);
}

}  // namespace OrvaHost
