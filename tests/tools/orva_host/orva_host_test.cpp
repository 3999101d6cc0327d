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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/host_interface.h"
#include "plugin/recording_host.h"
#include "support/signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The plug-in driven directly, as the DJ host drives it

struct Change {
  int64_t frame;
  std::string control;
  double value;
};

class DirectEffect {
 public:
  explicit DirectEffect(int32_t rate) {
    using Entry = HostStatus (*)(const Guid*, const Guid*, void**);
    static void* const library = dlopen(ORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    void* symbol = dlsym(library, "DllGetClassObject");
    Entry entry = nullptr;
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

  void Set(const std::string& name, double value) {
    for (const Registration& r : host_.registrations) {
      if (r.name != name) continue;
      if (r.kind == ParameterKind::Slider) {
        const auto v = static_cast<float>(value);
        std::memcpy(r.variable, &v, sizeof v);
        effect_->ParameterChanged(r.id);
      } else {
        // A switch takes the value; the button is pressed, then released.
        const std::vector<int32_t> writes = r.kind == ParameterKind::Button
                                                ? std::vector<int32_t>{1, 0}
                                                : std::vector<int32_t>{value != 0.0 ? 1 : 0};
        for (const int32_t v : writes) {
          std::memcpy(r.variable, &v, sizeof v);
          effect_->ParameterChanged(r.id);
        }
      }
      return;
    }
    throw std::runtime_error("no control " + name);
  }

  void Process(float* block, int32_t frames) { effect_->ProcessBlock(block, frames); }

 private:
  RecordingHost host_;
  IVdjPluginDsp8* effect_ = nullptr;
};

// Interleaved stereo through a fresh effect: each change is made between
// blocks at its frame, blocks of at most `block` frames in between.
std::vector<float> ProcessDirectly(std::vector<float> stereo, int32_t rate,
                                   const std::vector<Change>& changes, int32_t block) {
  DirectEffect effect(rate);
  const auto frames = static_cast<int64_t>(stereo.size() / 2);
  size_t next = 0;
  for (int64_t at = 0; at < frames;) {
    while (next < changes.size() && changes[next].frame == at) {
      effect.Set(changes[next].control, changes[next].value);
      ++next;
    }
    int64_t run = std::min<int64_t>(block, frames - at);
    if (next < changes.size()) run = std::min(run, changes[next].frame - at);
    effect.Process(stereo.data() + 2 * at, static_cast<int32_t>(run));
    at += run;
  }
  return stereo;
}

// ---------------------------------------------------------------------------
// Audio files

struct Audio {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved, info.channels wide
};

void WriteAudio(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

Audio ReadAudio(const std::string& path) {
  Audio audio;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.samples.resize(static_cast<size_t>(audio.info.frames * audio.info.channels));
  EXPECT_EQ(sf_readf_float(file, audio.samples.data(), audio.info.frames), audio.info.frames);
  sf_close(file);
  return audio;
}

std::vector<float> Left(const std::vector<float>& stereo) {
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  return left;
}

std::vector<float> BothSides(const std::vector<float>& mono) {
  std::vector<float> stereo(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  return stereo;
}

// ---------------------------------------------------------------------------
// The fixture: a scratch folder and orva-host run in it

struct HostRun {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class OrvaHostTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orva-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file of the scratch folder, where the inputs and outputs go.
  std::string At(const std::string& name) const { return (root_ / "work" / name).string(); }

  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(At(name), std::ios::binary) << text;
  }

  // orva-host with these arguments and the built plug-in, standard output
  // and error captured; `path` replaces PATH when given.
  HostRun Host(std::vector<std::string> args, const char* path = nullptr) const {
    args.insert(args.begin(), ORVA_HOST_PATH);
    const std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    HostRun run;
    Spawn(args, actions, path, run.status);
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  // orva-host with its standard error on a terminal; answers what it wrote
  // there.
  std::string HostOnTerminal(std::vector<std::string> args) const {
    args.insert(args.begin(), ORVA_HOST_PATH);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    // Read as it comes, so that a full terminal buffer never stalls it.
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the child has closed its side
      text.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
  }

  // Every file of the scratch folder, hidden ones too, with its contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "work")) {
      files[entry.path().lexically_relative(root_ / "work").string()] =
          entry.is_regular_file() ? Slurp(entry.path().string()) : "<directory>";
    }
    return files;
  }

  // A stereo 32-bit float WAV of noise and tones.
  std::string StereoInput(const std::string& name, int rate, int frames) const {
    WriteAudio(At(name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, TestSignals::Stereo(frames, 7));
    return At(name);
  }

 private:
  static void Spawn(std::vector<std::string>& args, const posix_spawn_file_actions_t& actions,
                    const char* path, int& status) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (path == nullptr || std::strncmp(*e, "PATH=", 5) != 0) environment.emplace_back(*e);
    }
    if (path != nullptr) environment.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "orva-host did not exit normally (signal "
                                << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << ")";
    status = WEXITSTATUS(raw);
  }

  fs::path root_;
};

// ---------------------------------------------------------------------------

TEST_F(OrvaHostTest, RenderGivesTheSamplesOfTheBinaryDrivenDirectly) {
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
    const std::string in = StereoInput("in.wav", c.rate, frames);
    std::vector<std::string> args = {"render", in, At("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");

    const Audio out = ReadAudio(At("out.wav"));
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.info.channels, 2);
    EXPECT_EQ(out.info.samplerate, c.rate);
    const std::vector<float> expected =
        ProcessDirectly(ReadAudio(in).samples, c.rate, c.starting, 512);
    ASSERT_EQ(out.samples.size(), expected.size());
    EXPECT_EQ(std::memcmp(out.samples.data(), expected.data(), expected.size() * sizeof(float)), 0)
        << "orva-host's samples differ from the plug-in's own";
  }
}

