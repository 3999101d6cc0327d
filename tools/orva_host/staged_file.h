// An output file that appears whole or not at all. Everything is written to
// a hidden temporary file in the output's own directory (so the final rename
// stays on one file system and replaces OUT in one step); Commit renames it
// to OUT. A StagedFile destroyed without Commit (an error, an exception)
// removes its temporary file, and so does Ctrl-C or a termination signal
// while it is open. An OUT that existed before stays untouched until Commit.
#pragma once

#include <string>
#include <string_view>

namespace OrvaHost {

class StagedFile {
 public:
  // Creates the temporary file; throws a ToolError ("cannot write OUT: ...")
  // when the directory is missing or not writable, or OUT is a directory.
  explicit StagedFile(std::string finalPath);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& FinalPath() const { return finalPath_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Open for writing, at offset 0. Stays owned by the StagedFile.
  int Descriptor() const { return descriptor_; }

  // Writes all of `bytes` at the current offset; throws a ToolError.
  void Write(std::string_view bytes);

  // Flushes, closes and renames the temporary file to the final path.
  void Commit();

 private:
  void Discard() noexcept;

  std::string finalPath_;
  std::string temporaryPath_;
  int descriptor_ = -1;
  int slot_ = -1;  // in the table the signal handler cleans up
  bool committed_ = false;
};

}  // namespace OrvaHost
