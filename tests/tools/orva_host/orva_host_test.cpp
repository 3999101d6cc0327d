// SPDX-License-Identifier: MIT
// orva-host, run as a user runs it: the built executable with the built
// plug-in, on files in a scratch folder. What it writes is held against the
// same plug-in binary driven here directly through DllGetClassObject and the
// slot table, with the host's write-then-ParameterChanged path.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/block_processing.h"
#include "dsp/rbj_design.h"
#include "effect/pass_band.h"
#include "plugin/host_interface.h"
#include "plugin/recording_host.h"
#include "reference/test_signals.h"
#include "support/audio_file.h"

// Runs the orva-host executable as a child process in a scratch folder and checks its exit status,
// its two output streams and the files it leaves. The expected samples come from DirectEffect,
// which loads the same plug-in library into the test process, with ProcessDirectly cutting the
// blocks at each control change. OrvaHostTest provides the folder, the launching and the snapshots
// of the folder that show a stray or altered file; SoundFigures adds measurements of level on top.
// Inputs are synthesised and written through libsndfile, tagged with TagLib, or made by
// command-line encoders.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The plug-in driven directly, as the DJ host drives it

struct Change {
  // Counted in stereo frames from the start of the track. ProcessDirectly looks only at the next
  // entry of its list, so a list must be in order of this field; equal values are fine.
  int64_t frame;
  // The name under which the plug-in registered the control, such as "Frequency".
  // DirectEffect::Set throws on a name that was not registered.
  std::string control;
  double value;
};

