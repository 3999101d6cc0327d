// SPDX-License-Identifier: MIT
#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "errors.h"

namespace OrvaHost {

namespace {

// The temporary files a signal handler must remove: plain arrays, because
// the handler may only make async-signal-safe calls (unlink).
constexpr int MaxPending = 8;
constexpr size_t MaxPathBytes = 4096;
// Paths are held as NUL-terminated text in static storage, so the handler can read them without
// allocating. An entry counts only while the matching g_pendingUsed flag is 1.
char g_pendingPaths[MaxPending][MaxPathBytes];
volatile std::sig_atomic_t g_pendingUsed[MaxPending];

// The signal being handled is blocked until this function returns, so the raise stays pending and
// then meets the default action. The process thus ends as killed by that signal, which a calling
// shell can see, and not with an ordinary exit code.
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

// Returns the slot taken, or -1 when the path does not fit or all eight slots are in use. With -1
// the file is still written and committed as usual, but a signal leaves its temporary file behind.
int Remember(const std::string& path) {
  if (path.size() >= MaxPathBytes) return -1;
  for (int i = 0; i < MaxPending; ++i) {
    if (g_pendingUsed[i] == 0) {
      // The path goes in before the flag is set, since the handler reads a path wherever the flag
      // is not 0.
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

// The mask can only be read by setting another, so it is changed to 0 and put straight back. With
// a umask of 022 the result is 0644.
mode_t CreationMode() {
  // What open(2) would give a new file: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// "music/" for "music/a.wav", "" for "a.wav".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device (a terminal or a device)";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link). Relative links are read from the link's own directory.
std::string FollowLinks(const std::string& path, bool& isLink) {
  std::string current = path;
  // The hop limit ends a loop of links, which gives an empty string that the callers must check
  // for.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    isLink = true;
    char buffer[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long name silently, so a full buffer counts as a
    // failure. The link itself is then returned, and ResolveOutput refuses it because it is not a
    // regular file.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return current;
    std::string next(buffer, static_cast<size_t>(length));
    // A link music/a.wav holding "b.wav" leads to music/b.wav, not to b.wav in the working
    // directory.
    if (next.front() != '/') next.insert(0, DirectoryOf(current));
    current = std::move(next);
  }
  errno = ELOOP;
  return {};
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Works on the text alone, so it also serves for files that do not exist yet: out.wav and
// ./out.wav come out equal. Links are not resolved here.
std::string Normal(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string OutputTarget::Shown() const {
  return isLink ? named + " (a link to " + target + ")" : named;
}

OutputTarget ResolveOutput(const std::string& path, bool force) {
  OutputTarget out;
  out.named = path;
  out.target = path;
  const auto fail = [&](const std::string& why) {
    throw ToolError("cannot write " + out.named + ": " + why);
  };
  if (path.empty()) fail("empty file name");
  if (path.back() == '/') fail("names a directory");

  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link {};
    // stat follows links and lstat does not, so a name that only lstat finds is a link whose end
    // is missing.
    if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      bool ignored = false;
      const std::string target = FollowLinks(path, ignored);
      fail("it is a symbolic link to " + (target.empty() ? std::string("nothing") : target) +
           ", which does not exist; orva-host writes through a link only to a file that is there");
    }
    // ENOTDIR goes on to the folder check for a clearer message: for a.txt/out.wav, where a.txt is
    // a file, that check says a.txt is not a folder.
    if (error != ENOENT && error != ENOTDIR) fail(std::strerror(error));
    // A new file: its folder must be there (the file itself is made later).
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat place {};
    if (stat(folder.c_str(), &place) != 0) {
      const int why = errno;
      if (why == ENOENT) fail("the folder " + folder + " does not exist");
      if (why == ENOTDIR) fail(folder + " is not a folder");
      fail("cannot reach the folder " + folder + ": " + std::strerror(why));
    }
    if (!S_ISDIR(place.st_mode)) fail(folder + " is not a folder");
    return out;
  }
  if (S_ISDIR(info.st_mode)) fail("it is a directory");
  if (!S_ISREG(info.st_mode)) {
    fail(std::string("it is ") + KindOf(info.st_mode) +
         ", not a file; orva-host writes audio to files only");
  }

  out.target = FollowLinks(path, out.isLink);
  if (out.target.empty()) fail(std::strerror(ELOOP));
  struct stat target {};
  // Following the links by hand must end at the very file stat reached, so device and inode are
  // compared before that path is trusted as the one to rename onto.
  if (lstat(out.target.c_str(), &target) != 0 || !S_ISREG(target.st_mode) ||
      target.st_dev != info.st_dev || target.st_ino != info.st_ino) {
    fail("cannot follow its symbolic link to the file it names");
  }
  out.exists = true;
  // Only the permission bits are kept; set-user-ID, set-group-ID and sticky bits are dropped.
  out.mode = info.st_mode & 0777;
  out.owner = info.st_uid;
  out.group = info.st_gid;
  out.device = info.st_dev;
  out.inode = info.st_ino;

  // Root may write anything, so the mode bits decide for everyone.
  const bool writable =
      geteuid() == 0 ? (info.st_mode & 0222) != 0 : access(out.target.c_str(), W_OK) == 0;
  if (!writable && !force) {
    throw ToolError("cannot write " + out.Shown() + ": it is read-only (mode " +
                    Octal(info.st_mode) + "), so it is not replaced; add --force to replace it");
  }
  return out;
}

void RefuseSameFile(const OutputTarget& output, const std::string& path, const std::string& what) {
  struct stat info {};
  if (!output.exists || path.empty() || stat(path.c_str(), &info) != 0) return;
  if (info.st_dev == output.device && info.st_ino == output.inode) {
    throw ToolError("cannot write " + output.Shown() + ": it is " + what + ", " + path +
                    " (the same file on disk); orva-host never writes over a file it reads, "
                    "so choose another name");
  }
}

bool SameOutput(const OutputTarget& a, const OutputTarget& b) {
  // Device and inode also match hard links with different names. If either file is still to be
  // made it has no inode, and the paths are compared instead.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return Normal(a.target) == Normal(b.target);
}

StagedFile::StagedFile(OutputTarget target) : target_(std::move(target)) {
  const std::string& path = target_.target;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  // The name shortened to stay within the 255 bytes a directory entry may
  // have, with the dot and the six random characters.
  const std::string name =
      (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 200);
  std::string pattern = directory + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');

  InstallHandlersOnce();
  // mkostemp fills in the six X characters in place, hence the writable buffer, and creates the
  // file readable and writable by its owner only. Commit sets the final mode.
  descriptor_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (descriptor_ < 0)
    throw ToolError("cannot write " + target_.named + ": " + std::strerror(errno));
  temporaryPath_ = buffer.data();
  slot_ = Remember(temporaryPath_);
}

StagedFile::~StagedFile() {
  if (!committed_) Discard();
}

// After a failed Commit this runs twice, there and again in the destructor. Resetting the
// descriptor and slot to -1 keeps the second run from closing a number or freeing a slot that
// something else has since taken.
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
    // A partial write just continues with the rest, but a result of 0 counts as an error, as the
    // loop might otherwise never end.
    if (written <= 0)
      throw ToolError("cannot write " + target_.named + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::Commit() {
  // The reason is already a string when Discard runs, so its system calls cannot change the errno
  // being reported.
  const auto fail = [this](const std::string& why) {
    Discard();
    throw ToolError("cannot write " + target_.named + ": " + why);
  };
  if (descriptor_ < 0) fail("already closed");
  if (target_.exists) {
    // The owner first: changing it may clear mode bits. Only root (or the
    // owner keeping its own group) may, and failing leaves the file ours.
    if (fchown(descriptor_, target_.owner, target_.group) != 0) {
      errno = 0;
    }
  }
  if (fchmod(descriptor_, target_.exists ? target_.mode : CreationMode()) != 0)
    fail(std::strerror(errno));
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // contents that never reached the disk. EINVAL means the file does not support syncing, and is
  // let through.
  if (fsync(descriptor_) != 0 && errno != EINVAL) fail(std::strerror(errno));
  const int closed = close(descriptor_);
  // Cleared before the result is checked, because fail calls Discard, which would otherwise close
  // the same number again.
  descriptor_ = -1;
  if (closed != 0) fail(std::strerror(errno));
  if (rename(temporaryPath_.c_str(), target_.target.c_str()) != 0) fail(std::strerror(errno));
  // From here the temporary name is gone, and the destructor must leave everything alone.
  committed_ = true;
  Forget(slot_);
  slot_ = -1;
}

}  // namespace OrvaHost
