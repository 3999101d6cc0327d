// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all, and never in the wrong place.
//
// ResolveOutput looks at the name first, before anything is written: a
// symbolic link is followed to the file it names (so the link stays a link
// and its file gets the new contents), and a name that is a directory, a
// device, a pipe, a link to nothing, or a read-only file (unless forced) is
// refused with a message that says so.
//
// A StagedFile then writes everything to a hidden temporary file beside the
// file it replaces (so the final rename stays on one file system and
// replaces it in one step); Commit gives it the old file's mode (and owner,
// where allowed) and renames it into place. A StagedFile destroyed without
// Commit (an error, an exception) removes its temporary file, and so does
// Ctrl-C or a termination signal while it is open.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace OrvaHost {

struct OutputTarget {
  std::string named;   // as the user gave it, for messages
  std::string target;  // the file that is written: `named`, or what its link names
  bool isLink = false;
  bool exists = false;  // a regular file is there now, and is replaced
  mode_t mode = 0;      // the existing file's permissions, kept
  uid_t owner = 0;
  gid_t group = 0;
  dev_t device = 0;
  ino_t inode = 0;

  // "out.wav", or "out.wav (a link to /music/out.wav)".
  std::string Shown() const;
};

// Throws a ToolError ("cannot write OUT: ...") for an empty name, a
// directory, anything but a regular file, a link to nothing or a loop of
// links, and an existing file without write permission unless `force`.
// The user's write permission is read from the mode bits, so that even
// root does not replace a read-only file unforced.
OutputTarget ResolveOutput(const std::string& path, bool force);

// Throws a ToolError when `output` is the same file on disk as `path` (the
// same device and inode, however either is named: a hard link, a symbolic
// link, ./name). `what` says what `path` is: "the input", "the automation
// file".
void RefuseSameFile(const OutputTarget& output, const std::string& path, const std::string& what);

// True when both name one existing file, or `a` and `b` resolve to one path.
bool SameOutput(const OutputTarget& a, const OutputTarget& b);

class StagedFile {
 public:
  // Creates the temporary file beside the target; throws a ToolError
  // ("cannot write OUT: ...") when its directory is missing or not writable.
  explicit StagedFile(OutputTarget target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& FinalPath() const { return target_.named; }
  const OutputTarget& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Open for writing, at offset 0. Stays owned by the StagedFile.
  int Descriptor() const { return descriptor_; }

  // Writes all of `bytes` at the current offset; throws a ToolError.
  void Write(std::string_view bytes);

  // Gives the temporary file the target's mode (a new file: 0666 less the
  // umask), flushes, closes and renames it onto the target.
  void Commit();

 private:
  void Discard() noexcept;

  OutputTarget target_;
  std::string temporaryPath_;
  int descriptor_ = -1;
  int slot_ = -1;  // in the table the signal handler cleans up
  bool committed_ = false;
};

}  // namespace OrvaHost