// The project's plain-C test host, which drives the binary by slot index
// only, filters the same samples to the same bits.
TEST_F(OrvaHostTest, RenderGivesTheSamplesOfTheCTestHost) {
  constexpr int Rate = 44100;
  const std::string in = StereoInput("in.wav", Rate, 3 * Rate);
  const HostRun run = Host({"render", in, At("out.wav"), "--frequency", "0.3"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<float> input = ReadAudio(in).samples;
  {
    std::ofstream raw(At("in.f32"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size() * sizeof(float)));
  }
  const std::string command = std::string("'") + ORVA_C_HOST_PATH + "' '" + ORVA_PLUGIN_PATH +
                              "' process 44100 '" + At("in.f32") + "' '" + At("c-host.f32") +
                              "' 0.3";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream raw(At("c-host.f32"), std::ios::binary);
  std::vector<float> expected(input.size());
  raw.read(reinterpret_cast<char*>(expected.data()),
           static_cast<std::streamsize>(expected.size() * sizeof(float)));
  ASSERT_EQ(raw.gcount(), static_cast<std::streamsize>(expected.size() * sizeof(float)));

  const std::vector<float> rendered = ReadAudio(At("out.wav")).samples;
  ASSERT_EQ(rendered.size(), expected.size());
  EXPECT_EQ(std::memcmp(rendered.data(), expected.data(), expected.size() * sizeof(float)), 0);
}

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
  const std::vector<Change> changes = {{2400, "Frequency", 0.2}, {3333, "Resonance", 0.7},
                                       {4800, "Extended", 1},    {7000, "Frequency", 0.85},
                                       {7000, "Frequency", 0.9}, {12000, "Reset", 1}};
  const std::vector<float> input = ReadAudio(in).samples;

  std::map<int, std::vector<float>> rendered;
  for (const int block : {64, 512, 1024}) {
    SCOPED_TRACE(testing::Message() << "--block " << block);
    const HostRun run = Host({"render", in, At("out.wav"), "--automation", At("moves.txt"),
                              "--block", std::to_string(block)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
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

TEST_F(OrvaHostTest, KeepsTheInputsFormatAndChannels) {
  struct Case {
    const char* name;
    int format;
    int channels;
    double tolerance;  // against the plug-in's float output; < 0: lossy, not compared
  };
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
    EXPECT_EQ(out.info.format, in.info.format);
    EXPECT_EQ(out.info.channels, c.channels);
    EXPECT_EQ(out.info.frames, in.info.frames);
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

TEST_F(OrvaHostTest, RefusesBadInputClearlyAndWritesNothing) {
  StereoInput("in.wav", 44100, 4410);
  WriteAudio(At("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100,
             std::vector<float>(3 * 100, 0.0f));
  WriteText("words.wav", "RIFF? no, only words\n");
  WriteText("old.wav", "what was there before");
  fs::create_directory(At("folder"));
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
  };
  for (const auto& [name, text] : automation) WriteText(name, text);
  // A shared library that is no plug-in: libsndfile itself.
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&sf_open), &where), 0);
  const std::string notAPlugin = where.dli_fname;

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
    const char* path = nullptr;  // PATH for orva-host, when it matters
  };
  const std::string in = At("in.wav"), out = At("out.wav");
  const auto render = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"render", in, out};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto automated = [&](const std::string& file) {
    return render({"--automation", At(file)});
  };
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
      {automated("short.txt"), 1, {"short.txt:1: expected three fields"}},
      // An old file of the output's name stays as it was.
      {{"render", in, At("old.wav"), "--automation", At("value.txt")}, 1, {"bad value"}},
      {render({"--frequency", "2"}), 2, {"--frequency: bad value '2' for Frequency"}},
      {render({"--resonance", "nan"}), 2, {"--resonance: bad value 'nan' for Resonance"}},
      {render({"--block", "0"}), 2, {"--block takes a whole number from 1 to 1048576"}},
      {render({"--format", "mp4"}), 2, {"unknown format 'mp4'"}},
      {render({"--format", "flac", "--subtype", "float"}), 1, {"libsndfile cannot write FLAC"}},
      {render({"--loud"}), 2, {"unknown option --loud", "orva-host --help"}},
      {{"render", in}, 2, {"render takes an input and an output file"}},
      {{"render", in, At("nowhere/out.wav")},
       1,
       {"cannot write", "nowhere/out.wav", "No such file"}},
      {{"render", in, At("folder")}, 1, {"cannot write", "folder: it is a directory"}},
      {{"render", in, out, "--plugin", At("missing.so")},
       1,
       {"cannot load the plug-in", "missing.so"}},
      {{"--plugin", notAPlugin, "render", in, out},
       1,
       {"is not a plug-in: it has no DllGetClassObject"}},
      {{"mix", in, out}, 2, {"unknown command 'mix'"}},
      {{}, 2, {"no command given"}},
      {{"response", "--plot", At("plot.png")},
       1,
       {"needs gnuplot", "apt-get install gnuplot-nox"},
       "/nonexistent"},
      {{"response", "--csv", At("r.csv"), "--frequency", "0.5,1.5"},
       2,
       {"--frequency: bad value '1.5'"}},
      {{"response", "--frequency", "0.5"},
       2,
       {"response needs --plot FILE.png, --csv FILE or both"}},
      {{"response", "--csv", At("r.csv"), "--at", "30000"}, 2, {"--at takes a number from"}},
      {{"info", "--block", "64"}, 2, {"info takes no --block"}},
  };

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
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1)
        << "one message: " << run.err;
    EXPECT_EQ(Files(), before) << "nothing written, nothing left behind";
  }
}

