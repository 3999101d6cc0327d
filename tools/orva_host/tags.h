// SPDX-License-Identifier: MIT
// A track's metadata, carried from the input file to the output with
// TagLib: the text tags (title, artist, album, genre, comment, date, track
// number, BPM, key and any other key/value tag the format carries) and the
// embedded pictures (cover art). Tags are read and written in the formats
// TagLib and libsndfile share: WAV, AIFF, FLAC, Ogg Vorbis, Ogg Opus and
// MP3; a file's kind is libsndfile's view of it, not its name.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace OrvaHost {

struct Picture {
  std::string mimeType;
  std::string description;
  int type = 3;  // what it shows, as ID3v2 and FLAC number it: 3 is the front cover
  std::string data;
  int width = 0, height = 0, colourDepth = 0, colourCount = 0;  // FLAC's figures, 0 if unknown
};

struct TrackTags {
  // Key and values, as TagLib names them across formats (TITLE, ARTIST,
  // BPM, INITIALKEY, ...), in UTF-8.
  std::vector<std::pair<std::string, std::vector<std::string>>> text;
  std::vector<Picture> pictures;
  // ID3v2 frames with no key/value form (DJ software's cue points and beat
  // grids, ratings, private frames), as rendered frames, for an output that
  // has ID3v2 as well; named in `unmapped` for one that has not.
  std::vector<std::string> id3v2Frames;
  unsigned id3v2Version = 4;
  std::vector<std::string> unmapped;  // e.g. "GEOB", "PRIV"

  bool Empty() const {
    return text.empty() && pictures.empty() && id3v2Frames.empty() && unmapped.empty();
  }
};

// The tags of the file at `path`, opened read-only; none when TagLib does
// not read files of this kind or cannot read this one. `format` is
// libsndfile's SF_FORMAT_* of the file.
TrackTags ReadTags(const std::string& path, int format);

// The tempo a track's BPM tag gives: `bpm` 0 when it has none or its
// text (kept in `text`) is not a tempo from 20 to 999.
struct TrackTempo {
  double bpm = 0.0;
  std::string text;
};
TrackTempo TempoOf(const TrackTags& tags);

struct TagOutcome {
  size_t textCopied = 0;
  size_t picturesCopied = 0;
  std::vector<std::string> dropped;  // what the output could not hold
  bool formatHoldsTags = true;       // false: TagLib writes no tags into this kind of file
};

// Writes `tags` into the file at `path` (libsndfile's `format`), which is
// complete. Throws a ToolError when TagLib fails to save the file, which
// may then be damaged: the caller discards it.
TagOutcome WriteTags(const std::string& path, int format, const TrackTags& tags);

}  // namespace OrvaHost
