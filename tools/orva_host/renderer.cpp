// SPDX-License-Identifier: MIT
#include "renderer.h"

#include <algorithm>

namespace OrvaHost {

// Streams the input through the effect block by block, ending blocks early so that control changes
// land on their exact frame, then sorts the lines behind unapplied changes into two lists.
// `changes` must be in frame order, as a single index walks it once.
RenderResult Render(Effect& effect, AudioReader& input, AudioWriter& output,
                    const std::vector<ControlChange>& changes, int32_t blockFrames,
                    ProgressBar& progress) {
  std::vector<float> block(2 * static_cast<size_t>(blockFrames));
  size_t next = 0;
  int64_t position = 0;
  for (;;) {
    while (next < changes.size() && changes[next].frame <= position) {
      effect.Set(*changes[next].control, changes[next].value);
      ++next;
    }
    int64_t wanted = blockFrames;
    // With 512-frame blocks and a change at frame 700, the reads are 512, then 188. Changes
    // already due were applied above, so the difference stays positive.
    if (next < changes.size()) wanted = std::min(wanted, changes[next].frame - position);
    const int64_t got = input.ReadStereo(block.data(), wanted);
    if (got <= 0) break;
    effect.Process(block.data(), static_cast<int32_t>(got));
    output.WriteStereo(block.data(), got);
    position += got;
    progress.Update(position);
    if (got < wanted) break;  // the end of the file
  }
  RenderResult result{position, {}, {}};
  // Each line's changes: some applied (1), some not (2).
  int lastLine = 0;
  for (const ControlChange& c : changes) lastLine = std::max(lastLine, c.line);
  std::vector<unsigned char> seen(static_cast<size_t>(lastLine) + 1, 0);
  // Changes before `next` were applied. A line with changes on both sides of it collects 1 | 2 =
  // 3.
  for (size_t i = 0; i < changes.size(); ++i)
    seen[static_cast<size_t>(changes[i].line)] |= i < next ? 1 : 2;
  for (int line = 1; line <= lastLine; ++line) {
    if (seen[static_cast<size_t>(line)] == 2) result.linesPastEnd.push_back(line);
    if (seen[static_cast<size_t>(line)] == 3) result.rampsCutOff.push_back(line);
  }
  return result;
}

}  // namespace OrvaHost