TEST_F(OrvaHostTest, MeasuresTheResponseOfTheDesigns) {
  struct Check {
    size_t curve;  // column of the CSV, after the frequency
    double fromHz, toHz;
    double expectedDb, toleranceDb;
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> statuses;  // the legend, one per curve
    std::vector<Check> checks;
  };
  const double peak = 20 * std::log10(0.5 + 0.5 + 0.7071067811865476);  // Q at resonance 0.5
  const Case cases[] = {
      {"centre and quarter, 44.1 kHz",
       {"--frequency", "0.5", "--frequency", "0.25", "--resonance", "0", "--rate", "44100", "--at",
        "20,200,5000,20000,3056.07"},
       {"Range 20Hz - 20.0KHz", "Range 20Hz - 3.1KHz"},
       {{1, 200, 5000, 0.0, 0.1},
        {1, 20, 20, -3.0, 0.2},
        {1, 20000, 20000, -3.0, 0.2},
        {2, 3056.07, 3056.07, -3.0, 0.2}}},
      {"extended range, 48 kHz",
       {"--frequency", "0.5", "--extended", "--rate", "48000", "--at", "4,22000"},
       {"Range 4Hz - 22.0KHz"},
       {{1, 4, 4, -3.0, 0.2}, {1, 22000, 22000, -3.0, 0.2}, {1, 100, 5000, 0.0, 0.1}}},
      {"resonance peaks at the cutoff",
       {"--frequency", "0.25", "--resonance", "0.5", "--at", "3056.07"},
       {"Range 20Hz - 3.1KHz"},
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
    for (const std::string& s : c.statuses) expectedHeader += "," + s;
    EXPECT_EQ(header, expectedHeader);
    std::vector<std::vector<double>> rows;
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
        if (row[0] < k.fromHz - 1e-6 || row[0] > k.toHz + 1e-6) continue;
        ++measured;
        EXPECT_NEAR(row[k.curve], k.expectedDb, k.toleranceDb)
            << "curve " << k.curve << " at " << row[0] << " Hz";
      }
      EXPECT_GE(measured, k.fromHz == k.toHz ? 1 : 50) << k.fromHz << " to " << k.toHz << " Hz";
    }
  }
}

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

TEST_F(OrvaHostTest, HelpDescribesTheAutomationFormat) {
  const HostRun run = Host({"--help"});
  ASSERT_EQ(run.status, 0);
  for (const char* words : {"render IN OUT", "info", "response", "Automation files", "72000f",
                            "Frequency, Resonance, Extended, Reset", "press and release"}) {
    EXPECT_NE(run.out.find(words), std::string::npos) << words;
  }
}

}  // namespace