// Owns one effect object from the plug-in library together with the host callbacks it was given.
// Copying is ruled out because each copy would call Dispose on the same object. The destructor's
// body runs before the members go, so host_ still exists while the effect is disposed of.
class DirectEffect {
 public:
  // Makes the object through the library's class entry point, as a host would. The callbacks and
  // the sample rate are set before Load, so that both are in place when the plug-in starts up; Set
  // later looks up the controls in what host_ has recorded.
  explicit DirectEffect(int32_t rate) {
    using Entry = HostStatus (*)(const Guid*, const Guid*, void**);
    // A local static: the library is opened for the first effect only and the handle serves the
    // later ones. It is not closed again, so the code stays mapped until the test process ends.
    static void* const library = dlopen(ORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    void* symbol = dlsym(library, "DllGetClassObject");
    Entry entry = nullptr;
    // dlsym gives an object pointer, and C++ does not promise a cast from that to a function
    // pointer. Copying the bytes avoids the cast. A missing symbol leaves `entry` null, which the
    // condition below tests before it makes the call.
    std::memcpy(&entry, &symbol, sizeof entry);
    void* object = nullptr;
    if (entry == nullptr || entry(&PluginClassId, &SoundEffectInterfaceId, &object) != S_OK) {
      throw std::runtime_error("no effect from " ORVA_PLUGIN_PATH);
    }
    effect_ = static_cast<IVdjPluginDsp8*>(object);
    effect_->HostCallbacksPtr = &host_;
    effect_->HostSampleRate = rate;
    effect_->Load();
  }
  ~DirectEffect() { effect_->Dispose(); }
  DirectEffect(const DirectEffect&) = delete;
  DirectEffect& operator=(const DirectEffect&) = delete;

  // Writes the value straight into the variable the plug-in registered under this name, then
  // reports the change by the control's id. The order matters: a report made before the write
  // would have the plug-in read the old value. Sliders are floats, the other kinds 32-bit
  // integers.
  void Set(const std::string& name, double value) {
    for (const Registration& r : host_.registrations) {
      if (r.name != name) continue;
      if (r.kind == ParameterKind::Slider) {
        const auto v = static_cast<float>(value);
        // The registration holds only an untyped pointer, so the bytes are copied as a float.
        // Writing the double itself would put eight bytes over a four-byte variable.
        std::memcpy(r.variable, &v, sizeof v);
        effect_->ParameterChanged(r.id);
      } else {
        // A switch takes the value; the button is pressed, then released.
        const std::vector<int32_t> writes = r.kind == ParameterKind::Button
                                                ? std::vector<int32_t>{1, 0}
                                                : std::vector<int32_t>{value != 0.0 ? 1 : 0};
        // Each write is reported before the next is made. A button therefore gives two reports,
        // one with 1 in the variable and one with 0; with a single report at the end the variable
        // would already hold 0 and the press would go unseen. The button's `value` plays no part.
        for (const int32_t v : writes) {
          std::memcpy(r.variable, &v, sizeof v);
          effect_->ParameterChanged(r.id);
        }
      }
      return;
    }
    // Reached only when no registration matched, since the loop returns at the first match. A
    // misspelt name in a test's own list thus stops that test and does not pass as a change
    // without effect.
    throw std::runtime_error("no control " + name);
  }

  void Process(float* block, int32_t frames) { effect_->ProcessBlock(block, frames); }

 private:
  // The address of this member is handed to the plug-in, so the effect must not outlive the object
  // that holds it.
  RecordingHost host_;
  IVdjPluginDsp8* effect_ = nullptr;
};

// Interleaved stereo through a fresh effect: each change is made between
// blocks at its frame, blocks of at most `block` frames in between.
std::vector<float> ProcessDirectly(std::vector<float> stereo, int32_t rate,
                                   const std::vector<Change>& changes, int32_t block) {
  // A fresh effect for each call, so that no filter state or control value carries over from one
  // comparison to the next.
  DirectEffect effect(rate);
  const auto frames = static_cast<int64_t>(stereo.size() / 2);
  size_t next = 0;
  for (int64_t at = 0; at < frames;) {
    // A loop and not a single test, because several changes may share a frame; they are made in
    // list order before the block that starts there. The match is on equality, so the list must be
    // sorted. A change at or after the last frame is not made.
    while (next < changes.size() && changes[next].frame == at) {
      effect.Set(changes[next].control, changes[next].value);
      ++next;
    }
    int64_t run = std::min<int64_t>(block, frames - at);
    // The block is shortened to end where the next change lies. With blocks of 512 and a change at
    // frame 2400, four full blocks reach 2048, a run of 352 reaches 2400, the change is made, and
    // full blocks go on from there and not from the old grid of 512.
    if (next < changes.size()) run = std::min(run, changes[next].frame - at);
    effect.Process(stereo.data() + 2 * at, static_cast<int32_t>(run));
    at += run;
  }
  return stereo;
}

// ---------------------------------------------------------------------------
// Audio files

using TestAudio::Audio;

// `strings` are libsndfile's own (SF_STR_TITLE, ...), which it writes as a
// RIFF INFO list in a WAV.
void WriteAudio(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples,
                const std::vector<std::pair<int, std::string>>& strings = {}) {
  // Before a file is opened for writing, libsndfile wants format, channels and rate filled in. The
  // assertion below leaves only this helper, so a caller carries on after a failed open, with the
  // test already marked as failed.
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  for (const auto& [kind, text] : strings) sf_set_string(file, kind, text.c_str());
  // libsndfile's sf_writef functions count frames, while the vector counts single samples: 8820
  // floats in stereo are 4410 frames. The return value is compared so that a full disk or a
  // refused format shows up here and not as a puzzling difference later.
  const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

// A file that cannot be read whole marks the test as failed but still gives a value back, so the
// caller's next checks run on what was read. After a failed open that is an empty Audio with
// format 0 and no samples.
Audio ReadAudio(const std::string& path) {
  Audio audio;
  std::string error;
  if (!TestAudio::Read(path, audio, &error)) {
    ADD_FAILURE() << error;
  }
  return audio;
}

// Takes every second value, beginning with the first. Together with BothSides this lets mono files
// be checked through ProcessDirectly, which takes stereo only.
std::vector<float> Left(const std::vector<float>& stereo) {
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  return left;
}

// Left undoes this exactly: {a, b} becomes {a, a, b, b} and Left gives {a, b} again.
std::vector<float> BothSides(const std::vector<float>& mono) {
  std::vector<float> stereo(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  return stereo;
}

// A 16-bit stereo WAV at 44.1 kHz whose header promises 30 s but which
// holds 0.57 s (25137 frames): a download or copy that stopped early.
void CutShortWav(const std::string& path) {
  // Writes a proper short file first and then changes only the length field of its data chunk, so
  // that everything else in the header is as libsndfile makes it. The RIFF length at the front
  // stays as written.
  WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, TestSignals::Stereo(25137, 3));
  std::fstream cut(path, std::ios::in | std::ios::out | std::ios::binary);
  // The data chunk is searched for and not assumed at a fixed offset, since a writer may put other
  // chunks before it. The first 512 bytes have to contain its name, or the assertion below stops
  // the helper.
  std::string head(512, '\0');
  cut.read(head.data(), static_cast<std::streamsize>(head.size()));
  const size_t data = head.find("data");
  ASSERT_NE(data, std::string::npos);
  const uint32_t promised = 30 * 44100 * 4;  // little-endian, as this machine is
  cut.clear();
  // Four bytes past the start of "data" lies the chunk's 32-bit length. The value written is 30 *
  // 44100 * 4 = 5292000 bytes, which is 1323000 frames of two 16-bit samples, the count the tests
  // look for in the message.
  cut.seekp(static_cast<std::streamoff>(data + 4));
  cut.write(reinterpret_cast<const char*>(&promised), 4);
}

// A 16-bit stereo WAV of 100 silent frames whose header gives `rate`.
void WriteWavHeader(const std::string& path, uint32_t rate) {
  // Gives the lowest `bytes` bytes of v, least significant first, as RIFF files want them on
  // whatever machine this runs: word(48000, 4) is 80 BB 00 00 in hexadecimal.
  const auto word = [](uint32_t v, int bytes) {
    std::string b;
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::string data(400, '\0');
  // The numbers after "fmt " are its length of 16, PCM as format 1, two channels, the rate, the
  // bytes per second, 4 bytes a frame and 16 bits a sample. At a rate of 1000000000 the bytes per
  // second are 4000000000, which still fits in 32 bits.
  const std::string body = "WAVEfmt " + word(16, 4) + word(1, 2) + word(2, 2) + word(rate, 4) +
                           word(rate * 4, 4) + word(4, 2) + word(16, 2) + "data" +
                           word(static_cast<uint32_t>(data.size()), 4) + data;
  // The RIFF length counts what follows it, which is `body`: 36 bytes from "WAVE" to the data
  // length and 400 bytes of samples, 436 in all.
  std::ofstream(path, std::ios::binary)
      << "RIFF" << word(static_cast<uint32_t>(body.size()), 4) << body;
}

// A file cut to its first `fraction` of bytes.
void CutFile(const std::string& path, double fraction) {
  // The size is rounded down to a whole byte. Only the end goes, so a header at the front still
  // states the old length, and that is what the cut-short cases are built on.
  fs::resize_file(path,
                  static_cast<uintmax_t>(static_cast<double>(fs::file_size(path)) * fraction));
}

// ---------------------------------------------------------------------------
// The fixture: a scratch folder and orva-host run in it

struct HostRun {
  // Stays -1 when the program could not be started or was ended by a signal, a value no normal
  // exit gives. The checks for 0, 1 or 2 then fail too.
  int status = -1;
  std::string out, err;
};

// Gives the bytes of the file as they are, zeros included. A file that does not exist reads as an
// empty string, so a caller cannot tell it from an empty one and must check for the file itself
// where that counts.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test gets a folder of its own. Inputs and outputs live in its "work" subfolder, which is
// also where orva-host runs; the captured streams lie one level up, so Files sees only what a test
// or orva-host put in "work".
class OrvaHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's inside this very string and creates the folder, which is why
    // root_ is taken from the string after the call. Tests running side by side get different
    // folders.
    std::string pattern = (fs::temp_directory_path() / "orva-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "work");
  }
  void TearDown() override {
    // Read-only files and folders a case left behind must not stop the clean-up.
    std::error_code ignored;
    // Owner rights are added from the top down before anything is removed, since a folder without
    // write permission would not let its entries go. Links are left out because setting
    // permissions follows a link to its target, which may not exist or may lie elsewhere.
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      if (!entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_);
  }

  // A file of the scratch folder, where the inputs and outputs go; orva-host
  // runs in it, so names relative to it work too.
  std::string At(const std::string& name) const { return (root_ / "work" / name).string(); }

  // The stream is a temporary, so it is flushed and closed when the statement ends and the file is
  // complete before orva-host starts. An old file of that name is replaced. Binary mode keeps CR
  // LF line ends and zero bytes as the tests give them.
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(At(name), std::ios::binary) << text;
  }

  // orva-host with these arguments and the built plug-in, in the scratch
  // folder, standard output and error captured; `path` replaces PATH when
  // given.
  HostRun Host(std::vector<std::string> args, const char* path = nullptr) const {
    // By convention the first argument of a program is its own path, and Spawn also takes the file
    // to run from there. `args` is a copy, so the caller's list stays without it and can be used
    // for another run.
    args.insert(args.begin(), ORVA_HOST_PATH);
    const std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these files itself as its descriptors 1 and 2. O_TRUNC empties what an
    // earlier run in the same test left, so a message found later belongs to this run. Both paths
    // are absolute and do not depend on the change of folder that follows.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string work = (root_ / "work").string();
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    HostRun run;
    // Spawn waits for the child to end, so both streams are complete on disk when they are read
    // below. If it fails, `run.status` keeps its -1 and the reading still goes ahead.
    Spawn(args, actions, path, run.status);
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  // orva-host with its standard error on a terminal `columns` wide;
  // answers what it wrote there.
  std::string HostOnTerminal(std::vector<std::string> args, unsigned short columns = 80) const {
    // Standard error goes to a pseudo-terminal, so that the program finds a real terminal there
    // with a width it can ask for. Standard output is thrown away, and a successful exit is
    // expected of each run made this way.
    args.insert(args.begin(), ORVA_HOST_PATH);
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the terminal becomes descriptor 2. The child's copy of the master side is
    // closed, since only the test reads from it.
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The test's own copy of the terminal side has to go as soon as the child has one. While any
    // copy is open, a read from the master does not report the end, and the loop below would sit
    // out its whole timeout after the child had finished.
    close(slave);
    // Read as it comes, so that a full terminal buffer never stalls it.
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      // Ten seconds without output, or an error, ends the reading. The limit is on the silence
      // between two pieces of output and not on the whole run.
      if (poll(&p, 1, 10000) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the child has closed its side
      text.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    // The child is collected only after its output has been drained. Waiting first could lock up,
    // with the child blocked on a full terminal buffer and the test blocked on the child.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
  }

  // Every entry of the scratch folder, hidden ones too: a link as its
  // target, a file as its permissions and contents.
  std::map<std::string, std::string> Files() const {
    // A snapshot for comparing before and after. Two maps are equal only if the same names exist
    // with the same kinds, permissions and bytes, so one comparison catches a file left over,
    // lost, rewritten or given another mode.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "work")) {
      const std::string name = entry.path().lexically_relative(root_ / "work").string();
      // Links are tested first because is_regular_file follows a link and would report its target.
      // Stored as its target text, a link that was replaced by a plain file shows up as a
      // difference, and a dangling one can be recorded as well.
      if (entry.is_symlink()) {
        files[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
      } else if (entry.is_regular_file()) {
        struct stat info {};
        stat(entry.path().c_str(), &info);
        // The mask keeps the permission bits with set-user, set-group and sticky, and drops the
        // file type. The number is in decimal, so mode 0640 reads as 416 in a failure message.
        files[name] = std::to_string(info.st_mode & 07777) + ":" + Slurp(entry.path().string());
      } else {
        files[name] = "<directory>";
      }
    }
    return files;
  }

  // A stereo 32-bit float WAV of noise and tones.
  std::string StereoInput(const std::string& name, int rate, int frames) const {
    // Writing again under the same name replaces the file, which the looping tests use with
    // "in.wav". Float samples go into the file unrounded, so what is read back is bit for bit what
    // was made.
    WriteAudio(At(name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, TestSignals::Stereo(frames, 7));
    return At(name);
  }

 private:
  // Returns nothing and hands the exit status back through a reference because the fatal
  // assertions of GoogleTest can only be used in functions returning void.
  static void Spawn(std::vector<std::string>& args, const posix_spawn_file_actions_t& actions,
                    const char* path, int& status) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which the caller keeps alive until the child
    // has started. The list ends with a null pointer, as exec needs it to.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      // Without a replacement the environment is passed on as it is. With one, the old entry is
      // dropped first, so that the child does not get two; comparing five characters takes in the
      // '=' and spares other variables whose names begin with PATH.
      if (path == nullptr || std::strncmp(*e, "PATH=", 5) != 0) environment.emplace_back(*e);
    }
    if (path != nullptr) environment.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    // The pointers are collected only when `environment` is complete. Adding a string may move the
    // others in memory, and pointers taken earlier would then lead nowhere.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns its error number directly and 0 for success. It takes argv[0] as a path
    // and does not search PATH, so the replaced PATH affects only what orva-host itself looks for,
    // such as gnuplot.
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    // A crash must not pass for an ordinary refusal. A child ended by a signal fails here with the
    // signal's number, and `status` is left as the caller set it.
    ASSERT_TRUE(WIFEXITED(raw)) << "orva-host did not exit normally (signal "
                                << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << ")";
    status = WEXITSTATUS(raw);
  }

  // The folder mkdtemp made. TearDown removes everything below it, so nothing but this test's own
  // files may ever be placed there.
  fs::path root_;
};

// What a render prints when it is done: "NAME: S s (F frames), peak P dBFS
// (sample peak)[, N samples clipped][, T tags and P pictures copied]".
struct Summary {
  // False when the text has no ", peak " in it, which is how a failed or silent run looks;
  // `peakDb` then means nothing.
  bool found = false;
  double peakDb = 0.0;
  // Empty when the summary names no clipped samples at all, which differs from a stated count of
  // 0: the tests expect the first of float output and the second of fixed-point output that fits.
  std::optional<long long> clipped;
  std::string text;
};

// Reads the two figures out of the printed line by searching for the words around them. For
// "out.wav: 1.000 s (44100 frames), peak -3.10 dBFS (sample peak), 12 samples clipped" it gives a
// peak of -3.1 and a count of 12.
Summary ParseSummary(const std::string& out) {
  Summary s;
  s.text = out;
  const size_t at = out.find(", peak ");
  if (at == std::string::npos) return s;
  // Seven is the length of ", peak ". The rest starts with the number, and stod stops by itself at
  // the space before "dBFS".
  const std::string rest = out.substr(at + 7);
  s.found = true;
  s.peakDb = rest.starts_with("-inf") ? -std::numeric_limits<double>::infinity() : std::stod(rest);
  const size_t clipped = out.find(" clipped");
  if (clipped != std::string::npos) {
    // The count stands between the last ", " before the word and the word itself. Searching
    // backwards is needed because the line has other commas further to the left.
    const size_t comma = out.rfind(", ", clipped);
    s.clipped = std::stoll(out.substr(comma + 2));
  }
  return s;
}

// ---------------------------------------------------------------------------

TEST_F(OrvaHostTest, RenderGivesTheSamplesOfTheBinaryDrivenDirectly) {
  // `options` and `starting` state the same settings twice, once for the command line and once as
  // changes at frame 0 for the plug-in driven directly. A new case must keep the two in step, or
  // the samples will differ for no fault of the program.
  struct Case {
    const char* name;
    int rate;
    std::vector<std::string> options;
    std::vector<Change> starting;
  };
  const Case cases[] = {
      {"untouched knobs", 44100, {}, {}},
      {"low-pass with resonance",
       48000,
       {"--frequency", "0.3", "--resonance", "0.5"},
       {{0, "Frequency", 0.3}, {0, "Resonance", 0.5}}},
      {"extended high-pass",
       96000,
       {"--extended", "--frequency=0.8"},
       {{0, "Extended", 1}, {0, "Frequency", 0.8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Over the progress bar's threshold: the output must stay quiet anyway,
    // as standard error is no terminal here.
    const int frames = 6 * c.rate;
    // The input is read back from the file for the direct run below, so both sides start from the
    // same bytes.
    const std::string in = StereoInput("in.wav", c.rate, frames);
    std::vector<std::string> args = {"render", in, At("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const Audio out = ReadAudio(At("out.wav"));
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, c.rate);
    const std::vector<float> expected =
        ProcessDirectly(ReadAudio(in).samples, c.rate, c.starting, 512);
    ASSERT_EQ(out.samples.size(), expected.size());
    // Compared as bytes, which is stricter than comparing numbers: 0.0 and -0.0 count as
    // different. The direct run uses blocks of 512, because the glide works out its step anew in
    // each call and the last bits can be relied on only when both sides cut their blocks alike.
    EXPECT_EQ(std::memcmp(out.samples.data(), expected.data(), expected.size() * sizeof(float)), 0)
        << "orva-host's samples differ from the plug-in's own";
    // The summary: the length and the peak of what was written.
    double peak = 0;
    for (const float x : expected) peak = std::max(peak, std::fabs(static_cast<double>(x)));
    const Summary summary = ParseSummary(run.out);
    ASSERT_TRUE(summary.found) << run.out;
    EXPECT_TRUE(
        run.out.starts_with(At("out.wav") + ": 6.000 s (" + std::to_string(frames) + " frames)"))
        << run.out;
    // The tolerance of 0.005 dB is half a unit in the second decimal, room for a printed figure
    // that was rounded there.
    EXPECT_NEAR(summary.peakDb, 20 * std::log10(peak), 0.005) << run.out;
    EXPECT_FALSE(summary.clipped) << "a float file clips nothing: " << run.out;
    // Nothing on standard error but, when the filter went above full scale,
    // the note that a float file keeps it.
    EXPECT_EQ(run.err.empty(), peak <= 1.0) << run.err;
    if (peak > 1.0) {
      EXPECT_TRUE(run.err.starts_with("orva-host: note: " + At("out.wav") + " peaks at +"))
          << run.err;
    }
  }
}

// The project's plain-C test host, which drives the binary by slot index
// only, filters the same samples to the same bits.
TEST_F(OrvaHostTest, RenderGivesTheSamplesOfTheCTestHost) {
  // A second witness besides DirectEffect. The C host is a program of its own and takes raw 32-bit
  // floats without any header, so the input is written out in that form and its output read the
  // same way.
  constexpr int Rate = 44100;
  const std::string in = StereoInput("in.wav", Rate, 3 * Rate);
  const HostRun run = Host({"render", in, At("out.wav"), "--frequency", "0.3"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<float> input = ReadAudio(in).samples;
  {
    // The braces around this stream close the file before the C host is started; otherwise the end
    // of the samples could still be in the stream's buffer.
    std::ofstream raw(At("in.f32"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size() * sizeof(float)));
  }
  // The command goes through a shell, so the paths stand in single quotes. That holds for spaces,
  // and needs paths without a single quote in them.
  const std::string command = std::string("'") + ORVA_C_HOST_PATH + "' '" + ORVA_PLUGIN_PATH +
                              "' process 44100 '" + At("in.f32") + "' '" + At("c-host.f32") +
                              "' 0.3";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream raw(At("c-host.f32"), std::ios::binary);
  std::vector<float> expected(input.size());
  raw.read(reinterpret_cast<char*>(expected.data()),
           static_cast<std::streamsize>(expected.size() * sizeof(float)));
  // `expected` starts out filled with zeros, so a C host that stopped early would leave zeros at
  // the end. Checking the number of bytes read tells that apart from a difference in the sound.
  ASSERT_EQ(raw.gcount(), static_cast<std::streamsize>(expected.size() * sizeof(float)));

  const std::vector<float> rendered = ReadAudio(At("out.wav")).samples;
  ASSERT_EQ(rendered.size(), expected.size());
  EXPECT_EQ(std::memcmp(rendered.data(), expected.data(), expected.size() * sizeof(float)), 0);
}

// Writes the same moves in the notations the file format allows and compares each render with the
// plug-in called directly, with the changes made at exact frames. The frames are placed off the
// block grid, so a program that moved controls only at block edges would fail.
TEST_F(OrvaHostTest, AutomationActsAtItsFramesWhateverTheBlockSize) {
  constexpr int Rate = 48000;
  const std::string in = StereoInput("in.wav", Rate, Rate / 2);
  WriteText("moves.txt",
            "# time    control    value\n"
            "0.05s     Frequency  0.2    # frame 2400\n"
            "3333f     Resonance  0.7\n"
            "\n"
            "0.1       Extended   1      # frame 4800\n"
            "7000f     Frequency  0.85\n"
            "7000f     Frequency  0.9\n"
            "\t0.25\tReset\t1\r\n");
  // The frames the text above stands for at 48000 Hz: 0.05 s is 2400, 0.1 s is 4800 and 0.25 s is
  // 12000. The two moves at 7000 check that the later line has the last word, and the Reset line
  // has tabs and a CR LF end.
  const std::vector<Change> changes = {{2400, "Frequency", 0.2}, {3333, "Resonance", 0.7},
                                       {4800, "Extended", 1},    {7000, "Frequency", 0.85},
                                       {7000, "Frequency", 0.9}, {12000, "Reset", 1}};
  const std::vector<float> input = ReadAudio(in).samples;

  std::map<int, std::vector<float>> rendered;
  // The direct run in the loop uses the same block size as the render, so equality to the bit is
  // expected there. Across different block sizes only the looser comparison after the loop
  // applies.
  for (const int block : {64, 512, 1024}) {
    SCOPED_TRACE(testing::Message() << "--block " << block);
    const HostRun run = Host({"render", in, At("out.wav"), "--automation", At("moves.txt"),
                              "--block", std::to_string(block)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    rendered[block] = ReadAudio(At("out.wav")).samples;
    // The plug-in called the same way, each change made at its frame.
    const std::vector<float> expected = ProcessDirectly(input, Rate, changes, block);
    ASSERT_EQ(rendered[block].size(), expected.size());
    EXPECT_EQ(std::memcmp(rendered[block].data(), expected.data(), expected.size() * sizeof(float)),
              0);
  }

  // The glide runs per sample, so the block size leaves the sound alone.
  // The plug-in recomputes its glide step at each ProcessBlock call from the
  // point reached, which may move the last bits of the glide's values; the
  // output may then differ by rounding, far below anything audible (and
  // below the last bit of a 24-bit file).
  constexpr double GlideStepRounding = 1e-7;
  // The render with blocks of 64 serves as the reference for the two others. The largest single
  // difference is judged and not an average, so one displaced sample is enough to fail.
  for (const int block : {512, 1024}) {
    double worst = 0;
    for (size_t i = 0; i < rendered[64].size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(rendered[64][i] - rendered[block][i])));
    }
    EXPECT_LE(worst, GlideStepRounding) << "--block 64 against --block " << block;
  }
  // And the changes matter: without them the output is another one.
  EXPECT_NE(rendered[64], ProcessDirectly(input, Rate, {}, 64));
}

// The files have no extension, so the output's container can only come from the input. The same
// sound goes through five formats, and where no lossy coder is involved the samples are compared
// with the plug-in's own as well.
TEST_F(OrvaHostTest, KeepsTheInputsFormatAndChannels) {
  struct Case {
    const char* name;
    int format;
    int channels;
    double tolerance;  // against the plug-in's float output; < 0: lossy, not compared
  };
  // The tolerance is one step of the sample format, 1/32768 for 16 bits and 1/8388608 for 24, and
  // zero for float. The input is read back from its file before the direct run, so its own
  // rounding is on both sides and only the output's rounding is left to differ.
  const Case cases[] = {
      {"mono float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0.0},
      {"mono 16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0 / 32768},
      {"mono 16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 1.0 / 32768},
      {"stereo 24-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 1.0 / 8388608},
      {"stereo Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, -1.0},
  };
  constexpr int Rate = 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> stereo = TestSignals::Stereo(Rate, 3);
    WriteAudio(At("in"), c.format, c.channels, Rate, c.channels == 1 ? Left(stereo) : stereo);
    const HostRun run = Host({"render", At("in"), At("out"), "--frequency", "0.35"});
    ASSERT_EQ(run.status, 0) << run.err;

    const Audio in = ReadAudio(At("in"));
    const Audio out = ReadAudio(At("out"));
    EXPECT_EQ(out.format, in.format);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.Frames(), in.Frames());
    // For Ogg Vorbis the checks end with format, channels and length, since the coder changes the
    // samples.
    if (c.tolerance < 0) continue;
    // A mono file is filtered as both sides of a stereo one.
    const std::vector<float> processed = ProcessDirectly(
        c.channels == 1 ? BothSides(in.samples) : in.samples, Rate, {{0, "Frequency", 0.35}}, 512);
    const std::vector<float> expected = c.channels == 1 ? Left(processed) : processed;
    ASSERT_EQ(out.samples.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<double>(out.samples[i]) - expected[i]));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Builds one folder with every sort of awkward file and then runs a table of commands that must
// fail. Each must give its status, say the right words and leave the folder exactly as it was.
TEST_F(OrvaHostTest, RefusesBadInputClearlyAndWritesNothing) {
  StereoInput("in.wav", 44100, 4410);
  WriteAudio(At("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100,
             std::vector<float>(3 * 100, 0.0f));
  WriteText("words.wav", "RIFF? no, only words\n");
  WriteText("old.wav", "what was there before");
  WriteText("ro.wav", "a read-only file");
  // The mode is 0444. The rendered file may not replace it without --force, and the snapshot would
  // show a change of its contents as well as of its mode.
  fs::permissions(At("ro.wav"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_hard_link(At("in.wav"), At("hard.wav"));
  // A link's target is resolved from the folder the link lies in, so these short names point to
  // neighbours in the scratch folder. The second one has no neighbour of that name and is left
  // dangling on purpose.
  fs::create_symlink("in.wav", At("link.wav"));
  fs::create_symlink("nothing-there.wav", At("dangling.wav"));
  WriteText("moves.txt", "0 Frequency 0.4\n");
  CutShortWav(At("cut.wav"));
  fs::create_directory(At("folder"));
  WriteText("empty.wav", "");
  WriteWavHeader(At("rate-0.wav"), 0);
  // What a Windows DLL starts with, then anything.
  WriteText("ORVA Filter.dll", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\0'));
  const std::map<std::string, std::string> automation = {
      {"name.txt", "0 Frequency 0.5\n1 frequency 0.2\n"},
      {"value.txt", "1s Frequency 1.5\n"},
      {"time.txt", "soon Frequency 0.5\n"},
      {"frames.txt", "10.5f Frequency 0.5\n"},
      {"negative.txt", "-1 Frequency 0.5\n"},
      {"order.txt", "2s Frequency 0.2\n# then\n1s Frequency 0.3\n"},
      {"status.txt", "0 Status 1\n"},
      {"release.txt", "0 Reset 0\n"},
      {"switch.txt", "0 Extended 0.5\n"},
      {"short.txt", "0 Frequency\n"},
      {"one.txt", "Frequency\n"},
      {"misspelt.txt", "0 Frequncy 0.5\n"},
      {"reset.txt", "0 Rest 1\n"},
      {"two-ways.txt", "0 Frequency 0.4\n5:1 Frequency 0.2\n"},
      {"bars.txt", "1:1:0 Frequency 0.4\n2:3 Frequency 0.2\n"},
      {"bar-order.txt", "1:1:0 Frequency 0.4\n5:1 Frequency 0.2\n6:1:0 Frequency 0.3\n"},
  };
  for (const auto& [name, text] : automation) WriteText(name, text);
  // A shared library that is no plug-in: libsndfile itself.
  Dl_info where{};
  // dladdr tells which loaded library an address belongs to. That yields the path of a real shared
  // library on this machine that loads well but has no plug-in entry point, without a fixed system
  // path in the test.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&sf_open), &where), 0);
  const std::string notAPlugin = where.dli_fname;

  // `said` holds pieces of text that must each occur on standard error. They are pieces and not
  // the whole message, so the wording around them, and the scratch folder's changing name, do not
  // matter.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
    const char* path = nullptr;  // PATH for orva-host, when it matters
  };
  const std::string in = At("in.wav"), out = At("out.wav");
  // Puts the usual input and output in front of the options under test, so a case shows only what
  // makes it fail.
  const auto render = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"render", in, out};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto automated = [&](const std::string& file) {
    return render({"--automation", At(file)});
  };
  // The frame numbers in the bar-order case can be worked out. At 128 BPM bar 6 begins after 20
  // beats, 9.375 s, which at 44100 Hz is 413437.5 and rounds to 413438. The 5:1 before it was read
  // as 5 minutes 1 second, 301 s or frame 13274100, so the later line lies earlier in time.
  const Case cases[] = {
      {{"render", At("missing.wav"), out}, 1, {"cannot read", "missing.wav", "No such file"}},
      {{"render", At("words.wav"), out}, 1, {"words.wav is not an audio file libsndfile reads"}},
      {{"render", At("folder"), out}, 1, {"cannot read", "it is a directory"}},
      {{"render", At("three.wav"), out}, 1, {"three.wav has 3 channels", "mono and stereo"}},
      {render({"--automation", At("none.txt")}),
       1,
       {"cannot read the automation file", "none.txt"}},
      {automated("name.txt"),
       1,
       {"name.txt:2: no control named 'frequency'", "did you mean Frequency?"}},
      {automated("value.txt"), 1, {"value.txt:1: bad value '1.5' for Frequency", "from 0 to 1"}},
      {automated("time.txt"), 1, {"time.txt:1: bad time 'soon'"}},
      {automated("frames.txt"), 1, {"frames.txt:1: bad time '10.5f'"}},
      {automated("negative.txt"), 1, {"negative.txt:1: bad time '-1'"}},
      {automated("order.txt"),
       1,
       {"order.txt:3:", "comes before the change on line 1", "time order"}},
      {automated("status.txt"), 1, {"status.txt:1: Status is the effect's text display"}},
      {automated("release.txt"), 1, {"release.txt:1: bad value '0' for Reset", "a button takes 1"}},
      {automated("switch.txt"),
       1,
       {"switch.txt:1: bad value '0.5' for Extended", "0 (off) or 1 (on)"}},
      {automated("short.txt"), 1, {"short.txt:1: expected time control value", "found 2 fields"}},
      {automated("one.txt"), 1, {"one.txt:1: expected time control value", "found 1 field\n"}},
      {automated("misspelt.txt"),
       1,
       {"misspelt.txt:1: no control named 'Frequncy' (did you mean Frequency?)",
        "the controls are Frequency, Resonance, Extended, Reset"}},
      {automated("reset.txt"), 1, {"reset.txt:1: no control named 'Rest' (did you mean Reset?)"}},
      // A one-colon time that may be a bar and beat, refused when strict.
      {render({"--automation", At("two-ways.txt"), "--bpm", "120", "--strict"}),
       1,
       {"two-ways.txt:2: '5:1' with --bpm could be bar 5, beat 1 (5:1:0) or 5:01 (minutes and "
        "seconds): write the one meant; --strict refuses it"}},
      {render({"--automation", At("bar-order.txt"), "--bpm", "128"}),
       1,
       {"bar-order.txt:3: 6:1:0 (frame 413438) comes before the change on line 2 (frame "
        "13274100) (its '5:1' is minutes and seconds; bar and beat are written 5:1:0): lines must "
        "be in time order"}},
      {render({"--automation", At("bars.txt"), "--bpm", "128", "--strict"}),
       1,
       {"bars.txt:2: '2:3' in a file of bars and beats could be bar 2, beat 3 (2:3:0) or 2:03"}},
      {{"render", At("empty.wav"), out},
       1,
       {"cannot read", "empty.wav: the file is empty (0 bytes)"}},
      {{"render", At("rate-0.wav"), out},
       1,
       {"rate-0.wav: its header gives a sample rate of 0 Hz, which no audio has"}},
      {{"render", in, out, "--plugin", At("ORVA Filter.dll")},
       1,
       {"this is a Windows DLL; on Linux use liborva-filter.so"}},
      // An old file of the output's name stays as it was.
      {{"render", in, At("old.wav"), "--automation", At("value.txt")}, 1, {"bad value"}},
      {render({"--frequency", "2"}),
       2,
       {"--frequency: bad value '2' for Frequency", "Try 'orva-host render --help'."}},
      {render({"--resonance", "nan"}),
       2,
       {"--resonance: bad value 'nan' for Resonance", "Try 'orva-host render --help'."}},
      {render({"--block", "0"}), 2, {"--block takes a whole number from 1 to 1048576"}},
      {render({"--format", "mp4"}), 2, {"unknown format 'mp4'"}},
      {{"render", in, At("out"), "--format", "flac", "--subtype", "float"},
       1,
       {"libsndfile cannot write FLAC"}},
      {render({"--loud"}), 2, {"unknown option --loud", "Try 'orva-host render --help'."}},
      {{"render", in}, 2, {"render needs an input and an output file: render IN OUT"}},
      {{"render", in, out, "x"},
       2,
       {"render takes two files, IN and OUT, but was given 3:", "'x'"}},
      {{"render", "--extended", "1", in, out},
       2,
       {"--extended takes no value: it is a switch", "'1'"}},
      {{"render", in, out, "--extended=1"}, 2, {"--extended takes no value: it is a switch"}},
      {{"render", in, out, "--strict", "0"}, 2, {"--strict takes no value"}},
      {{"info", "extra"},
       2,
       {"info takes no file names or other arguments, but was given 1: 'extra'"}},
      {render({"--headroom", "-3"}), 2, {"--headroom takes a number from 0 to 100 dB, not '-3'"}},
      {render({"--dither", "rpdf"}), 2, {"--dither takes tpdf or none, not 'rpdf'"}},
      {render({"--dither", "tpdf", "--dither-seed", "-1"}),
       2,
       {"--dither-seed takes a whole number from 0 to 2147483647, not '-1'"}},
      // Never over the input, however it is named.
      {{"render", in, in},
       1,
       {"cannot write " + in + ": it is the input", "never writes over a file it reads"}},
      {{"render", in, "./in.wav"}, 1, {"cannot write ./in.wav: it is the input"}},
      {{"render", "in.wav", At("hard.wav")}, 1, {"hard.wav: it is the input, in.wav"}},
      {{"render", in, At("link.wav")}, 1, {"link.wav (a link to ", "it is the input"}},
      {{"render", in, At("moves.txt"), "--automation", "moves.txt"},
       1,
       {"it is the automation file, moves.txt"}},
      // Existing files: read-only ones, links to nothing, devices, '-'.
      {{"render", in, At("ro.wav")}, 1, {"ro.wav: it is read-only (mode 0444)", "add --force"}},
      {{"render", in, At("dangling.wav")},
       1,
       {"it is a symbolic link to ", "nothing-there.wav, which does not exist"}},
      {{"render", in, "/dev/null"}, 1, {"cannot write /dev/null: it is a character device"}},
      {{"render", in, "-"}, 2, {"'-' (standard output) cannot take audio"}},
      {{"render", "-", out}, 2, {"'-' (standard input) is not supported"}},
      {{"generate", "-"}, 2, {"'-' (standard output) cannot take audio"}},
      // The container from the name, and what contradicts it.
      {{"render", in, At("o.wav"), "--format", "flac"},
       2,
       {"--format flac contradicts the extension of", ".wav is WAV"}},
      {{"render", in, At("o.opus"), "--subtype", "vorbis"},
       2,
       {"--subtype vorbis contradicts the extension"}},
      {{"render", in, At("o.opus")}, 1, {"Opus holds only 8, 12, 16, 24 or 48 kHz", "44100 Hz"}},
      // A cut-short input, refused when strict.
      {{"render", At("cut.wav"), out, "--strict"},
       1,
       {"cut.wav is cut short: its header promises 30.000 s (1323000 frames) but it holds 0.570 s "
        "(25137 frames)",
        "--strict refuses it"}},
      {{"response", "--plot", "-"},
       2,
       {"--plot needs a file name", "'-' is standard output for --csv only"}},
      {{"response", "--plot", At("same"), "--csv", At("same")},
       2,
       {"--plot and --csv name the same file"}},
      {{"render", in, At("nowhere/out.wav")},
       1,
       {"cannot write " + At("nowhere/out.wav") + ": the folder " + At("nowhere") +
        " does not exist"}},
      {{"render", in, At("in.wav/out.wav")}, 1, {"in.wav is not a folder"}},
      {{"generate", At("nowhere/loop.wav")},
       1,
       {"the folder " + At("nowhere") + " does not exist"}},
      {{"render", in, At("folder")}, 1, {"cannot write", "folder: it is a directory"}},
      {{"render", in, out, "--plugin", At("missing.so")},
       1,
       {"cannot load the plug-in", "missing.so"}},
      {{"--plugin", notAPlugin, "render", in, out},
       1,
       {"is not a plug-in for the DJ host: it has no DllGetClassObject", "liborva-filter.so"}},
      {{"mix", in, out}, 2, {"unknown command 'mix'"}},
      {{}, 2, {"no command given"}},
      {{"response", "--plot", At("plot.png")},
       1,
       {"needs gnuplot", "apt-get install gnuplot-nox"},
       "/nonexistent"},
      {{"response", "--csv", At("r.csv"), "--frequency", "0.5,1.5"},
       2,
       {"--frequency: bad value '1.5'", "Try 'orva-host response --help'."}},
      {{"response", "--frequency", "0.5"},
       2,
       {"response needs --plot FILE.png, --csv FILE or both"}},
      {{"response", "--csv", At("r.csv"), "--at", "30000"}, 2, {"--at takes a number from"}},
      {{"info", "--block", "64"}, 2, {"info takes no --block"}},
  };

  // Taken once, before the first command. Since each case must leave the folder equal to this, the
  // cases do not influence one another and their order does not matter.
  const std::map<std::string, std::string> before = Files();
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("orva-host" + shown);
    const HostRun run = Host(c.args, c.path);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    for (const std::string& words : c.said) {
      EXPECT_NE(run.err.find(words), std::string::npos)
          << "missing: " << words << "\nin: " << run.err;
    }
    // Status 2 goes with two lines on standard error and status 1 with one. Counting the line ends
    // catches a message that is printed twice or followed by a second complaint.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1)
        << "one message: " << run.err;
    EXPECT_EQ(Files(), before) << "nothing written, nothing left behind";
  }
  struct stat null {};
  // One case names /dev/null as its output. A program that replaced the file by renaming another
  // over it would, given the rights, put a plain file in the device's place, and the folder's
  // snapshot would not show that.
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null is still the device";
}

// Asks for the response as a picture and as CSV in one run. The picture is checked only for the
// eight bytes a PNG begins with; the levels are checked in the CSV.
TEST_F(OrvaHostTest, MeasuresTheResponseOfTheDesigns) {
  struct Check {
    // Column 0 holds the frequency, so the first curve is 1 and this can index a row as it is.
    size_t curve;  // column of the CSV, after the frequency
    // Both ends belong to the span. With equal ends the check is about one frequency, which the
    // options must ask for with --at.
    double fromHz, toHz;
    double expectedDb, toleranceDb;
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> statuses;  // the legend and the CSV's header, one per curve
    std::vector<Check> checks;
  };
  // Q here is 0.5 + 0.5 + 0.7071, about 1.7071, and a cookbook low-pass has a gain of Q at its
  // cutoff. That makes about 4.65 dB.
  const double peak = 20 * std::log10(0.5 + 0.5 + 0.7071067811865476);  // Q at resonance 0.5
  // At resonance 0 the Q is 0.7071, and a gain of 0.7071 at each edge is -3.01 dB, which is where
  // the -3.0 comes from. The first case gives --frequency twice and gets two curves, in that
  // order.
  const Case cases[] = {
      {"centre and quarter, 44.1 kHz",
       {"--frequency", "0.5", "--frequency", "0.25", "--resonance", "0", "--rate", "44100", "--at",
        "20,200,5000,20000,3056.07"},
       {"knob 0.5, res 0: Range 20Hz - 20.0KHz", "knob 0.25, res 0: Range 20Hz - 3.1KHz"},
       {{1, 200, 5000, 0.0, 0.1},
        {1, 20, 20, -3.0, 0.2},
        {1, 20000, 20000, -3.0, 0.2},
        {2, 3056.07, 3056.07, -3.0, 0.2}}},
      {"extended range, 48 kHz",
       {"--frequency", "0.5", "--extended", "--rate", "48000", "--at", "4,22000"},
       {"knob 0.5, res 0: Range 4Hz - 22.0KHz"},
       {{1, 4, 4, -3.0, 0.2}, {1, 22000, 22000, -3.0, 0.2}, {1, 100, 5000, 0.0, 0.1}}},
      {"resonance peaks at the cutoff",
       {"--frequency", "0.25", "--resonance", "0.5", "--at", "3056.07"},
       {"knob 0.25, res 0.5: Range 20Hz - 3.1KHz"},
       {{1, 3056.07, 3056.07, peak, 0.05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"response", "--plot", At("response.png"), "--csv",
                                     At("response.csv")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Slurp(At("response.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");

    std::istringstream csv(Slurp(At("response.csv")));
    std::string header;
    std::getline(csv, header);
    std::string expectedHeader = "frequency_hz";
    // The labels contain a comma, as in "knob 0.5, res 0: ...", so they have to stand in quotes;
    // without them a reader of the CSV would count a column too many for each curve.
    for (const std::string& s : c.statuses) expectedHeader += ",\"" + s + "\"";
    EXPECT_EQ(header, expectedHeader);
    std::vector<std::vector<double>> rows;
    // Splitting at each comma is enough here because the rows below the header hold only numbers.
    // A row must have one value for each curve and the frequency in front.
    for (std::string line; std::getline(csv, line);) {
      std::vector<double> row;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
      ASSERT_EQ(row.size(), c.statuses.size() + 1) << line;
      rows.push_back(row);
    }
    for (const Check& k : c.checks) {
      int measured = 0;
      for (const std::vector<double>& row : rows) {
        // The slack of 1e-6 Hz lets a frequency match that was printed in decimal and read back.
        if (row[0] < k.fromHz - 1e-6 || row[0] > k.toHz + 1e-6) continue;
        ++measured;
        EXPECT_NEAR(row[k.curve], k.expectedDb, k.toleranceDb)
            << "curve " << k.curve << " at " << row[0] << " Hz";
      }
      // Makes sure the check compared something. A single frequency must be found at least once
      // and a span must hold 50 rows or more; otherwise a CSV without the rows in question would
      // pass.
      EXPECT_GE(measured, k.fromHz == k.toHz ? 1 : 50) << k.fromHz << " to " << k.toHz << " Hz";
    }
  }
}

// Each entry must appear somewhere in the output. With the line end included, an entry also fixes
// where its line stops, so a longer value does not slip through. For the two embedded files the
// byte counts in front are left open.
TEST_F(OrvaHostTest, InfoShowsWhatThePluginRegisters) {
  const HostRun run = Host({"info"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const char* lines[] = {
      "plug-in      " ORVA_PLUGIN_PATH "\n",
      "name         ORVA Filter\n",
      "author       ORVA\n",
      "description  Alternative Filter\n",
      "version      2.0\n",
      "  slider    0  Frequency   FREQ    0.5\n",
      "  slider    1  Resonance   Q       0\n",
      "  switch    2  Extended    EXT     0\n",
      "  button    3  Reset       RESET   0\n",
      "  text      4  Status      STAT    128 (buffer size in bytes)\n",
      "status       Range 20Hz - 20.0KHz\n",
      "bytes of XML, 202 x 145 pixels\n",
      "bytes of PNG, ",
  };
  for (const char* line : lines) {
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << run.out;
  }
}

// The two lengths lie on either side of the point from which a bar is shown. The rate of 8000 Hz
// keeps the files small, 48000 and 24000 frames, and "100%" is taken as the sign that there was a
// bar.
TEST_F(OrvaHostTest, ShowsProgressOnlyOnATerminalForLongFiles) {
  struct Case {
    int seconds;
    bool bar;
  };
  for (const Case c : {Case{6, true}, Case{3, false}}) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s");
    const std::string in = StereoInput("in.wav", 8000, 8000 * c.seconds);
    const std::string said = HostOnTerminal({"render", in, At("out.wav")});
    EXPECT_EQ(said.find("100%") != std::string::npos, c.bar) << said;
  }
}

// Each command has its own help; an unknown command is an error, asked for
// help or not.
TEST_F(OrvaHostTest, HelpFitsTheCommand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, notOut, err;
  };
  // The three spellings of the general help must name the same commands, so they share this list.
  const std::vector<std::string> commands = {"render IN OUT", "info", "response", "generate OUT",
                                             "COMMAND --help"};
  const Case cases[] = {
      {{"--help"}, 0, commands, {"Automation files"}, {}},
      {{"-h"}, 0, commands, {"Automation files"}, {}},
      {{"help"}, 0, commands, {"Automation files"}, {}},
      {{"render", "--help"},
       0,
       {"orva-host render IN OUT", "Automation files", "72000f",
        "Frequency, Resonance, Extended, Reset", "press and release", "--headroom DB", "--force",
        "--strict", "tags", "clipped"},
       {"--csv", "generate OUT"},
       {}},
      {{"help", "render"}, 0, {"orva-host render IN OUT", "Automation files"}, {"--csv"}, {}},
      {{"render", "in.wav", "out.wav", "--help"}, 0, {"orva-host render IN OUT"}, {}, {}},
      {{"response", "--help"},
       0,
       {"orva-host response", "--plot FILE.png", "--csv FILE", "standard output", "plain pass",
        "held"},
       {"Automation files", "--headroom"},
       {}},
      {{"info", "--help"}, 0, {"orva-host info", "controls"}, {"--plot", "Automation files"}, {}},
      {{"generate", "--help"},
       0,
       {"orva-host generate OUT", "--seconds"},
       {"Automation files"},
       {}},
      {{"foo", "--help"},
       2,
       {},
       {},
       {"unknown command 'foo'", "render, info, response and generate"}},
      {{"help", "foo"}, 2, {}, {}, {"unknown command 'foo'"}},
      {{"foo"}, 2, {}, {}, {"unknown command 'foo'", "Try 'orva-host --help'."}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("orva-host" + shown);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& words : c.out) {
      EXPECT_NE(run.out.find(words), std::string::npos) << "missing: " << words << "\nin:\n"
                                                        << run.out;
    }
    for (const std::string& words : c.notOut) {
      EXPECT_EQ(run.out.find(words), std::string::npos) << "not this command's: " << words;
    }
    for (const std::string& words : c.err) {
      EXPECT_NE(run.err.find(words), std::string::npos)
          << "missing: " << words << "\nin: " << run.err;
    }
    // Whatever the command, the text goes to one stream only: help to standard output with status
    // 0, errors to standard error with another status. Output that is piped on therefore does not
    // carry a message along.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

// Existing outputs: replaced whole with their mode kept, written through
// links to the file they name, and nothing left beside them.
TEST_F(OrvaHostTest, ReplacesExistingOutputsSafely) {
  // `output` is the name the program is given, `file` the place where the audio has to arrive.
  // They differ where the name is a link.
  struct Case {
    const char* name;
    std::string output;              // as given to orva-host
    std::string file;                // the file that gets the audio
    int mode;                        // its mode before (-1: there is none), and after
    std::vector<std::string> links;  // "LINK>TARGET" made first
    std::vector<std::string> options;
  };
  // The mask can only be read by setting another one, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // What a plainly created file gets under this mask: with 022 it is 0644. A new output is
  // expected to have this mode, so one created through a private temporary file has to be given
  // it.
  const int created = static_cast<int>(0666 & ~mask);
  const Case cases[] = {
      {"a new file", "out.wav", "out.wav", -1, {}, {}},
      {"an old file, mode kept", "out.wav", "out.wav", 0640, {}, {}},
      {"a read-only file with --force, mode kept", "out.wav", "out.wav", 0444, {}, {"--force"}},
      {"a link, written through",
       "link.wav",
       "sub/target.wav",
       0600,
       {"link.wav>sub/target.wav"},
       {}},
      {"a chain of links",
       "a.wav",
       "sub/target.wav",
       0644,
       {"a.wav>b.wav", "b.wav>sub/target.wav"},
       {}},
      {"a link by its full name", "", "sub/target.wav", 0644, {"full.wav>sub/target.wav"}, {}},
  };
  const std::string in = StereoInput("in.wav", 44100, 4410);
  fs::create_directory(At("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name stands for the link's absolute path, which is known only once the scratch
    // folder exists. The other names are relative and rely on orva-host running in that folder.
    const std::string output = c.output.empty() ? At("full.wav") : c.output;
    if (c.mode >= 0) {
      WriteText(c.file, "the old contents");
      fs::permissions(At(c.file), static_cast<fs::perms>(c.mode));
    }
    for (const std::string& link : c.links) {
      // The text is "LINK>TARGET", cut at the arrow: "a.wav>b.wav" makes a.wav point to b.wav. The
      // targets stay relative.
      const size_t arrow = link.find('>');
      fs::create_symlink(link.substr(arrow + 1), At(link.substr(0, arrow)));
    }
    // Taken after the old file and the links are in place, so the comparison below covers the
    // links too: each must still be a link with the same target.
    std::map<std::string, std::string> expected = Files();
    std::vector<std::string> args = {"render", in, output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;

    // The links are as they were; the file they name has the audio.
    std::map<std::string, std::string> after = Files();
    ASSERT_EQ(after.count(c.file), 1u);
    const Audio audio = ReadAudio(At(c.file));
    EXPECT_EQ(audio.Frames(), 4410);
    struct stat info {};
    // lstat looks at the entry itself. With stat, a link put in the file's place would pass for
    // the file it points to.
    ASSERT_EQ(lstat(At(c.file).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(static_cast<int>(info.st_mode & 07777), c.mode >= 0 ? c.mode : created);
    // The audio file is the one entry allowed to change, so it is taken out of both snapshots and
    // the remainder must match. A temporary file left beside it would show here.
    after.erase(c.file);
    expected.erase(c.file);
    EXPECT_EQ(after, expected) << "nothing else written, nothing left behind";

    // The next case uses some of the same names and must find them free.
    fs::remove(At(c.file));
    for (const std::string& link : c.links) fs::remove(At(link.substr(0, link.find('>'))));
  }
}

// An input shorter than its header promises: rendered as far as it goes
// with a warning, or refused with --strict. An MP3's length is promised
// only by its encoder's Xing or Info header (lame, ffmpeg, libsndfile); one
// without (sox, ffmpeg -write_xing 0, lame -t) is as long as its frames, its
// length from the file's size no promise, and it is cut short where its
// last frame breaks off.
TEST_F(OrvaHostTest, SaysWhenTheInputIsCutShort) {
  constexpr int64_t Source = 2 * 44100;  // the frames of every input before it was cut
  // What the output holds: 0 nothing written; Cut fewer than Source, as
  // the warning says; Padded at least Source (an MP3 without a header that
  // gives its encoder's delay and padding keeps them); else exactly that.
  constexpr int64_t Cut = -1, Padded = -2;
  // Beside real lengths, `frames` may hold 0, Cut or Padded, which the checks at the end of the
  // loop treat in ways of their own.
  struct Case {
    const char* name;
    const char* file;
    bool strict;
    int status;
    std::string said;  // on standard error
    int64_t frames;
  };
  // The whole files are rendered with --strict, so that a false alarm about a sound file would be
  // a refusal and not just a line of text. The 22.05 kHz file lasts as long as the others and so
  // has half the frames, 44100.
  const Case cases[] = {
      {"WAV cut short", "cut.wav", false, 0,
       "warning: cut.wav is cut short: its header promises 30.000 s (1323000 frames) but it holds "
       "0.570 s (25137 frames); rendered what there is",
       25137},
      {"WAV cut short, strict", "cut.wav", true, 1, "cut.wav is cut short", 0},
      {"AIFF cut short", "cut.aiff", false, 0,
       "warning: cut.aiff is cut short: its header promises 2.000 s (88200 frames) but it holds",
       Cut},
      {"FLAC cut short", "cut.flac", false, 0,
       "warning: cut.flac is cut short: its header promises 2.000 s (88200 frames) but it holds",
       Cut},
      {"FLAC cut short, strict", "cut.flac", true, 1, "cut.flac is cut short", 0},
      {"a whole WAV", "whole.wav", true, 0, "", Source},
      {"MP3 from lame", "lame.mp3", true, 0, "", Source},
      {"VBR MP3 from lame", "vbr.mp3", true, 0, "", Source},
      {"MP3 from ffmpeg", "ffmpeg.mp3", true, 0, "", Source},
      {"MP3 from ffmpeg at 22.05 kHz", "ffmpeg-22k.mp3", true, 0, "", Source / 2},
      {"MP3 from libsndfile", "sndfile.mp3", true, 0, "", Source},
      {"MP3 from sox, no Xing header", "sox.mp3", true, 0, "", Padded},
      {"MP3 from ffmpeg -write_xing 0", "no-xing.mp3", true, 0, "", Padded},
      {"MP3 from lame -t, ID3v1 and v2 tags", "tagged.mp3", true, 0, "", Padded},
      {"MP3 from lame -t, an ID3v1 tag only", "id3v1.mp3", true, 0, "", Padded},
      {"MP3 from sox cut short", "sox-cut.mp3", false, 0,
       "warning: sox-cut.mp3 is cut short: its last MPEG frame breaks off after ", Cut},
      {"MP3 from sox cut short, strict", "sox-cut.mp3", true, 1,
       "and no header gives its length; it holds ", 0},
      {"MP3 from lame cut short", "lame-cut.mp3", false, 0,
       "warning: lame-cut.mp3 is cut short: its header promises 2.000 s (88200 frames) but it "
       "holds",
       Cut},
      {"VBR MP3 cut short, strict", "vbr-cut.mp3", true, 1,
       "vbr-cut.mp3 is cut short: its header promises 2.000 s (88200 frames)", 0},
  };
  CutShortWav(At("cut.wav"));
  std::vector<float> stereo = TestSignals::Stereo(Source, 5);
  for (float& x : stereo) x *= 0.5f;  // far from clipping, which would be said too
  WriteAudio(At("cut.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, stereo);
  // Half of the bytes are gone while the header still speaks of 88200 frames. How many frames
  // survive depends on the format, which is why these cases expect Cut and not a number.
  CutFile(At("cut.aiff"), 0.5);
  WriteAudio(At("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, stereo);
  CutFile(At("cut.flac"), 0.5);
  WriteAudio(At("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, stereo);
  WriteAudio(At("sndfile.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, stereo);
  // The MP3s of Debian's encoders, made from the whole WAV.
  const std::string wav = At("whole.wav");
  // Each encoder writes its length information in its own way or, where told to, not at all. The
  // paths stand in single quotes because the commands run through a shell.
  const std::pair<const char*, std::string> encoders[] = {
      {"lame.mp3", "lame --quiet '" + wav + "' '" + At("lame.mp3") + "'"},
      {"vbr.mp3", "lame --quiet -V 2 '" + wav + "' '" + At("vbr.mp3") + "'"},
      {"ffmpeg.mp3", "ffmpeg -loglevel error -i '" + wav + "' '" + At("ffmpeg.mp3") + "'"},
      {"ffmpeg-22k.mp3",
       "ffmpeg -loglevel error -i '" + wav + "' -ar 22050 '" + At("ffmpeg-22k.mp3") + "'"},
      {"sox.mp3", "sox '" + wav + "' '" + At("sox.mp3") + "'"},
      {"tagged.mp3", "lame --quiet -t --tt Title --ta Artist --add-id3v2 '" + wav + "' '" +
                         At("tagged.mp3") + "'"},
      {"id3v1.mp3",
       "lame --quiet -t --tt Title --id3v1-only '" + wav + "' '" + At("id3v1.mp3") + "'"},
      {"no-xing.mp3", "ffmpeg -loglevel error -i '" + wav + "' -write_xing 0 -b:a 320k '" +
                          At("no-xing.mp3") + "'"},
  };
  for (const auto& [file, command] : encoders) {
    // Standard input comes from /dev/null, so that an encoder that reads it, as ffmpeg does for
    // its key commands, neither waits nor takes the test runner's input.
    ASSERT_EQ(std::system((command + " </dev/null").c_str()), 0)
        << command << " (lame, ffmpeg and sox come with tools/install-deps.sh --test)";
  }
  fs::copy_file(At("lame.mp3"), At("lame-cut.mp3"));
  CutFile(At("lame-cut.mp3"), 0.5);
  fs::copy_file(At("vbr.mp3"), At("vbr-cut.mp3"));
  CutFile(At("vbr-cut.mp3"), 0.5);
  // Into a frame (of 417 or 418 bytes), not between two as half of its
  // 78 frames would be.
  fs::copy_file(At("sox.mp3"), At("sox-cut.mp3"));
  CutFile(At("sox-cut.mp3"), 0.37);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, after the inputs are made. At the end only out.wav may have been
    // added, and once that is removed the folder must be as before.
    const std::map<std::string, std::string> before = Files();
    std::vector<std::string> args = {"render", c.file, "out.wav"};
    if (c.strict) args.emplace_back("--strict");
    const HostRun run = Host(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    if (c.frames == 0) {
      EXPECT_EQ(Files(), before) << "no output, the input untouched";
      continue;
    }
    const Audio out = ReadAudio(At("out.wav"));
    if (c.frames == Padded) {
      EXPECT_GE(out.Frames(), Source);
      // An MPEG-1 Layer III frame holds 1152 samples for each channel. The output may be longer
      // than the source by less than three of them, 3456 frames: enough for an encoder's delay and
      // padding, too little for an error in the length.
      EXPECT_LT(out.Frames(), Source + 3 * 1152) << "the delay and padding of a few frames";
    } else if (c.frames == Cut) {
      EXPECT_GT(out.Frames(), 0);
      EXPECT_LT(out.Frames(), Source);
      // The warning tells the length written.
      char held[64];
      // The number in the warning has to be the number of frames in the output, so it is built
      // from the output and searched for in the message. That ties what the user is told to what
      // was written.
      std::snprintf(held, sizeof held, "(%lld frames)", static_cast<long long>(out.Frames()));
      EXPECT_NE(run.err.find("it holds "), std::string::npos);
      EXPECT_NE(run.err.find(held), std::string::npos) << held << " in " << run.err;
    } else {
      EXPECT_EQ(out.Frames(), c.frames);
    }
    fs::remove(At("out.wav"));
    EXPECT_EQ(Files(), before) << "the output only, the input untouched";
  }
}

// The output's extension chooses its container (as sox does), keeping the
// input's kind of samples where the container holds them.
TEST_F(OrvaHostTest, TheOutputsNameChoosesItsContainer) {
  struct Case {
    int inFormat;
    int rate;
    std::string output;
    std::vector<std::string> options;
    int format;  // what the output is, as libsndfile reads it
  };
  // Where the container cannot hold the input's kind of sample, the table fixes what is used in
  // its place: float into FLAC, which holds integers only, becomes 24 bits, and so does a decoded
  // MP3 in a WAV. "O.AIFF" checks that capitals in the extension are accepted.
  const Case cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "o.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, "o.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "o.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "O.AIFF", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "o.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, "o.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       44100,
       "o.mp3",
       {},
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
       44100,
       "o.wav",
       {},
       SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "o.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       44100,
       "o.flac",
       {"--format", "flac"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       44100,
       "o.wav",
       {"--subtype", "pcm24"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      // No known extension: the input's container, or --format's.
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "o.bak", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "o", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       44100,
       "o",
       {"--format", "aiff"},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output << " from 0x" << std::hex << c.inFormat);
    // The input is called "in" without an extension, so its format has to be found from its
    // contents. Half a second of sound is enough to show the container.
    WriteAudio(At("in"), c.inFormat, 2, c.rate, TestSignals::Stereo(c.rate / 2, 4));
    std::vector<std::string> args = {"render", "in", c.output, "--frequency", "0.4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = ReadAudio(At(c.output));
    // The mask keeps the container and the kind of sample and drops the bits for byte order, which
    // are no part of what is tested.
    EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format)
        << std::hex << out.format;
    EXPECT_EQ(out.rate, c.rate);
    fs::remove(At(c.output));
  }
}

// ---------------------------------------------------------------------------
// Tags, written and read with TagLib

const std::string CoverArt =
    std::string("\x89PNG\r\n\x1a\n", 8) + "the bytes of the cover, kept as they are";

struct TagSet {
  // Keys as TagLib's property names, in UTF-8, each with its values in order, since a key may have
  // more than one.
  std::map<std::string, std::vector<std::string>> text;
  std::vector<std::pair<std::string, std::string>> pictures;  // MIME type, bytes
  size_t geob = 0;                                            // ID3v2 GEOB frames
};

// Makes a new frame on each call, because the tag it is added to takes it over and deletes it. One
// frame must not be given to two files.
TagLib::ID3v2::AttachedPictureFrame* Apic() {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType("image/png");
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setDescription("cover");
  frame->setPicture(
      TagLib::ByteVector(CoverArt.data(), static_cast<unsigned int>(CoverArt.size())));
  return frame;
}

// The same cover for the formats that keep pictures in FLAC's form, which Ogg Vorbis and Opus use
// as well. Whoever receives the object owns it, as with Apic.
TagLib::FLAC::Picture* FlacPicture() {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setMimeType("image/png");
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setDescription("cover");
  picture->setData(TagLib::ByteVector(CoverArt.data(), static_cast<unsigned int>(CoverArt.size())));
  return picture;
}

// The tags of a DJ's library: the usual ones, BPM and key, one of its own,
// and the cover. `geob` adds a GEOB frame (where DJ software keeps cue
// points) to an ID3v2 tag.
void PutTags(const std::string& path, const std::map<std::string, std::string>& text, bool geob) {
  TagLib::FileRef ref(path.c_str());
  ASSERT_FALSE(ref.isNull()) << path;
  TagLib::PropertyMap map;
  for (const auto& [key, value] : text) {
    // The encoding has to be named: TagLib takes a plain string for Latin-1 otherwise, and the
    // accented title would be stored as other characters.
    map.insert(TagLib::String(key, TagLib::String::UTF8),
               TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
  }
  TagLib::File* file = ref.file();
  TagLib::ID3v2::Tag* id3 = nullptr;
  // Text can be set in the same way for each format, but pictures cannot: FLAC and the Ogg formats
  // take a FLAC picture, while WAV, AIFF and MP3 take ID3v2 frames. The casts find out which kind
  // of file TagLib opened, and `id3` stays null for the first group.
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    f->addPicture(FlacPicture());
  } else if (auto* v = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    v->tag()->addPicture(FlacPicture());
  } else if (auto* o = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    o->tag()->addPicture(FlacPicture());
  } else if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    id3 = w->ID3v2Tag();
  } else if (auto* a = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    id3 = a->tag();
  } else if (auto* m = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // `true` has TagLib create the ID3v2 tag if the file has none, as a freshly encoded file may
    // not.
    id3 = m->ID3v2Tag(true);
  }
  if (id3 != nullptr) {
    id3->setProperties(map);
    id3->addFrame(Apic());
    if (geob) {
      auto* frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
      frame->setDescription("Serato Markers2");
      frame->setMimeType("application/octet-stream");
      // The ten characters stand in for the data of DJ software. The tests count such frames and
      // do not look at their contents.
      frame->setObject(TagLib::ByteVector("cue points", 10));
      id3->addFrame(frame);
    }
  } else {
    file->setProperties(map);
  }
  // The changes are only in memory up to here. TagLib writes them into the file on save, which may
  // also move the audio to make room.
  ASSERT_TRUE(file->save()) << path;
}

// The counterpart of PutTags: brings the various formats into one shape, so that the tags of an
// MP3 can be compared with those of a FLAC. A file TagLib cannot open gives an empty set, and the
// check for a missing key reports that.
TagSet GetTags(const std::string& path) {
  TagSet tags;
  TagLib::FileRef ref(path.c_str());
  if (ref.isNull()) return tags;
  TagLib::File* file = ref.file();
  for (const auto& [key, values] : file->properties()) {
    for (const TagLib::String& v : values) tags.text[key.to8Bit(true)].push_back(v.to8Bit(true));
  }
  const auto flac = [&](const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (const TagLib::FLAC::Picture* p : list) {
      // The bytes are copied with their length, as an image contains zero bytes. The copy is also
      // needed because the picture belongs to the file object, which ends with this function.
      tags.pictures.emplace_back(p->mimeType().to8Bit(),
                                 std::string(p->data().data(), p->data().size()));
    }
  };
  TagLib::ID3v2::Tag* id3 = nullptr;
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) flac(f->pictureList());
  if (auto* v = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) flac(v->tag()->pictureList());
  if (auto* o = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) flac(o->tag()->pictureList());
  if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) id3 = w->ID3v2Tag();
  if (auto* a = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) id3 = a->tag();
  if (auto* m = dynamic_cast<TagLib::MPEG::File*>(file)) id3 = m->ID3v2Tag();
  if (id3 != nullptr) {
    // In ID3v2 each picture is an APIC frame, and the map lists the frames by that name. GEOB
    // frames below are only counted.
    for (TagLib::ID3v2::Frame* frame : id3->frameListMap()["APIC"]) {
      const auto* art = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      tags.pictures.emplace_back(art->mimeType().to8Bit(),
                                 std::string(art->picture().data(), art->picture().size()));
    }
    tags.geob = id3->frameListMap()["GEOB"].size();
  }
  return tags;
}

// Renders a tagged file and an untagged twin with the same sound. The first shows that the tags
// arrive in the other format, the comparison of the two that carrying them does not alter a single
// sample.
TEST_F(OrvaHostTest, CarriesTheTracksTagsAndCoverArt) {
  // A title with letters outside ASCII checks the encoding, and the last key is not one of the
  // usual names, so it checks that unknown keys are kept and not just a fixed list.
  const std::map<std::string, std::string> library = {
      {"TITLE", "Ünïcødé Night (Extended Mix)"},
      {"ARTIST", "DJ Tester"},
      {"ALBUM", "Set One"},
      {"GENRE", "House"},
      {"COMMENT", "warm-up"},
      {"DATE", "2024"},
      {"TRACKNUMBER", "7"},
      {"BPM", "124"},
      {"INITIALKEY", "8A"},
      {"ORVA_MOOD", "deep"},
  };
  struct Case {
    const char* name;
    std::string input;
    int inFormat;
    int rate;
    std::string output;
    bool geob = false;      // the input's ID3v2 has a GEOB frame
    bool infoOnly = false;  // the input is a WAV with a RIFF INFO list only, made by libsndfile
    std::string note = {};  // on standard error, when the output cannot hold everything
    size_t geobOut = 0;
  };
  constexpr int Flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                Aiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                Opus = SF_FORMAT_OGG | SF_FORMAT_OPUS,
                Mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  const Case cases[] = {
      {"FLAC to FLAC", "in.flac", Flac, 44100, "out.flac"},
      {"FLAC to WAV", "in.flac", Flac, 44100, "out.wav"},
      {"FLAC to AIFF", "in.flac", Flac, 44100, "out.aiff"},
      {"FLAC to Ogg Vorbis", "in.flac", Flac, 44100, "out.ogg"},
      {"FLAC to MP3", "in.flac", Flac, 44100, "out.mp3"},
      {"FLAC to Opus", "in.flac", Flac, 48000, "out.opus"},
      {"WAV to FLAC", "in.wav", Wav, 44100, "out.flac"},
      {"AIFF to WAV", "in.aiff", Aiff, 44100, "out.wav"},
      {"Ogg Vorbis to FLAC", "in.ogg", Vorbis, 44100, "out.flac"},
      {"Opus to Ogg", "in.opus", Opus, 48000, "out.ogg"},
      {"MP3 with cue points to WAV", "in.mp3", Mp3, 44100, "out.wav", true, false, "", 1},
      {"MP3 with cue points to FLAC", "in.mp3", Mp3, 44100, "out.flac", true, false,
       "note: out.flac cannot hold these tags of in.mp3, so they were dropped: GEOB"},
      {"WAV with an INFO list", "in.wav", Wav, 44100, "out.flac", false, true},
      {"FLAC to CAF", "in.flac", Flac, 44100, "out.caf", false, false,
       "note: out.caf (CAF (Apple Core Audio File)) holds no tags, so those of in.flac were "
       "dropped: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> stereo = TestSignals::Stereo(c.rate / 2, 9);
    for (float& x : stereo) x *= 0.5f;  // far from clipping, which would be said too
    if (c.infoOnly) {
      // libsndfile's own strings end up in a RIFF INFO list, and PutTags is left out, so this
      // input has no ID3v2 tag. The title and artist must be found all the same.
      WriteAudio(At(c.input), c.inFormat, 2, c.rate, stereo,
                 {{SF_STR_TITLE, "Info Title"}, {SF_STR_ARTIST, "Info Artist"}});
    } else {
      WriteAudio(At(c.input), c.inFormat, 2, c.rate, stereo);
      PutTags(At(c.input), library, c.geob);
    }
    // The same audio without tags, rendered alike: the tags leave the samples alone.
    const std::string plainIn = "plain-in" + c.input.substr(c.input.find('.'));
    const std::string plainOut = "plain-out" + c.output.substr(c.output.find('.'));
    WriteAudio(At(plainIn), c.inFormat, 2, c.rate, stereo);
    // The number of tags is taken from the finished input and not from `library`, since a
    // container may bring keys of its own, and the summary has to name the number that was in the
    // file.
    const std::map<std::string, std::vector<std::string>> before = GetTags(At(c.input)).text;

    const HostRun run = Host({"render", c.input, c.output, "--frequency", "0.4"});
    ASSERT_EQ(run.status, 0) << run.err;
    const HostRun plain = Host({"render", plainIn, plainOut, "--frequency", "0.4"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    if (c.note.empty()) {
      EXPECT_EQ(run.err.find("orva-host"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }

    const TagSet out = GetTags(At(c.output));
    // CAF holds none of this, so the check is turned round: the note must name every key that was
    // lost and the picture too.
    if (c.output.ends_with(".caf")) {
      for (const auto& [key, value] : library)
        EXPECT_NE(run.err.find(key), std::string::npos) << key;
      EXPECT_NE(run.err.find("1 picture"), std::string::npos);
      EXPECT_NE(run.out.find("dBFS (sample peak), 0 samples clipped\n"), std::string::npos)
          << run.out;
    } else if (c.infoOnly) {
      EXPECT_EQ(out.text.at("TITLE"), std::vector<std::string>{"Info Title"});
      EXPECT_EQ(out.text.at("ARTIST"), std::vector<std::string>{"Info Artist"});
    } else {
      for (const auto& [key, value] : library) {
        ASSERT_EQ(out.text.count(key), 1u) << key << " is missing";
        EXPECT_EQ(out.text.at(key), std::vector<std::string>{value}) << key;
      }
      ASSERT_EQ(out.pictures.size(), 1u);
      EXPECT_EQ(out.pictures[0].first, "image/png");
      EXPECT_EQ(out.pictures[0].second, CoverArt);
      EXPECT_NE(run.out.find(std::to_string(before.size()) + " tags and 1 picture copied"),
                std::string::npos)
          << run.out;
    }
    EXPECT_EQ(out.geob, c.geobOut);

    const Audio tagged = ReadAudio(At(c.output));
    const Audio untagged = ReadAudio(At(plainOut));
    EXPECT_EQ(tagged.Frames(), untagged.Frames());
    // Compared as decoded, which also works for the lossy formats: the same sound through the same
    // encoder gives the same samples, so a difference could only come from the tags.
    EXPECT_EQ(tagged.samples, untagged.samples) << "the tags changed the audio";
    for (const std::string& name : {c.input, c.output, plainIn, plainOut}) fs::remove(At(name));
  }
}

// ---------------------------------------------------------------------------

// Every render says the output's peak and, in fixed point, how many samples
// were clipped; --headroom is a clean gain before the file is written.
TEST_F(OrvaHostTest, ReportsThePeakAndClipping) {
  struct Case {
    const char* name;
    int inFormat;
    float scale;  // of the test signal, which peaks near 0.8
    std::vector<std::string> options;
    bool clips;  // in 16-bit output
  };
  // Resonance 1 lifts the level around the edge well above the input's, which drives the loud
  // track over full scale.
  const std::vector<std::string> resonant = {"--frequency", "0.6", "--resonance", "1"};
  const Case cases[] = {
      {"a loud track, resonant, 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.25f, resonant, true},
      {"a quiet track", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1f, resonant, false},
      {"a loud track at the defaults", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.25f, {}, true},
      {"silence", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0f, {}, false},
  };
  constexpr int Rate = 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> stereo = TestSignals::Stereo(2 * Rate, 11);
    // The upper limit is the largest value 16 bits can hold, 32767/32768. +1.0 itself does not
    // exist there and would be changed when the input is written.
    for (float& x : stereo) x = std::clamp(x * c.scale, -1.0f, 32767.0f / 32768.0f);
    WriteAudio(At("in.wav"), c.inFormat, 2, Rate, stereo);
    std::vector<std::string> args = {"render", "in.wav", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;

    // The same samples from the plug-in driven directly.
    std::vector<Change> changes;
    // The options come in pairs of name and value, and each pair becomes a change at frame 0 for
    // the direct run.
    for (size_t i = 0; i + 1 < c.options.size(); i += 2) {
      changes.push_back({0, c.options[i] == "--frequency" ? "Frequency" : "Resonance",
                         std::stod(c.options[i + 1])});
    }
    const std::vector<float> direct =
        ProcessDirectly(ReadAudio(At("in.wav")).samples, Rate, changes, 512);
    double peak = 0;
    long long over = 0;
    for (const float x : direct) {
      peak = std::max(peak, std::fabs(static_cast<double>(x)));
      // A sample counts as clipped when it is beyond 1.0 either way. The number printed has to
      // match this count exactly and not roughly.
      over += std::fabs(x) > 1.0f ? 1 : 0;
    }
    const Summary summary = ParseSummary(run.out);
    ASSERT_TRUE(summary.found) << run.out;
    ASSERT_TRUE(summary.clipped) << run.out;
    EXPECT_EQ(*summary.clipped, over);
    EXPECT_EQ(over > 0, c.clips) << over;
    if (peak == 0) {
      EXPECT_NE(run.out.find("peak -inf dBFS (silence)"), std::string::npos) << run.out;
    } else {
      EXPECT_NEAR(summary.peakDb, 20 * std::log10(peak), 0.005);
    }
    if (!c.clips) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    // The warning names the headroom that avoids it, and that headroom does.
    const std::string lead =
        "warning: " + std::to_string(over) + " samples of out.wav were clipped at full scale";
    EXPECT_NE(run.err.find(lead), std::string::npos) << run.err;
    const size_t at = run.err.find("--headroom ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // Cuts out the number after the option's name: eleven characters are "--headroom " with its
    // space, and the number runs to the next space. It is kept as text, to be given back exactly
    // as the user would copy it.
    const std::string headroom = run.err.substr(at + 11, run.err.find(' ', at + 11) - at - 11);
    // The gain needed is the peak's height above full scale: a peak of 1.5 needs 3.52 dB. The
    // tolerance of 0.11 leaves room for a suggestion in tenths, rounded up. Whether it is enough
    // is shown by the second run, not here.
    EXPECT_NEAR(std::stod(headroom), 20 * std::log10(peak), 0.11);
    args.insert(args.end(), {"--headroom", headroom});
    const HostRun again = Host(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    // The count must be there and be 0. An absent count would not be equal to 0 and would fail.
    EXPECT_EQ(ParseSummary(again.out).clipped, 0) << again.out;
    EXPECT_LE(ParseSummary(again.out).peakDb, 0.0);
    // Floating-point output keeps the samples above full scale, and says so.
    std::vector<std::string> floating = {"render", "in.wav", "float.wav", "--subtype", "float"};
    floating.insert(floating.end(), c.options.begin(), c.options.end());
    const HostRun kept = Host(floating);
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_FALSE(ParseSummary(kept.out).clipped) << kept.out;
    EXPECT_NE(kept.err.find("note: float.wav peaks at "), std::string::npos) << kept.err;
    EXPECT_NE(kept.err.find("above full scale"), std::string::npos) << kept.err;
    const std::vector<float> written = ReadAudio(At("float.wav")).samples;
    // The float file must hold the values beyond 1.0 as they came from the plug-in, so the
    // comparison is with the unclipped samples of the direct run.
    EXPECT_EQ(written, direct) << "float output holds the plug-in's samples unclipped";
  }
}

// The samples of a file as libsndfile reads them into doubles: a PCM value
// divided by 2^(bits-1), exactly, at any bit depth up to 32.
std::vector<double> ReadDoubles(const std::string& path) {
  // A float has 24 significant bits and could not tell neighbouring 32-bit samples apart, so the
  // rounding tests read doubles. An unreadable file gives an empty list together with a failure.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_double(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

// Fixed-point output is the float render of the same track rounded to the
// nearest step (ties to even) and held at full scale; --dither tpdf adds
// triangular dither before the rounding, the same for the same seed.
TEST_F(OrvaHostTest, FixedPointOutputRoundsTheFloatRender) {
  constexpr int Rate = 44100;
  const std::vector<std::string> settings = {"--frequency", "0.3", "--resonance", "0.5"};
  std::vector<float> track = TestSignals::Stereo(Rate, 11);
  // Half the level leaves room for the resonance, so nothing is held at full scale and the errors
  // measured are those of the rounding alone.
  for (float& x : track) x *= 0.5f;
  WriteAudio(At("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, track);
  // Expects success and returns nothing; the results are read back from the files. Each render
  // uses the same settings and differs only in the sample format and the dither.
  const auto render = [&](const std::string& out, const std::string& subtype,
                          std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render", "in.wav", out, "--subtype", subtype, "--quiet"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = Host(args);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  render("float.wav", "float");
  const std::vector<double> reference = ReadDoubles(At("float.wav"));
  ASSERT_FALSE(reference.empty());

  struct Case {
    const char* out;
    const char* subtype;
    int bits;
  };
  const Case cases[] = {
      {"out16.wav", "pcm16", 16},  {"out24.wav", "pcm24", 24},  {"out32.wav", "pcm32", 32},
      {"out16.flac", "pcm16", 16}, {"out24.flac", "pcm24", 24}, {"out16.aiff", "pcm16", 16},
      {"out24.aiff", "pcm24", 24}, {"out16.caf", "pcm16", 16},  {"out24.caf", "pcm24", 24},
      {"out16.w64", "pcm16", 16},  {"out24.w64", "pcm24", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // The size of one step is 1 / 2^(bits - 1), so multiplying by this turns an error into steps:
    // for 16 bits it is 32768. The limits below can then be the same for each depth.
    const double scale = std::ldexp(1.0, c.bits - 1);
    // The error of each sample in steps, against the float render.
    double power = 0;  // the error's mean square, in steps squared
    // Gives the worst error and the mean through its parameters and the mean square through the
    // captured `power`. All three are replaced by each call, so the checks must come before the
    // next one.
    const auto errors = [&](const std::string& path, double& worst, double& mean) {
      const std::vector<double> written = ReadDoubles(At(path));
      ASSERT_EQ(written.size(), reference.size());
      worst = 0;
      double sum = 0, squares = 0;
      for (size_t i = 0; i < written.size(); ++i) {
        const double e = (written[i] - reference[i]) * scale;
        worst = std::max(worst, std::fabs(e));
        sum += e;
        squares += e * e;
      }
      mean = sum / static_cast<double>(written.size());
      power = squares / static_cast<double>(written.size());
    };
    render(c.out, c.subtype);
    double worst = 0, mean = 0;
    errors(c.out, worst, mean);
    EXPECT_LE(worst, 0.5) << "rounded to the nearest step";
    EXPECT_LT(std::fabs(mean), 0.01) << "no DC offset";
    // Rounding alone: an error spread evenly over half a step each way.
    if (c.bits < 32) {
      // The test leaves 32 bits out because a float from 2^-8 upwards has steps of 2^-31 or more,
      // which 32-bit output holds exactly. The error is then often zero and not spread evenly over
      // a step.
      EXPECT_NEAR(power, 1.0 / 12.0, 0.01);
    }
    std::printf("ok   %s rounded: worst %.3f LSB, mean %+.5f LSB, rms %.3f LSB\n", c.out, worst,
                mean, std::sqrt(power));

    // The prefix goes in front of the name, so the extension, and with it the container, stays the
    // same.
    const std::string dithered = std::string("dithered-") + c.out;
    render(dithered, c.subtype, {"--dither", "tpdf", "--dither-seed", "7"});
    errors(dithered, worst, mean);
    EXPECT_LE(worst, 1.5) << "dither of +-1 LSB peak, then rounding";
    EXPECT_LT(std::fabs(mean), 0.01);
    // Triangular dither of +-1 step (a variance of 1/6) then rounding (1/12)
    // leaves an error of 1/4 step squared whatever the signal.
    if (c.bits < 32) {
      EXPECT_NEAR(power, 0.25, 0.01);
    }
    EXPECT_NE(ReadDoubles(At(dithered)), ReadDoubles(At(c.out))) << "dither changes the samples";
    render("again-" + dithered, c.subtype, {"--dither", "tpdf", "--dither-seed", "7"});
    // The whole files are compared here, header and all, and not just the samples: a given seed
    // has to make the output repeatable to the byte.
    EXPECT_EQ(Slurp(At("again-" + dithered)), Slurp(At(dithered))) << "the same seed, same file";
    render("other-" + dithered, c.subtype, {"--dither", "tpdf", "--dither-seed", "8"});
    EXPECT_NE(ReadDoubles(At("other-" + dithered)), ReadDoubles(At(dithered)));
    std::printf("ok   %s dithered: worst %.3f LSB, mean %+.5f LSB, rms %.3f LSB\n", c.out, worst,
                mean, std::sqrt(power));
  }
}

// Silence through the filter: the recursion's tiny offset, far below one
// step, comes out as 0 in every fixed-point format, not as a 0/-1 pattern.
TEST_F(OrvaHostTest, SilenceThroughTheFilterStaysZero) {
  constexpr int Rate = 44100;
  WriteAudio(At("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Rate,
             std::vector<float>(2 * Rate, 0.0f));
  // In float the offset is there, far below half a 24-bit step.
  const HostRun floating = Host({"render", "silence.wav", "silence-float.wav", "--subtype", "float",
                                 "--frequency", "0.2", "--resonance", "1"});
  // The float render comes first, to show that there is something to round away. If the filter
  // gave pure zeros, the zeros expected of the fixed-point files would prove nothing.
  ASSERT_EQ(floating.status, 0) << floating.err;
  const std::vector<double> offset = ReadDoubles(At("silence-float.wav"));
  double largest = 0;
  for (const double x : offset) largest = std::max(largest, std::fabs(x));
  EXPECT_GT(largest, 0.0) << "the filter's offset on silence";
  // Half a 24-bit step is about 6.0e-8. A value below that rounds to 0 at 24 bits, and at 16 bits,
  // where a step is 256 times larger, all the more.
  EXPECT_LT(largest, 0.5 / 8388608.0);
  std::printf("ok   float render of silence: largest |sample| %.3g (%.1f dBFS)\n", largest,
              20 * std::log10(largest));
  for (const char* out : {"s16.wav", "s24.wav", "s16.flac", "s24.flac", "s16.aiff", "s24.aiff",
                          "s16.caf", "s24.caf", "s16.w64", "s24.w64"}) {
    SCOPED_TRACE(out);
    const std::string subtype =
        std::string(out).find("24") != std::string::npos ? "pcm24" : "pcm16";
    // One setting on each side of the knob's centre, so that the low-pass and the high-pass each
    // get to shape the silence.
    for (const char* frequency : {"0.2", "0.8"}) {
      const HostRun run = Host({"render", "silence.wav", out, "--subtype", subtype, "--quiet",
                                "--frequency", frequency, "--resonance", "1"});
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<double> written = ReadDoubles(At(out));
      // Makes sure that all the samples are there before their zeros are counted, since an empty
      // file has no non-zero sample either.
      ASSERT_EQ(written.size(), size_t{2} * Rate);
      const auto nonzero =
          std::count_if(written.begin(), written.end(), [](double x) { return x != 0.0; });
      EXPECT_EQ(nonzero, 0);
      std::printf("ok   %s at %s: %lld non-zero samples\n", out, frequency,
                  static_cast<long long>(nonzero));
    }
  }
}

// A value exactly halfway between two steps goes to the even one, and
// values beyond full scale are held there and counted. A float sample from
// 0.5 to 1 has steps of 2^-24, so half of those that are not whole 24-bit
// steps are ties: a loud track gives thousands of them.
TEST_F(OrvaHostTest, HalfStepsGoToEvenAndFullScaleHolds) {
  constexpr int Rate = 44100;
  std::vector<float> track = TestSignals::Stereo(Rate, 11);
  // The input itself stays within full scale, so whatever lies beyond it in the float render has
  // been raised there by the filter.
  for (float& x : track) x = std::clamp(x * 1.25f, -1.0f, 1.0f);
  WriteAudio(At("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, track);
  const HostRun floating = Host({"render", "loud.wav", "loud-float.wav", "--resonance", "0.5"});
  ASSERT_EQ(floating.status, 0) << floating.err;
  const std::vector<double> reference = ReadDoubles(At("loud-float.wav"));
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const std::string out = "loud" + std::to_string(bits) + ".wav";
    const HostRun run = Host({"render", "loud.wav", out, "--resonance", "0.5", "--subtype",
                              "pcm" + std::to_string(bits)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> written = ReadDoubles(At(out));
    ASSERT_EQ(written.size(), reference.size());
    const double scale = std::ldexp(1.0, bits - 1);
    long long ties = 0, up = 0, over = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      // Multiplying by a power of two is exact in a double, so `x` is the sample's true place
      // between two steps and the test for a half below can be an exact comparison.
      const double x = reference[i] * scale;
      const double step = written[i] * scale;
      // Counted from the float render, and only beyond 1.0. A sample of exactly 1.0 is held one
      // step lower in fixed point but is not part of the count.
      over += std::fabs(reference[i]) > 1.0 ? 1 : 0;
      if (x >= scale - 0.5 || x < -scale) {
        // The range is not symmetric: 16 bits go from -32768 to 32767. From 32767.5 upwards,
        // rounding would give 32768, which does not exist, so the highest step is expected there.
        EXPECT_EQ(step, x > 0 ? scale - 1 : -scale) << "held at full scale, sample " << i;
      } else if (x - std::floor(x) == 0.5) {
        ++ties;
        up += step > x ? 1 : 0;
        // An even step leaves no remainder when divided by 2: 2.5 must become 2 and 3.5 must
        // become 4. The next line checks that it is one of the two neighbours and not some other
        // even number.
        EXPECT_EQ(std::fmod(step, 2.0), 0.0) << x << " went to " << step << ", sample " << i;
        EXPECT_EQ(std::fabs(step - x), 0.5);
      } else {
        EXPECT_LT(std::fabs(step - x), 0.5) << x << " went to " << step << ", sample " << i;
      }
    }
    if (bits == 24) {
      // Asked only of 24 bits. At 16 bits a float lies exactly on a half far less often, so no
      // number is demanded there.
      EXPECT_GT(ties, 1000) << "the track gives enough half steps to test";
      // Rounding halves always upwards would make `up` equal to `ties`, always downwards 0.
      // Between a quarter and three quarters of the ties must go up.
      EXPECT_GT(up, ties / 4) << "ties go up and down, to whichever step is even";
      EXPECT_LT(up, ties - ties / 4);
    }
    EXPECT_GT(over, 0) << "the resonance takes the loud track above full scale";
    const Summary summary = ParseSummary(run.out);
    ASSERT_TRUE(summary.clipped) << run.out;
    EXPECT_EQ(*summary.clipped, over);
    std::printf(
        "ok   %d bit: %lld ties went to even (%lld up); %lld samples clipped, %lld counted\n", bits,
        ties, up, over, *summary.clipped);
  }
}

TEST_F(OrvaHostTest, HeadroomIsACleanGainAndNonNumbersBecomeSilence) {
  constexpr int Rate = 48000;
  std::vector<float> stereo = TestSignals::Stereo(Rate, 12);
  WriteAudio(At("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, stereo);
  // The unit may be written with the number. The summary has to repeat the gain, so that a quieter
  // file is explained.
  const HostRun run =
      Host({"render", "in.wav", "out.wav", "--frequency", "0.3", "--headroom", "6dB"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("after 6 dB of headroom"), std::string::npos) << run.out;
  const std::vector<float> direct = ProcessDirectly(stereo, Rate, {{0, "Frequency", 0.3}}, 512);
  const std::vector<float> written = ReadAudio(At("out.wav")).samples;
  ASSERT_EQ(written.size(), direct.size());
  const double gain = std::pow(10.0, -6.0 / 20.0);
  size_t differing = 0;
  for (size_t i = 0; i < direct.size(); ++i) {
    // The product is formed in double and rounded to float once, and the output has to match that
    // to the bit. Applying the gain before the filter, or rounding in between, would show up as
    // differing samples.
    differing += written[i] != static_cast<float>(static_cast<double>(direct[i]) * gain) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u) << "the plug-in's samples times the gain, nothing else";

  // A NaN in a float input: the plug-in's block after it plays again; what
  // is not a number in between is written as silence, and said.
  stereo[2 * 1000] = std::numeric_limits<float>::quiet_NaN();
  WriteAudio(At("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, stereo);
  const HostRun nan = Host({"render", "nan.wav", "out.wav"});
  ASSERT_EQ(nan.status, 0) << nan.err;
  EXPECT_NE(nan.err.find("were not numbers (NaN or infinite"), std::string::npos) << nan.err;
  // Only the absence of NaN and infinity is checked for this file. How many samples were silenced
  // is left to the message.
  const std::vector<float> cleaned = ReadAudio(At("out.wav")).samples;
  EXPECT_TRUE(
      std::all_of(cleaned.begin(), cleaned.end(), [](float x) { return std::isfinite(x); }));
}

// Records everything the bar writes on terminals from 12 to 80 columns, with names longer than the
// line. A bar wider than the terminal would wrap, and the carriage return would then go back to
// the start of the wrong line.
TEST_F(OrvaHostTest, ProgressBarFitsTheTerminal) {
  struct Case {
    unsigned short columns;
    std::string name;
    std::vector<std::string> options;
    bool bar;
  };
  const std::string longName = std::string(150, 'x') + ".wav";
  // The accented letters take two bytes each in UTF-8, so this name has more bytes than
  // characters. Cutting it by bytes could split a letter or make the line too short.
  const std::string wideName = "Ünïcødé " + std::string(60, 'y') + " Mïx.wav";
  const Case cases[] = {
      {80, longName, {}, true},           {80, "short.wav", {}, true}, {40, longName, {}, true},
      {24, longName, {}, true},           {12, longName, {}, true},    {80, wideName, {}, true},
      {80, longName, {"--quiet"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.columns << " columns, " << c.name.size() << " bytes of name");
    WriteAudio(At(c.name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000,
               TestSignals::Stereo(6 * 8000, 2));
    std::vector<std::string> args = {"render", At(c.name), At("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string said = HostOnTerminal(args, c.columns);
    EXPECT_EQ(said.find("100%") != std::string::npos, c.bar) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << "the bar stays on its line";
    // Every redraw: a carriage return, the line cleared, at most columns - 1
    // characters.
    std::string rest = said;
    // Takes out each "clear to the end of the line" sequence, three bytes long, because it
    // occupies no column. What is left is split at the carriage returns into one piece for each
    // redraw.
    for (size_t at = 0; (at = rest.find("\033[K")) != std::string::npos;) rest.erase(at, 3);
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line, '\r');) {
      const auto width = std::count_if(line.begin(), line.end(), [](char ch) {
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Leaving them
        // out counts characters: the two bytes of "Ü" count once.
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      });
      // Strictly fewer than the columns: a character in the last column can already push the
      // cursor to the next line on some terminals.
      EXPECT_LT(width, c.columns) << "'" << line << "'";
    }
    fs::remove(At(c.name));
  }
}

// ---------------------------------------------------------------------------
// The response command

// The CSV's header, read back: the first line split at commas outside quotes.
std::vector<std::string> CsvHeader(const std::string& csv) {
  // Starts with one empty field, since even a header without a comma has one. A comma opens the
  // next field and other characters go to the last one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  // A line end inside quotes belongs to the field, so only one outside them ends the header.
  for (size_t i = 0; i < csv.size() && (quoted || csv[i] != '\n'); ++i) {
    const char ch = csv[i];
    if (ch == '"') {
      // Two quotes in a row inside a quoted field stand for one. The second is skipped, otherwise
      // it would be taken for the end of the field.
      if (quoted && i + 1 < csv.size() && csv[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (ch == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// Each label has to show the knob, the resonance and the band as the effect displays it, and add a
// remark where an edge is not filtered as the band says at that rate.
TEST_F(OrvaHostTest, LabelsEachCurveByItsControlsAndHeldEdges) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> labels;
  };
  // The remarks follow from the rates. At 8000 Hz a lower edge of 20000 Hz is held at 0.499 * 8000
  // = 3992 Hz. At 44100 Hz the fade begins above 0.46 * 44100 = 20286 Hz, so 20000 Hz has no
  // remark while the extended range's 22000 Hz, still below half the rate, is fading.
  const Case cases[] = {
      {{"--frequency", "0.49,0.5,0.51"},
       {"knob 0.49, res 0: Range 20Hz - 18.9KHz", "knob 0.5, res 0: Range 20Hz - 20.0KHz",
        "knob 0.51, res 0: Range 20Hz - 20.0KHz"}},
      {{"--frequency", "0.25", "--resonance", "0.5"}, {"knob 0.25, res 0.5: Range 20Hz - 3.1KHz"}},
      {{"--rate", "8000", "--frequency", "0.25,0.5,1"},
       {"knob 0.25, res 0: Range 20Hz - 3.1KHz",
        "knob 0.5, res 0: Range 20Hz - 20.0KHz (top a plain pass)",
        "knob 1, res 0: Range 20.0KHz - 20.0KHz (bottom held at 3992Hz, top a plain pass)"}},
      {{"--rate", "44100", "--extended", "--frequency", "0.5"},
       {"knob 0.5, res 0: Range 4Hz - 22.0KHz (top fading into a plain pass)"}},
      {{"--rate", "44100", "--frequency", "0.5"}, {"knob 0.5, res 0: Range 20Hz - 20.0KHz"}},
      {{"--rate", "32000", "--frequency", "0.5"},
       {"knob 0.5, res 0: Range 20Hz - 20.0KHz (top a plain pass)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"response", "--csv", "-", "--points", "8"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> expected = {"frequency_hz"};
    expected.insert(expected.end(), c.labels.begin(), c.labels.end());
    EXPECT_EQ(CsvHeader(run.out), expected) << run.out;
    // With --points 8 and no --at there are exactly eight rows. Anything else printed to standard
    // output would disturb a program reading the CSV from a pipe.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << "the header and 8 rows";
    EXPECT_FALSE(fs::exists(At("-"))) << "'-' is standard output, not a file";
  }
}

// The measured curve is the cookbook designs' magnitude: the low-pass at
// the band's upper edge times the high-pass at its lower edge, both with the
// resonance's Q (the low-pass above 0.46 times the rate fading into a plain
// pass, a high-pass edge at or above half the rate held at 0.499 times it).
// Measured until the response has died away, it agrees within 0.01 dB
// wherever the design is above -80 dB, at every rate and setting.
TEST_F(OrvaHostTest, TheMeasuredResponseIsTheDesignsMagnitude) {
  struct Setting {
    const char* name;
    bool extended;
    double resonance;
    std::vector<double> knobs;
  };
  const Setting settings[] = {
      {"normal range, no resonance", false, 0.0, {0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0}},
      {"normal range, some resonance", false, 0.5, {0.2, 0.5, 0.8}},
      {"extended range, full resonance", true, 1.0, {0.0, 0.1, 0.5, 0.9, 1.0}},
  };
  constexpr double ToleranceDb = 0.01, FloorDb = -80.0;
  double worst = 0;
  std::string worstWhere;
  // The lowest rate puts many edges above half the rate, where the designs are held or become a
  // plain pass, and the highest leaves them all far below it.
  for (const int rate : {8000, 44100, 48000, 96000, 192000}) {
    for (const Setting& s : settings) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << s.name);
      std::string knobs;
      for (const double k : s.knobs)
        knobs += (knobs.empty() ? "" : ",") + testing::PrintToString(k);
      std::vector<std::string> args = {"response",
                                       "--csv",
                                       "-",
                                       "--rate",
                                       std::to_string(rate),
                                       "--resonance",
                                       testing::PrintToString(s.resonance),
                                       "--frequency",
                                       knobs,
                                       "--points",
                                       "80"};
      if (s.extended) args.emplace_back("--extended");
      const HostRun run = Host(args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "") << "every response settled";

      // Resonance is turned into Q by the effect's own function, and the designs below come from
      // the effect's own classes too. What this test judges is therefore the measuring, and
      // whether the built plug-in follows those designs.
      const double q = Dsp::QFromResonance(static_cast<float>(s.resonance));
      std::istringstream csv(run.out);
      std::string line;
      std::getline(csv, line);
      size_t compared = 0;
      while (std::getline(csv, line)) {
        std::istringstream fields(line);
        std::string field;
        // The first field is the frequency, and the curves follow in the order the knobs were
        // given, which is why the inner loop reads one field for each knob.
        std::getline(fields, field, ',');
        // The design is evaluated at the frequency as printed, so a rounding of the text can make
        // a small difference where the curve is steep.
        const double f = std::stod(field);
        for (const double knob : s.knobs) {
          ASSERT_TRUE(std::getline(fields, field, ','));
          const Orva::PassBand band =
              Orva::PassBandFor(static_cast<float>(knob), s.extended ? Orva::ExtendedFrequencyRange
                                                                     : Orva::NormalFrequencyRange);
          const double design =
              Dsp::RBJ::Design::LowPass::Biquad(rate, band.highEdgeHz, q).Magnitude(f, rate) *
              Dsp::RBJ::Design::HighPass::Biquad(rate, band.lowEdgeHz, q).Magnitude(f, rate);
          const double designDb = 20 * std::log10(design);
          // Written with a negation so that a design value that is not a number is skipped as
          // well. Below -80 dB the signal is so small that a difference in dB says little.
          if (!(designDb >= FloorDb)) continue;
          const double error = std::fabs(std::stod(field) - designDb);
          ++compared;
          if (error > worst) {
            worst = error;
            worstWhere = testing::PrintToString(rate) + " Hz, " + s.name + ", knob " +
                         testing::PrintToString(knob) + ", " + testing::PrintToString(f) +
                         " Hz at " + testing::PrintToString(designDb) + " dB";
          }
          EXPECT_LE(error, ToleranceDb) << "knob " << knob << " at " << f << " Hz: measured "
                                        << field << " dB, design " << designDb << " dB";
        }
      }
      // At least a third of the points must have been compared: for nine knobs and 80 points more
      // than 240 of 720. Without this, a curve lying below the floor throughout would pass
      // unexamined.
      EXPECT_GT(compared, 80 * s.knobs.size() / 3);
    }
  }
  std::printf("largest difference from the designs: %.2g dB (%s)\n", worst, worstWhere.c_str());
}

// ---------------------------------------------------------------------------
// Ramps and musical time

// "%.17g" gives back the same double when read.
std::string Exact(double value) {
  // Seventeen significant digits are enough to tell any two doubles apart. With sign, point and
  // exponent that makes at most 24 characters, so 40 are plenty.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The samples of a file, as bits (a WAV's PEAK chunk holds the time it was
// written, so whole files may differ).
std::vector<uint32_t> Bits(const std::string& path) {
  // As integers, 0.0 and -0.0 differ and a NaN equals itself, so comparing two such lists asks for
  // the same bits and not just equal numbers.
  const std::vector<float> samples = ReadAudio(path).samples;
  std::vector<uint32_t> bits(samples.size());
  std::memcpy(bits.data(), samples.data(), samples.size() * sizeof(float));
  return bits;
}

// Computes in the test what a ramp should do, writes each value out as an ordinary line, and
// expects both files to render to the same bits. The ramp's timing and its values are thereby
// checked against plain moves.
TEST_F(OrvaHostTest, ARampPlaysAsTheSameMovesWrittenAsLines) {
  constexpr int Rate = 48000;
  const std::string in = StereoInput("in.wav", Rate, Rate * 2);
  // A ramp from an earlier line, with another control's line inside it; a
  // ramp after a Reset starts from the knob's default (0.5 open).
  WriteText("ramps.txt",
            "0.1      Frequency  0.2\n"
            "0.2      Resonance  0.6\n"
            "0.4      Frequency  0.8   ramp   # 0.1 s to 0.4 s\n"
            "1.0      Reset      1\n"
            "1.5      Frequency  0.1   ramp\n"
            "1.5      Resonance  0.9   ramp\n");
  struct Ramp {
    // In frames at 48000 Hz: the first ramp runs from the line at 0.1 s, frame 4800, to 0.4 s,
    // frame 19200. The others start at the Reset at 1.0 s, which sets both controls back to their
    // defaults.
    int64_t from, to;
    std::string control;
    double start, end;
  };
  const std::vector<Ramp> ramps = {{4800, 19200, "Frequency", 0.2, 0.8},
                                   {48000, 72000, "Frequency", 0.5, 0.1},
                                   {48000, 72000, "Resonance", 0.0, 0.9}};
  struct Case {
    int block;
    const char* rampStep;  // nullptr: one value every block
    // The distance in frames between two values: 10 ms at 48000 Hz is 480 and 2.5 ms is 120.
    // Without a step, the values fall on the block grid.
    int64_t stride;
  };
  for (const Case& c : {Case{512, nullptr, 512}, Case{64, "10ms", 480}, Case{1024, "2.5", 120}}) {
    SCOPED_TRACE(testing::Message() << "--block " << c.block << " --ramp-step "
                                    << (c.rampStep != nullptr ? c.rampStep : "(none)"));
    // The same moves by hand: a value at every step inside each ramp, the
    // ramp's own value at its end, in time order.
    std::vector<std::pair<int64_t, std::string>> lines = {
        {4800, "Frequency 0.2"}, {9600, "Resonance 0.6"}, {48000, "Reset 1"}};
    for (const Ramp& r : ramps) {
      // With a step, the values are counted from the ramp's start: 4800 + 480 = 5280. Without one,
      // they lie on multiples of the block size, the first after the start: 4800 / 512 is 9, so
      // block 10 begins at 5120. The start itself gets no line in either case.
      int64_t f = c.rampStep != nullptr ? r.from + c.stride : (r.from / c.stride + 1) * c.stride;
      for (; f < r.to; f += c.stride) {
        // A straight line through both ends. At frame 5120 the first ramp has covered 320 of 14400
        // frames and stands at 0.2 + 0.6 * 320 / 14400, about 0.2133. The text must carry the
        // whole double, hence Exact.
        const double v = r.start + (r.end - r.start) * (static_cast<double>(f - r.from) /
                                                        static_cast<double>(r.to - r.from));
        lines.push_back({f, r.control + " " + Exact(v)});
      }
      // The end value is written as given and not computed, so the ramp arrives exactly, even if
      // the last step before it was a short one.
      lines.push_back({r.to, r.control + " " + Exact(r.end)});
    }
    // The sort must be stable: the two later ramps have values on the same frames, and those lines
    // have to keep the order in which the controls stand in `ramps`.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string byHand;
    for (const auto& [frame, text] : lines) byHand += std::to_string(frame) + "f " + text + "\n";
    WriteText("by-hand.txt", byHand);

    std::vector<std::string> args = {
        "render",        in,        At("ramped.wav"),       "--automation",
        At("ramps.txt"), "--block", std::to_string(c.block)};
    if (c.rampStep != nullptr) args.insert(args.end(), {"--ramp-step", c.rampStep});
    const HostRun ramped = Host(args);
    ASSERT_EQ(ramped.status, 0) << ramped.err;
    const HostRun handMade = Host({"render", in, At("by-hand.wav"), "--automation",
                                   At("by-hand.txt"), "--block", std::to_string(c.block)});
    ASSERT_EQ(handMade.status, 0) << handMade.err;
    // Compared inside EXPECT_TRUE, so a failure says only that they differ and does not print long
    // lists of numbers.
    EXPECT_TRUE(Bits(At("ramped.wav")) == Bits(At("by-hand.wav")));
    EXPECT_GT(lines.size(), 60u);  // it is a ramp, not a jump
  }
  // And a ramp is not the jump: the same lines without "ramp" sound otherwise.
  WriteText("jumps.txt", "0.1 Frequency 0.2\n0.4 Frequency 0.8\n");
  WriteText("ramp.txt", "0.1 Frequency 0.2\n0.4 Frequency 0.8 ramp\n");
  ASSERT_EQ(Host({"render", in, At("a.wav"), "--automation", At("jumps.txt")}).status, 0);
  ASSERT_EQ(Host({"render", in, At("b.wav"), "--automation", At("ramp.txt")}).status, 0);
  EXPECT_FALSE(Bits(At("a.wav")) == Bits(At("b.wav")));
}

// Renders each musical time, then the frame it should mean, then the frame after. The first two
// must be the same and the third must differ, so an error of a single frame is noticed.
TEST_F(OrvaHostTest, MusicalTimesLandOnTheFramesTheyName) {
  constexpr int Rate = 8000;
  const std::string in = StereoInput("in.wav", Rate, Rate * 40);
  struct Case {
    double bpm;
    int beatsPerBar;
    const char* time;
    // For 9:3:2 at 128 BPM, eight whole bars of four beats, two beats and two sixteenths make 34.5
    // beats, or 16.171875 s, which is frame 129375 at 8000 Hz. Bars and beats count from 1,
    // sixteenths from 0.
    double seconds;  // where it lies
  };
  const std::vector<Case> table = {
      {120, 4, "0:04.5", 4.5},
      {120, 4, "0:31.25", 31.25},
      {120, 4, "5:1:0", 8.0},  // four bars of four beats at 0.5 s
      {128, 4, "9:3:2", (8 * 4 + 2 + 0.5) * 60.0 / 128},
      {174, 4, "17:1:0", 64 * 60.0 / 174},
      {174, 4, "2:4:3", (4 + 3 + 0.75) * 60.0 / 174},
      {128, 3, "7:2:1", (6 * 3 + 1 + 0.25) * 60.0 / 128},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(testing::Message()
                 << c.time << " at " << c.bpm << " BPM, " << c.beatsPerBar << " beats to the bar");
    const int64_t frame = std::llround(c.seconds * Rate);
    // Each file of moves is named after its output, so the three renders of a case do not
    // overwrite each other's input.
    const auto render = [&](const std::string& moves, const std::string& out) {
      WriteText(out + ".txt", moves);
      const HostRun run = Host({"render", in, At(out), "--automation", At(out + ".txt"), "--bpm",
                                Exact(c.bpm), "--beats-per-bar", std::to_string(c.beatsPerBar)});
      EXPECT_EQ(run.status, 0) << run.err;
      return Bits(At(out));
    };
    const auto musical = render(std::string(c.time) + " Frequency 0.2\n", "musical.wav");
    EXPECT_TRUE(musical == render(std::to_string(frame) + "f Frequency 0.2\n", "frames.wav"));
    // Shows that the comparison is sharp enough. If moving the change by one frame made no
    // difference, the equality above would prove little.
    EXPECT_FALSE(musical == render(std::to_string(frame + 1) + "f Frequency 0.2\n", "later.wav"));
  }
}

// 3:1:0 is eight beats in. At the tag's 128 BPM that is 3.75 s, frame 30000; at 120 BPM it is 4 s.
// Each render is compared with a file that gives the time without reference to a tempo.
TEST_F(OrvaHostTest, BarsCountAtTheTracksBpmTagOrAtBpm) {
  constexpr int Rate = 8000;
  const std::string in = StereoInput("in.wav", Rate, Rate * 12);
  PutTags(in, {{"BPM", "128"}}, false);
  WriteText("bars.txt", "3:1:0 Frequency 0.2\n");
  WriteText("at-128.txt",
            std::to_string(std::llround(8 * 60.0 / 128 * Rate)) + "f Frequency 0.2\n");
  WriteText("at-120.txt", "4 Frequency 0.2\n");

  const HostRun tagged = Host({"render", in, At("tagged.wav"), "--automation", At("bars.txt")});
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_NE(tagged.out.find("bars at 128 BPM (the track's BPM tag), 4 beats to the bar"),
            std::string::npos)
      << tagged.out;
  ASSERT_EQ(Host({"render", in, At("frames.wav"), "--automation", At("at-128.txt")}).status, 0);
  EXPECT_TRUE(Bits(At("tagged.wav")) == Bits(At("frames.wav")));

  // The input still has its tag of 128, so this run also shows that the option goes before the
  // tag. The summary names where the tempo came from.
  const HostRun given =
      Host({"render", in, At("given.wav"), "--automation", At("bars.txt"), "--bpm", "120"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("bars at 120 BPM (--bpm)"), std::string::npos) << given.out;
  ASSERT_EQ(Host({"render", in, At("seconds.wav"), "--automation", At("at-120.txt")}).status, 0);
  EXPECT_TRUE(Bits(At("given.wav")) == Bits(At("seconds.wav")));
}

// Each case is one line that parses up to a point and then has no sensible meaning. The message
// must name the line and say what would have been accepted, and nothing may be written.
TEST_F(OrvaHostTest, RampsAndMusicalTimesRefuseWhatTheyCannotMean) {
  const std::string in = StereoInput("in.wav", 8000, 8000);
  PutTags(StereoInput("odd-tag.wav", 8000, 8000), {{"BPM", "fast"}}, false);
  struct Case {
    const char* moves;
    const char* input;
    std::vector<std::string> more;
    // An empty text marks a case that must succeed. It guards against a refusal that goes too far:
    // a short ramp with a value at each frame is allowed.
    const char* says;
  };
  const Case cases[] = {
      {"1 Extended 1 ramp\n", "in.wav", {}, "Extended cannot ramp: a switch is either off or on"},
      {"1 Reset 1 ramp\n", "in.wav", {}, "Reset cannot ramp: a button is pressed at one time"},
      {"1 Frequency 0.2 slowly\n", "in.wav", {}, "the fourth may only be 'ramp', not 'slowly'"},
      {"0 Frequency 0.5 the open centre\n", "in.wav", {}, "an explanation goes after a '#'"},
      {"3:1:0 Frequency 0.2\n", "in.wav", {}, "need a tempo: give --bpm N (in.wav has no BPM tag)"},
      {"3:1:0 Frequency 0.2\n",
       "odd-tag.wav",
       {},
       "the BPM tag of odd-tag.wav, 'fast', is not a tempo"},
      {"3:5:0 Frequency 0.2\n", "in.wav", {"--bpm", "120"}, "beats 1 to 4 (--beats-per-bar)"},
      {"3:1:4 Frequency 0.2\n", "in.wav", {"--bpm", "120"}, "sixteenths 0 to 3"},
      {"0:1:0 Frequency 0.2\n", "in.wav", {"--bpm", "120"}, "counted from 1:1:0 at the start"},
      {"1:60 Frequency 0.2\n", "in.wav", {}, "with 0 to 59.999 seconds"},
      {"1:02:03:04 Frequency 0.2\n", "in.wav", {}, "hours are not taken"},
      {"0.5 Frequency 0.2 ramp\n", "in.wav", {"--block", "1", "--ramp-step", "0.01"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    WriteText("moves.txt", c.moves);
    // Taken after moves.txt has been written for this case, since that file changes from one case
    // to the next.
    const auto before = Files();
    std::vector<std::string> args = {"render", c.input, "out.wav", "--automation", "moves.txt"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const HostRun run = Host(args);
    if (*c.says == '\0') {  // a short ramp at every frame is fine
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("moves.txt:1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Files(), before);
  }
  // The options that only mean something with a file of moves.
  for (const char* option : {"--bpm", "--beats-per-bar", "--ramp-step"}) {
    // Without --automation these options would do nothing, and that is treated as a mistake in the
    // command line, with status 2.
    const HostRun run = Host({"render", in, At("out.wav"), option, "30"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("none is given\nTry 'orva-host render --help'"), std::string::npos)
        << run.err;
  }
}

// ---------------------------------------------------------------------------
// What it renders all the same, and says

TEST_F(OrvaHostTest, NamesWhatItRendersAnyway) {
  // Complete files of 100 frames whose only oddity is the rate, one below the range of audio and
  // one above it. They can be rendered, so only --strict turns them down.
  WriteWavHeader(At("rate-1.wav"), 1);
  WriteWavHeader(At("rate-1g.wav"), 1000000000);
  WriteWavHeader(At("rate-48k.wav"), 48000);  // 100 frames, 2.083 ms
  // Four lines after the first come after the end, a ramp of many steps
  // among them; a ramp cut off at the end; times that read two ways.
  WriteText("past.txt",
            "0 Frequency 0.3\n1 Frequency 0.9 ramp\n2 Resonance 0.5\n3 Reset 1\n4 Frequency 0.2\n");
  WriteText("cut-ramp.txt", "0 Frequency 0.3\n0.01 Frequency 0.9 ramp\n");
  // One line at 0 takes effect and ten lie beyond the end of the 100 frames. The message is to
  // list eight line numbers and sum up the last two as "2 more".
  std::string many = "0 Frequency 0.3\n";
  for (int second = 1; second <= 10; ++second) many += std::to_string(second) + " Resonance 0.5\n";
  WriteText("many.txt", many);
  WriteText("two-ways.txt", "0 Frequency 0.3\n0:01 Frequency 0.4\n5:1 Frequency 0.2\n");
  WriteText("bars.txt", "1:1:0 Frequency 0.3\n2:3 Frequency 0.2\n");
  struct Case {
    std::vector<std::string> args;
    // Null for a case that must be refused. It decides the expected status as well as whether
    // there is a file to look at.
    const char* writes;             // the file it writes
    std::vector<std::string> says;  // on standard error, one line each
    int format;                     // the container written, 0 for none
  };
  const Case cases[] = {
      {{"render", "rate-1.wav", "out.wav"},
       "out.wav",
       {"warning: rate-1.wav's sample rate is 1 Hz, outside the 1 kHz to 768 kHz of audio; "
        "rendered at that rate all the same (--strict refuses it)"},
       SF_FORMAT_WAV},
      {{"render", "rate-1g.wav", "out.wav"},
       "out.wav",
       {"sample rate is 1000000000 Hz"},
       SF_FORMAT_WAV},
      {{"render", "rate-1.wav", "out.wav", "--strict"}, nullptr, {"--strict refuses it"}, 0},
      {{"render", "rate-1g.wav", "out.wav", "--strict"}, nullptr, {"--strict refuses it"}, 0},
      {{"render", "rate-48k.wav", "take.mix"},
       "take.mix",
       {"note: take.mix has no extension orva-host knows, so it is written as WAV (Microsoft) "
        "(the container of rate-48k.wav)"},
       SF_FORMAT_WAV},
      {{"render", "rate-48k.wav", "take", "--format", "flac"},
       "take",
       {"take has no extension orva-host knows, so it is written as FLAC"},
       SF_FORMAT_FLAC},
      // What the automation did not do: counted in lines, not in a ramp's steps.
      {{"render", "rate-48k.wav", "out.wav", "--automation", "past.txt"},
       "out.wav",
       {"note: 4 lines of past.txt (2, 3, 4 and 5) are at or after the end of rate-48k.wav "
        "(0.002 s) and had no effect\n"},
       SF_FORMAT_WAV},
      {{"render", "rate-48k.wav", "out.wav", "--automation", "many.txt"},
       "out.wav",
       {"note: 10 lines of many.txt (2, 3, 4, 5, 6, 7, 8, 9 and 2 more) are at or after the end"},
       SF_FORMAT_WAV},
      {{"render", "rate-48k.wav", "out.wav", "--automation", "cut-ramp.txt", "--ramp-step", "1"},
       "out.wav",
       {"note: the ramp on line 2 of cut-ramp.txt ends after the end of rate-48k.wav (0.002 s), "
        "short of its value\n"},
       SF_FORMAT_WAV},
      // A one-colon time that may be a bar and beat, where the file counts
      // in bars: how it was read, on its line.
      {{"render", "rate-48k.wav", "out.wav", "--automation", "two-ways.txt", "--bpm", "120"},
       "out.wav",
       {"note: two-ways.txt:3: '5:1' with --bpm could be bar 5, beat 1 (5:1:0) or 5:01 (minutes "
        "and seconds): it was read as 5:01, 301 s from the start; write 5:1:0 for the bar, 5:01 "
        "to keep it (--strict refuses it)\n",
        "note: 2 lines of two-ways.txt (2 and 3) are at or after the end"},
       SF_FORMAT_WAV},
      {{"render", "rate-48k.wav", "out.wav", "--automation", "bars.txt", "--bpm", "128"},
       "out.wav",
       {"note: bars.txt:2: '2:3' in a file of bars and beats could be bar 2, beat 3 (2:3:0) or "
        "2:03",
        "note: line 2 of bars.txt is at or after the end"},
       SF_FORMAT_WAV},
      // Without bars or --bpm, 5:1 is plainly minutes and seconds.
      {{"render", "rate-48k.wav", "out.wav", "--automation", "two-ways.txt", "--strict"},
       "out.wav",
       {"note: 2 lines of two-ways.txt (2 and 3) are at or after the end"},
       SF_FORMAT_WAV},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("orva-host" + shown);
    const auto before = Files();
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.status, c.writes != nullptr ? 0 : 1) << run.err;
    for (const std::string& words : c.says)
      EXPECT_NE(run.err.find(words), std::string::npos) << words << "\nin: " << run.err;
    // One line on standard error for each entry, no more. A note that was repeated for each step
    // of a ramp, or an unexpected further one, would raise the count.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'),
              static_cast<std::ptrdiff_t>(c.says.size()))
        << run.err;
    if (c.writes == nullptr) {
      EXPECT_EQ(Files(), before);
      continue;
    }
    const Audio out = ReadAudio(At(c.writes));
    EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, c.format);
    // A strange rate or a move beyond the end must not change the length: the input has 100 frames
    // and so has the output.
    EXPECT_EQ(out.Frames(), 100);
    fs::remove(At(c.writes));
    EXPECT_EQ(Files(), before) << "the output only";
  }
}

TEST_F(OrvaHostTest, VersionNamesTheToolAndThePlugin) {
  const HostRun run = Host({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "orva-host " ORVA_VERSION "\nplug-in ORVA Filter 2.0 (" ORVA_PLUGIN_PATH ")\n");
  const HostRun other = Host({"--version", "--plugin", At("missing.so")});
  EXPECT_EQ(other.status, 1);
  // The tool's own version is printed even if the plug-in cannot be loaded, and the failure is
  // told by the status and on standard error.
  EXPECT_EQ(other.out, "orva-host " ORVA_VERSION "\n");
  EXPECT_NE(other.err.find("cannot load the plug-in " + At("missing.so")), std::string::npos);
}

// Where every edge lies at or below 0.46 of the rate, the low-pass's fade
// into the pass near half the rate leaves every bit as it was: at 44.1 kHz
// in the normal range and at 48, 96 and 192 kHz in both, a track through a
// resonant sweep from closed to the centre and on to the top, a slam shut,
// Reset, and a ramp back up renders to the FNV-1a hash of its float samples
// that the build before the fade rendered (recorded here from that build's
// orva-host and plug-in).
TEST_F(OrvaHostTest, WhereEveryEdgeIsAtOrBelow046OfTheRateTheBitsAreAsBefore) {
  struct Case {
    int rate;
    bool extended;
    // The expected FNV-1a hash of the output's samples. It depends on the moves, the input's
    // signal and the rate, so a change to any of these needs new values.
    uint64_t hash;
  };
  const Case cases[] = {
      {44100, false, 0xbd79a55cc558016aull}, {48000, false, 0xd0b1ab06ab0efefbull},
      {48000, true, 0x100ea426b58ff886ull},  {96000, false, 0xb1d1ed0e61c58acaull},
      {96000, true, 0xf6e75118d22bf619ull},  {192000, false, 0xbf383486b81b4888ull},
      {192000, true, 0xe84eef7ddc165db6ull},
  };
  const std::string moves =
      "0      Resonance  1\n"
      "0      Frequency  0\n"
      "0.3    Frequency  0.5  ramp\n"
      "0.45   Frequency  1    ramp\n"
      "0.6    Frequency  0.03\n"
      "0.7    Reset      1\n"
      "0.75   Resonance  0.4\n"
      "0.8    Frequency  0.2\n"
      "0.95   Frequency  0.8  ramp\n";
  WriteText("moves.txt", moves);
  WriteText("moves-extended.txt", "0      Extended   1\n" + moves);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz" << (c.extended ? ", extended" : ""));
    const double top =
        c.extended ? Orva::ExtendedFrequencyRange.topHz : Orva::NormalFrequencyRange.topHz;
    // Holds the table to the test's own condition. At 44100 Hz the limit is 20286 Hz and the
    // normal range's 20000 Hz fits; at 48000 Hz it is 22080 Hz and the extended range's 22000 Hz
    // just fits. Extended at 44100 Hz would not, and is not in the table.
    ASSERT_LE(top, 0.46 * c.rate);
    const std::string in = StereoInput("in.wav", c.rate, c.rate);
    const HostRun run = Host({"render", in, At("out.wav"), "--automation",
                              At(c.extended ? "moves-extended.txt" : "moves.txt"), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> out = ReadAudio(At("out.wav")).samples;
    // Checked before hashing, so that a wrong length is reported as such and not as an unexplained
    // hash.
    ASSERT_EQ(out.size(), 2 * static_cast<size_t>(c.rate));
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const float sample : out) {
      uint32_t bits = 0;
      std::memcpy(&bits, &sample, sizeof bits);
      for (int byte = 0; byte < 4; ++byte) {
        // The bytes are taken from the lowest up by shifting, so the hash does not depend on the
        // machine's byte order. In FNV-1a each byte is combined by exclusive or first and the
        // multiplication follows; the other way round gives another hash.
        hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 0x100000001b3ull;
      }
    }
    EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash << "ull";
  }
}

// ---------------------------------------------------------------------------
// The documented figures about the sound

// The figures docs/sound.md's table "What the sound measures" states, each
// measured here as the table says, through orva-host and the built plug-in.
// A row whose first cell is a `key` holds one figure: the first number in
// its last cell, in dB, dBFS or ms. The measurement must round to it: it
// may differ by half a unit of its last digit (and 0.05 for the rounding of
// the inputs' own levels).
class SoundFigures : public OrvaHostTest {
 protected:
  // The left channel of `input` (interleaved stereo) rendered at `rate`
  // with `moves` as the automation file.
  std::vector<double> Render(const std::vector<float>& input, int rate, const std::string& moves,
                             std::vector<std::string> extra = {}) {
    // Float input and output, so no rounding to fixed point gets into the figures and peaks above
    // full scale are kept.
    WriteAudio(At("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, input);
    WriteText("moves.txt", moves);
    std::vector<std::string> args = {"render",       At("in.wav"),    At("out.wav"),
                                     "--automation", At("moves.txt"), "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = Host(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<float> out = ReadAudio(At("out.wav")).samples;
    std::vector<double> left(out.size() / 2);
    // One channel is enough, because Track puts the same signal on both.
    for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
    return left;
  }

  // The highest dB of orva-host's measured response for one knob, over 4000
  // log-spaced frequencies and `at`.
  double ResponsePeakDb(double knob, double resonance, int rate, const std::string& at = "20") {
    // A single knob gives a single curve. The extra frequencies make sure that the edge itself is
    // measured, where a narrow peak could otherwise fall between two points of the grid.
    const HostRun run = Host({"response", "--frequency", std::to_string(knob), "--resonance",
                              std::to_string(resonance), "--rate", std::to_string(rate), "--points",
                              "4000", "--at", at, "--csv", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the heading
    double peak = -1000.0;
    while (std::getline(lines, line)) {
      // With one curve, everything after the first comma is the level. The start value of -1000
      // lies far below any level a curve would show.
      peak = std::max(peak, std::stod(line.substr(line.find(',') + 1)));
    }
    return peak;
  }

  double ResponseDbAt(double knob, double resonance, int rate, double hz) {
    // Only the row at `hz` is wanted, so the grid is kept to two points and --at adds the
    // frequency.
    const HostRun run = Host({"response", "--frequency", std::to_string(knob), "--resonance",
                              std::to_string(resonance), "--rate", std::to_string(rate), "--points",
                              "2", "--at", std::to_string(hz), "--csv", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t comma = line.find(',');
      // The heading goes through this loop too: atof makes 0 of its text, which matches no
      // frequency asked for here. The tolerance of 0.001 Hz allows for the decimal printing.
      if (comma != std::string::npos && std::abs(std::atof(line.c_str()) - hz) < 1e-3) {
        return std::stod(line.substr(comma + 1));
      }
    }
    ADD_FAILURE() << "no row at " << hz << " Hz in\n" << run.out;
    return 0.0;
  }
};

// Both channels of a signal `seconds` long at `rate`, sample by sample.
template <class Signal>
std::vector<float> Track(int rate, double seconds, Signal signal) {
  std::vector<float> stereo(2 * static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < stereo.size() / 2; ++i) {
    // The signal is called with the time in seconds, counted from 0 in steps of 1 / rate, so the
    // same function can be used at any rate.
    stereo[2 * i] = stereo[2 * i + 1] = static_cast<float>(signal(static_cast<double>(i) / rate));
  }
  return stereo;
}

constexpr double TwoPi = 6.283185307179586;

// The bass line the moves play on: 45 and 65 Hz sines, each at -12 dBFS.
std::vector<float> BassLine(int rate, double seconds) {
  // Each sine has an amplitude of 0.25, which is -12.04 dBFS. Both tones lie far below 1 kHz, so
  // what PeakAbove1kHzDbfs finds after a move was made by the move.
  return Track(rate, seconds, [](double t) {
    return 0.25 * std::sin(TwoPi * 45 * t) + 0.25 * std::sin(TwoPi * 65 * t);
  });
}

// For amplitudes, hence the factor 20: 0.5 gives -6.02 dB and 1.0 gives 0. A level of 0 gives
// minus infinity.
double Db(double level) { return 20.0 * std::log10(level); }

double PeakDbfs(const std::vector<double>& x) {
  double peak = 0.0;
  for (const double v : x) peak = std::max(peak, std::fabs(v));
  return Db(peak);
}

// The peak, in dBFS, of what lies above 1 kHz in x from `from` s to `to` s:
// x through a fourth-order Butterworth high-pass at 1 kHz (two cookbook
// biquads, Q 0.5412 and 1.3066) run from the start.
double PeakAbove1kHzDbfs(const std::vector<double>& x, int rate, double from, double to) {
  // Both biquads work on this copy in place, the second on the output of the first. Two
  // second-order sections with these values of Q make up the fourth-order Butterworth response.
  std::vector<double> y = x;
  for (const double q : {0.5411961001461970, 1.3065629648763766}) {
    const double w = TwoPi * 1000.0 / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha, b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, a1 = -2 * c / a0,
                 a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      // For a high-pass the third coefficient equals the first, so b0 serves twice. The four
      // stored values are the last two inputs and outputs.
      const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      // The input has to be stored before `v` is overwritten with the output, and the older values
      // have to be moved along first.
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  const auto at = [&](double seconds) {
    // A time beyond the end is held at the end, so a span reaching past the signal is shortened
    // and does not read outside it. The filter has run from the first sample, so its own start
    // lies before the span.
    return y.begin() + static_cast<std::ptrdiff_t>(std::min(seconds * rate, double(y.size())));
  };
  return PeakDbfs(std::vector<double>(at(from), at(to)));
}

struct Figure {
  std::string key;
  double value;
  // How many digits follow the point in the document. It sets how closely the measurement must
  // agree: 1 for "12.5", 0 for "12".
  int decimals;
};

// The `key` rows of docs/sound.md's table.
std::vector<std::string> SoundTableRows() {
  std::ifstream table(ORVA_SOURCE_DIR "/docs/sound.md");
  EXPECT_TRUE(table.is_open()) << "no docs/sound.md";
  std::vector<std::string> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(table, line)) {
    // Any heading switches the state: on at the wanted one, off at the next. Rows of tables in
    // other sections are thereby left out.
    if (line.starts_with("#")) inTable = line == "## What the sound measures";
    if (inTable && line.starts_with("| `")) rows.push_back(line);
  }
  return rows;
}

// The table's keys and their figures.
std::vector<Figure> SoundTableFigures() {
  std::vector<Figure> figures;
  for (const std::string& line : SoundTableRows()) {
    // The row begins with a bar, a space and a backtick, so the key starts at index 3 and runs to
    // the next backtick.
    const size_t keyEnd = line.find('`', 3);
    // The row's closing bar is its last character. Searching backwards from the one before it
    // finds the bar that opens the last cell.
    const size_t lastCell = line.rfind('|', line.size() - 2);
    std::string cell = line.substr(lastCell + 1);
    // The first number, with a sign as + or the minus sign U+2212.
    const size_t digit = cell.find_first_of("0123456789");
    if (keyEnd == std::string::npos || digit == std::string::npos) continue;
    double sign = 1.0;
    // U+2212 is three bytes long in UTF-8, so the three bytes before the digit are compared. A
    // plus sign needs no treatment, as the sign is positive from the start.
    if (digit >= 3 && cell.compare(digit - 3, 3, "\xE2\x88\x92") == 0) sign = -1.0;
    if (digit >= 1 && cell[digit - 1] == '-') sign = -1.0;
    size_t end = digit;
    while (end < cell.size() &&
           (std::isdigit(static_cast<unsigned char>(cell[end])) || cell[end] == '.'))
      ++end;
    const std::string number = cell.substr(digit, end - digit);
    const size_t point = number.find('.');
    figures.push_back(
        {line.substr(3, keyEnd - 3), sign * std::stod(number),
         point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1)});
  }
  return figures;
}

// Goes through the table and the measurements in both directions: each row must have a measurement
// here and each measurement a row. Then the figures quoted in two other texts are looked up in the
// same table, so that a figure is maintained in one place.
TEST_F(SoundFigures, EveryFigureTheReadmeGivesIsWhatTheBuildMeasures) {
  // A closed resonant low-pass (knob 0.03, resonance 1) on the bass line,
  // slammed open at 1 s by `move` (none: standing still): the peak above 1
  // kHz in the second after.
  const auto burst = [&](int rate, const std::string& move, std::vector<std::string> extra = {}) {
    // The bass line lasts 2 s and the move comes at 1 s, so the level is taken from the second
    // half only. The start of the track and the setting of the knobs stay out of it.
    return PeakAbove1kHzDbfs(
        Render(BassLine(rate, 2), rate, "0 Resonance 1\n0 Frequency 0.03\n" + move, extra), rate, 1,
        2);
  };
  // A 1 kHz tone at -6 dBFS at resonance 1 with `moves`: the output after
  // the first second.
  const auto tone = [&](const std::string& moves) {
    const std::vector<double> y =
        Render(Track(44100, 2.5, [](double t) { return 0.5 * std::sin(TwoPi * 1000 * t); }), 44100,
               "0 Resonance 1\n" + moves);
    // Drops the first 44100 samples, one second, in which the filter settles. The moves of
    // interest come at 1 s, so index 0 of the result is the moment of the move.
    return std::vector<double>(y.begin() + 44100, y.end());
  };
  const std::string jumpShut = "0 Frequency 0.5\n1 Frequency 0\n";
  // `wave` (of the time in periods) through the open centre at resonance 0
  // at `rate`: the output's peak after the first second.
  const auto throughTheCentre = [&](int rate, double hz, double (*wave)(double)) {
    const std::vector<double> y =
        Render(Track(rate, 3, [&](double t) { return wave(hz * t - std::floor(hz * t)); }), rate,
               "0 Frequency 0.5\n");
    return PeakDbfs(std::vector<double>(y.begin() + rate, y.end()));
  };
  // A straight ramp from -1 to 1 each period, peaking at -0.3 dBFS; a
  // full-scale square.
  const auto saw = [](double phase) { return 0.9660508789898133 * (2 * phase - 1); };
  // Without captures, these two can be passed as plain function pointers, which is what
  // throughTheCentre takes. Their argument is the position within the period, from 0 up to 1.
  const auto square = [](double phase) { return phase < 0.5 ? 1.0 : -1.0; };
  const std::map<std::string, std::function<double()>> measures = {
      {"burst-44.1", [&] { return burst(44100, "1 Frequency 0.5\n"); }},
      {"burst-192", [&] { return burst(192000, "1 Frequency 0.5\n"); }},
      // The same as a 30 ms twist (a ramp sent every millisecond).
      {"burst-twist",
       [&] {
         return burst(44100, "1 Frequency 0.03\n1.03 Frequency 0.5 ramp\n", {"--ramp-step", "1"});
       }},
      {"burst-still", [&] { return burst(44100, ""); }},
      // Closed to knob 0 in one jump: the boom's peak, how long it stays
      // above -20 dBFS; the closed setting standing still.
      {"boom", [&] { return PeakDbfs(tone(jumpShut)); }},
      {"boom-length",
       [&] {
         const std::vector<double> y = tone(jumpShut);
         // Keeps the index of the last sample above 0.1, which is -20 dBFS. The loop runs to the
         // end because the tone crosses zero again and again, so the first sample below the limit
         // does not end the boom. An index of 4410 would be 100 ms.
         size_t last = 0;
         for (size_t i = 0; i < y.size(); ++i)
           if (std::fabs(y[i]) > 0.1) last = i;
         return 1000.0 * static_cast<double>(last) / 44100;
       }},
      {"boom-still", [&] { return PeakDbfs(tone("0 Frequency 0\n")); }},
      // The response's highest point: at the centre (each edge one stage's
      // peak), at the knob's ends (both stages' peaks at one edge).
      {"peak-centre", [&] { return ResponsePeakDb(0.5, 1, 44100, "20,20000"); }},
      {"peak-end-0", [&] { return ResponsePeakDb(0, 1, 44100, "20"); }},
      {"peak-end-1", [&] { return ResponsePeakDb(1, 1, 44100, "20000"); }},
      {"peak-0.99-192", [&] { return ResponsePeakDb(0.99, 1, 192000, "20000"); }},
      // The open centre at resonance 0: its edges.
      {"centre-20", [&] { return ResponseDbAt(0.5, 0, 44100, 20); }},
      {"centre-20k", [&] { return ResponseDbAt(0.5, 0, 44100, 20000); }},
      {"saw-44.1", [&] { return throughTheCentre(44100, 55, saw); }},
      {"saw-48", [&] { return throughTheCentre(48000, 55, saw); }},
      {"square-50", [&] { return throughTheCentre(44100, 50, square); }},
  };
  const std::vector<Figure> figures = SoundTableFigures();
  // Notes which keys the table has, for the check in the other direction further down.
  std::map<std::string, bool> stated;
  for (const Figure& f : figures) {
    stated[f.key] = true;
    const auto measure = measures.find(f.key);
    // A key without a measurement fails the test but does not end it, so one run reports on the
    // whole table.
    if (measure == measures.end()) {
      ADD_FAILURE() << "docs/sound.md states `" << f.key << "`, which nothing here measures";
      continue;
    }
    const double measured = measure->second();
    std::printf("    %-14s docs %+.*f, measured %+.3f\n", f.key.c_str(), f.decimals, f.value,
                measured);
    // Half a unit of the last digit, and 0.05 more: a figure with one decimal may be off by 0.1,
    // one without decimals by 0.55.
    EXPECT_NEAR(measured, f.value, 0.5 * std::pow(10.0, -f.decimals) + 0.05) << f.key;
  }
  for (const auto& [key, measure] : measures) {
    EXPECT_TRUE(stated.contains(key)) << "docs/sound.md's table has no `" << key << "` row";
  }
  // The page's and the package's texts quote only the table: each signed
  // figure in dB there is written in one of its rows.
  std::string rows;
  for (const std::string& row : SoundTableRows()) rows += row + "\n";
  for (const char* file : {"/web/index.html", "/packaging/deb/control"}) {
    const std::string text = Slurp(std::string(ORVA_SOURCE_DIR) + file);
    for (size_t at = text.find("dB"); at != std::string::npos; at = text.find("dB", at + 2)) {
      // Finds where the gap between number and unit begins. If "dB" follows a semicolon, the gap
      // is an HTML entity and starts at its '&'; otherwise it is a space. The digits are then read
      // backwards from there.
      size_t start = text.rfind(text[at - 1] == ';' ? '&' : ' ', at - 1);  // "&nbsp;" or " "
      size_t digits = start;
      while (digits > 0 && (std::isdigit(static_cast<unsigned char>(text[digits - 1])) ||
                            text[digits - 1] == '.'))
        --digits;
      const std::string number = text.substr(digits, start - digits);
      const bool minus = digits >= 3 && text.compare(digits - 3, 3, "\xE2\x88\x92") == 0;
      const bool plus = digits >= 1 && text[digits - 1] == '+';
      if (number.empty() || (!minus && !plus)) continue;  // "3 dB down": no figure of the table
      // Put together again with an ordinary space, as the table writes it, so "+5.3&nbsp;dB" on
      // the page is looked up as "+5.3 dB".
      const std::string figure = (minus ? "\xE2\x88\x92" : "+") + number + " dB";
      EXPECT_NE(rows.find(figure), std::string::npos)
          << file << " says " << figure << ", which docs/sound.md's table does not give";
    }
  }
}

}  // namespace
