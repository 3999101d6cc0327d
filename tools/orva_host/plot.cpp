// SPDX-License-Identifier: MIT
#include "plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "errors.h"

// Finds gnuplot on PATH, writes it a script that holds both the plot commands and the curves'
// figures, and runs it as a child process to draw the PNG. The script and gnuplot's error output
// live in two temporary files, whose descriptors become the child's standard input and standard
// error. Success takes a zero exit status and a file that starts as a PNG does; otherwise a
// ToolError carries what gnuplot said.
extern char** environ;

namespace OrvaHost {

namespace {

constexpr const char* InstallHint = "install it with: apt-get install gnuplot-nox";

// A text as a single-quoted gnuplot string, where only ' needs escaping.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Newlines are dropped because a quoted string has to end on its own script line; a quote is
    // doubled, so it's becomes 'it''s'.
    if (c == '\n') continue;
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// The title as a double-quoted gnuplot string, where "\n" breaks the line.
std::string TitleText(const std::string& title) {
  std::string quoted = "\"";
  for (const char c : title) {
    if (c == '\n') {
      quoted += "\\n";
    } else {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Needs at least one frequency, in ascending order, for the x range, and in each curve a decibel
// value for each frequency, since rows are built by index.
std::string Script(const std::string& output, const std::string& title,
                   const std::vector<double>& frequencies,
                   const std::vector<ResponseCurve>& curves) {
  std::string s;
  // The legend goes below the plot, a line per curve, so that long labels
  // take no width from the curves; the picture grows to hold it.
  char terminal[128];
  // Three curves give a height of 680. With noenhanced, characters such as _ and ^ in titles and
  // labels are drawn as they are, not as markup.
  std::snprintf(terminal, sizeof terminal,
                "set terminal pngcairo size 1100,%zu noenhanced font 'DejaVu Sans,11'\n",
                620 + 20 * curves.size());
  s += terminal;
  s += "set output " + Quoted(output) + "\n";
  s += "set title " + TitleText(title) + "\n";
  s += "set logscale x 10\n";
  char range[128];
  std::snprintf(range, sizeof range, "set xrange [%.6g:%.6g]\n", frequencies.front(),
                frequencies.back());
  s += range;
  // From -80 dB (the floor the figures are exact to) up to 15 dB, or above
  // the highest peak with room to spare.
  double highest = 0.0;
  for (const ResponseCurve& c : curves) {
    for (const double db : c.decibels) highest = std::max(highest, db);
  }
  // The top is a multiple of 5 at least 3 dB above the peak: a peak of 14 gives 5 * ceil(17 / 5) =
  // 20, one of 12 gives 15.
  std::snprintf(range, sizeof range, "set yrange [-80:%g]\n",
                std::max(15.0, 5.0 * std::ceil((highest + 3.0) / 5.0)));
  s += range;
  s += "set xtics ('2' 2, '5' 5, '10' 10, '20' 20, '50' 50, '100' 100, '200' 200, '500' 500, "
       "'1k' 1000, '2k' 2000, '5k' 5000, '10k' 10000, '20k' 20000, '50k' 50000, '100k' 100000, "
       "'200k' 200000)\n";
  s += "set ytics 10\n";
  s += "set grid xtics ytics\n";
  s += "set xlabel 'Frequency (Hz)'\n";
  s += "set ylabel 'Magnitude (dB)'\n";
  s += "set key below left Left reverse vertical maxcols 1\n";
  // An inline data block up to the EOD line: each row is a frequency followed by one column per
  // curve.
  s += "$response << EOD\n";
  char number[32];
  for (size_t i = 0; i < frequencies.size(); ++i) {
    std::snprintf(number, sizeof number, "%.9g", frequencies[i]);
    s += number;
    for (const ResponseCurve& c : curves) {
      std::snprintf(number, sizeof number, " %.9g", c.decibels[i]);
      s += number;
    }
    s += "\n";
  }
  s += "EOD\n";
  s += "plot ";
  for (size_t c = 0; c < curves.size(); ++c) {
    if (c > 0) s += ", \\\n     ";
    // Column 1 is the frequency, so curve 0 is read from column 2.
    s += "$response using 1:" + std::to_string(c + 2) + " with lines linewidth 2 title " +
         Quoted(curves[c].label);
  }
  // Unsetting the output makes gnuplot finish and close the PNG.
  s += "\nunset output\n";
  return s;
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Rewinds first, because the child's writes moved the file offset it shares with this stream.
// Trailing line ends go, so the text fits inside a one-line message.
std::string Contents(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A file that is missing or shorter than the eight signature bytes counts as no PNG.
bool IsPng(const std::string& path) {
  static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  File file(std::fopen(path.c_str(), "rb"));
  unsigned char head[8] = {};
  return file && std::fread(head, 1, sizeof head, file.get()) == sizeof head &&
         std::memcmp(head, Signature, sizeof head) == 0;
}

}  // namespace

std::string FindGnuplot() {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (;;) {
    const size_t colon = rest.find(':');
    std::string directory = rest.substr(0, colon);
    // An empty PATH entry, as between the colons of "/bin::/usr/bin", means the current directory.
    if (directory.empty()) directory = ".";
    std::string candidate = directory + "/gnuplot";
    struct stat info {};
    // The regular-file test matters because a directory called gnuplot can pass the X_OK check
    // too.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  throw ToolError(std::string("the response plot needs gnuplot, which is not on PATH; ") +
                  InstallHint);
}

void PlotResponse(const std::string& gnuplot, StagedFile& png, const std::string& title,
                  const std::vector<double>& frequencies,
                  const std::vector<ResponseCurve>& curves) {
  File script(std::tmpfile());
  File messages(std::tmpfile());
  if (!script || !messages)
    throw ToolError(std::string("cannot make a temporary file: ") + std::strerror(errno));
  const std::string text = Script(png.TemporaryPath(), title, frequencies, curves);
  // The child reads through the descriptor and cannot see this stream's buffer, so the text must
  // be flushed to the file before the spawn.
  if (std::fwrite(text.data(), 1, text.size(), script.get()) != text.size() ||
      std::fflush(script.get()) != 0) {
    throw ToolError("cannot write the gnuplot script to a temporary file");
  }
  // The child shares this file offset; left at the end, it would give gnuplot an empty script.
  std::rewind(script.get());

  // gnuplot reads the script on its standard input and reports on its
  // standard error, which is kept for the message if it fails.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(script.get()), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(messages.get()), STDERR_FILENO);
  // argv takes pointers to non-const characters, hence a copy of the path that lives past the
  // spawn.
  std::string program = gnuplot;
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, gnuplot.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from that and not from
  // errno.
  if (spawned != 0) {
    throw ToolError("cannot run " + gnuplot + ": " + std::strerror(spawned) + "; " + InstallHint);
  }
  int status = 0;
  // A signal can interrupt the wait before the child ends; only then is it tried again.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw ToolError("lost gnuplot: " + std::string(std::strerror(errno)));
  }
  const std::string said = Contents(messages.get());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !IsPng(png.TemporaryPath())) {
    throw ToolError("gnuplot could not draw " + png.FinalPath() +
                    (said.empty() ? "" : ": " + said) +
                    " (the plot needs gnuplot's pngcairo terminal; " + InstallHint + ")");
  }
}

}  // namespace OrvaHost
