#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "errors.h"

namespace OrvaHost {

namespace {

// The temporary files a signal handler must remove: plain arrays, because
// the handler may only make async-signal-safe calls (unlink).
constexpr int MaxPending = 8;
constexpr size_t MaxPathBytes = 4096;
char g_pendingPaths[MaxPending][MaxPathBytes];
volatile std::sig_atomic_t g_pendingUsed[MaxPending];

extern "C" void RemovePendingAndDie(int signalNumber) {
  for (int i = 0; i < MaxPending; ++i) {
    if (g_pendingUsed[i] != 0) unlink(g_pendingPaths[i]);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

int Remember(const std::string& path) {
  if (path.size() >= MaxPathBytes) return -1;
  for (int i = 0; i < MaxPending; ++i) {
    if (g_pendingUsed[i] == 0) {
      std::memcpy(g_pendingPaths[i], path.c_str(), path.size() + 1);
      g_pendingUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) g_pendingUsed[slot] = 0;
}

mode_t CreationMode() {
  // What open(2) would give a new file: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

StagedFile::StagedFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
  const auto fail = [this](const std::string& why) {
    throw ToolError("cannot write " + finalPath_ + ": " + why);
  };
  if (finalPath_.empty()) fail("empty file name");
  if (finalPath_.back() == '/') fail("names a directory");
  struct stat info {};
  if (stat(finalPath_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail("it is a directory");

  const size_t slash = finalPath_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : finalPath_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
  std::string pattern = directory + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');

  InstallHandlersOnce();
  descriptor_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (descriptor_ < 0) fail(std::strerror(errno));
  temporaryPath_ = buffer.data();
  slot_ = Remember(temporaryPath_);
  fchmod(descriptor_, CreationMode());
}

StagedFile::~StagedFile() {
  if (!committed_) Discard();
}

void StagedFile::Discard() noexcept {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
  Forget(slot_);
  slot_ = -1;
}

void StagedFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw ToolError("cannot write " + finalPath_ + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::Commit() {
  const auto fail = [this](const std::string& why) {
    Discard();
    throw ToolError("cannot write " + finalPath_ + ": " + why);
  };
  if (descriptor_ < 0) fail("already closed");
  if (fsync(descriptor_) != 0 && errno != EINVAL) fail(std::strerror(errno));
  const int closed = close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) fail(std::strerror(errno));
  if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) fail(std::strerror(errno));
  committed_ = true;
  Forget(slot_);
  slot_ = -1;
}

}  // namespace OrvaHost
