// SPDX-License-Identifier: MIT
// The render loop: an audio file through the effect, block by block, with
// each control change applied at its exact frame.
#pragma once

#include <cstdint>
#include <vector>

#include "audio_file.h"
#include "automation.h"
#include "plugin_host.h"
#include "progress.h"

namespace OrvaHost {

struct RenderResult {
  int64_t frames = 0;  // frames read, filtered and written
  // The automation file's lines, in order, whose changes all came at or
  // after the end, never applied; and the ramps of which only a part was.
  std::vector<int> linesPastEnd;
  std::vector<int> rampsCutOff;
};

// Reads `input` to its end in blocks of at most `blockFrames`, hands each to
// the effect's ProcessBlock and writes it to `output`. A block ends early at
// the frame of the next change, and the change is made between the blocks,
// so a change at frame F acts from frame F on whatever the block size: the
// effect's glide runs per sample, not per block. Changes at frame 0 are made
// before the first block, so the effect starts there without a glide.
RenderResult Render(Effect& effect, AudioReader& input, AudioWriter& output,
                    const std::vector<ControlChange>& changes, int32_t blockFrames,
                    ProgressBar& progress);

}  // namespace OrvaHost
