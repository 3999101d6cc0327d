// SPDX-License-Identifier: MIT
#include "tags.h"

#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "errors.h"

namespace OrvaHost {

namespace {

// Carries tags between audio files through one neutral TrackTags value. KindOf turns a libsndfile
// format into a Kind, which picks the TagLib file class on both sides. ReadTags fills TrackTags
// from the tags it finds, keeping the first value list seen for a key and storing ID3v2 frames
// without a key/value form as raw bytes. WriteTags puts that value into an ID3v2 tag or a Xiph
// comment and reports in TagOutcome what was copied or dropped. TempoOf works on TrackTags alone
// and needs no file.
enum class Kind { None, Wav, Aiff, Flac, Vorbis, Opus, Mpeg };

// The masks drop the other bits of libsndfile's format word, so a 16-bit and a 24-bit WAV give the
// same Kind. Ogg is only a container, so there the subtype decides, and an Ogg stream that is
// neither Vorbis nor Opus counts as None.
Kind KindOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return Kind::Wav;
    case SF_FORMAT_AIFF:
      return Kind::Aiff;
    case SF_FORMAT_FLAC:
      return Kind::Flac;
    case SF_FORMAT_OGG:
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return Kind::Vorbis;
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return Kind::Opus;
      return Kind::None;
    case SF_FORMAT_MPEG:
      return Kind::Mpeg;
    default:
      return Kind::None;
  }
}

// TagLib's own diagnostics would land on standard error between ours.
class Silent final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String& /*message*/) override {}
};

void SilenceTagLibOnce() {
  // TagLib keeps the pointer it is given, so the listener is static and outlives this call. Later
  // calls install the same object again.
  static Silent silent;
  TagLib::setDebugListener(&silent);
}

// The true asks for UTF-8; without it TagLib would give Latin-1 and lose other characters.
std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }
TagLib::String FromUtf8(const std::string& text) { return {text, TagLib::String::UTF8}; }
// Built from pointer and length, because picture and frame data may hold zero bytes that would end
// a C string early.
std::string Bytes(const TagLib::ByteVector& bytes) { return {bytes.data(), bytes.size()}; }
TagLib::ByteVector FromBytes(const std::string& bytes) {
  return {bytes.data(), static_cast<unsigned int>(bytes.size())};
}

// Adds the keys not there yet: a file's first tag wins over its others.
void TakeText(const TagLib::PropertyMap& properties, TrackTags& tags) {
  for (const auto& [key, values] : properties) {
    if (values.isEmpty()) continue;
    const std::string name = Utf8(key);
    // The comparison is by key only, and value lists are not merged. If ID3v2 gave TITLE "A" and
    // the INFO list has TITLE "B", the result stays "A".
    if (std::any_of(tags.text.begin(), tags.text.end(),
                    [&](const auto& t) { return t.first == name; })) {
      continue;
    }
    std::vector<std::string> list;
    for (const TagLib::String& v : values) list.push_back(Utf8(v));
    tags.text.emplace_back(name, list);
  }
}

// The frame rendered as it was read, in the ID3v2 version of its tag.
TagLib::ID3v2::Frame* CopyOf(const std::string& rendered, unsigned version) {
  // The version decides how the frame's header is parsed: ID3v2.4 stores sizes with 7 bits a byte,
  // ID3v2.3 with 8. A size of 200 is 00 00 01 48 in the first and 00 00 00 C8 in the second, so
  // the bytes need the version they were rendered in. The caller owns the result and must expect
  // null.
  TagLib::ID3v2::Header header;
  header.setMajorVersion(version);
  return TagLib::ID3v2::FrameFactory::instance()->createFrame(FromBytes(rendered), &header);
}

// Whether TagLib gives the frame a key/value form: a tag of that frame
// alone has properties and nothing it calls unsupported.
bool HasKeyValueForm(const std::string& rendered, unsigned version) {
  TagLib::ID3v2::Frame* copy = CopyOf(rendered, version);
  // A frame that cannot be parsed again counts as having no key/value form. It is then kept as
  // bytes, and PutId3v2 names it as dropped if it still cannot be built.
  if (copy == nullptr) return false;
  TagLib::ID3v2::Tag alone;
  alone.addFrame(copy);  // the tag owns it
  return alone.properties().unsupportedData().isEmpty();
}

void TakeId3v2(const TagLib::ID3v2::Tag& tag, TrackTags& tags) {
  TakeText(tag.properties(), tags);
  // Set before the loop, since HasKeyValueForm parses each rendered frame in this version, and
  // PutId3v2 does so again later.
  tags.id3v2Version = tag.header()->majorVersion();
  for (const TagLib::ID3v2::Frame* frame : tag.frameList()) {
    if (const auto* art = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
      // ID3v2 pictures carry no dimensions or colour figures, so those members keep their default
      // of 0. The continue below keeps the picture out of id3v2Frames, which would otherwise add
      // it to the output twice.
      tags.pictures.push_back({Utf8(art->mimeType()), Utf8(art->description()),
                               static_cast<int>(art->type()), Bytes(art->picture())});
      continue;
    }
    const std::string rendered = Bytes(frame->render());
    if (!HasKeyValueForm(rendered, tags.id3v2Version)) {
      // The two lists grow together: unmapped[i] is the name of id3v2Frames[i], and PutId3v2
      // relies on that when a frame cannot be rebuilt.
      tags.id3v2Frames.push_back(rendered);
      tags.unmapped.push_back(Bytes(frame->frameID()));
    }
  }
}

void TakePictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, TrackTags& tags) {
  for (const TagLib::FLAC::Picture* p : pictures) {
    tags.pictures.push_back({Utf8(p->mimeType()), Utf8(p->description()),
                             static_cast<int>(p->type()), Bytes(p->data()), p->width(), p->height(),
                             p->colorDepth(), p->numColors()});
  }
}

TagLib::PropertyMap TextMap(const TrackTags& tags) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : tags.text) {
    TagLib::StringList list;
    for (const std::string& v : values) list.append(FromUtf8(v));
    map.insert(FromUtf8(key), list);
  }
  return map;
}

// TagLib reports refusals in two places: keys left over in the returned map, and a separate list
// of names in unsupportedData. Both end up in the dropped list.
void NoteUnsupported(const TagLib::PropertyMap& unsupported, TagOutcome& outcome) {
  for (const auto& entry : unsupported) outcome.dropped.push_back(Utf8(entry.first));
  for (const TagLib::String& s : unsupported.unsupportedData()) outcome.dropped.push_back(Utf8(s));
}

// Fills the tag with text, then pictures, then the raw frames, and counts as it goes. Nothing
// reaches the file until the caller saves it.
void PutId3v2(TagLib::ID3v2::Tag& tag, const TrackTags& tags, TagOutcome& outcome) {
  const TagLib::PropertyMap unsupported = tag.setProperties(TextMap(tags));
  // The counts are unsigned, so the min stops the result from wrapping should TagLib return more
  // keys than were given. With 5 keys and 2 refused, 3 were copied; with 5 and 6 it is 0.
  outcome.textCopied = tags.text.size() - std::min<size_t>(tags.text.size(), unsupported.size());
  NoteUnsupported(unsupported, outcome);
  for (const Picture& p : tags.pictures) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(FromUtf8(p.mimeType));
    frame->setDescription(FromUtf8(p.description));
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
    frame->setPicture(FromBytes(p.data));
    tag.addFrame(frame);  // the tag owns it
    ++outcome.picturesCopied;
  }
  // The frames with no key/value form, as they were: TagLib renders them in
  // the output's ID3v2 version when it saves.
  for (size_t i = 0; i < tags.id3v2Frames.size(); ++i) {
    // Parsed in the version of the input's tag, not the output's, because that is how the bytes
    // were rendered.
    TagLib::ID3v2::Frame* frame = CopyOf(tags.id3v2Frames[i], tags.id3v2Version);
    if (frame != nullptr) {
      tag.addFrame(frame);
    } else {
      outcome.dropped.push_back(tags.unmapped[i]);
    }
  }
}

// The callback decides where a picture goes, as FLAC keeps pictures in the file's own blocks while
// Ogg files keep them in the comment. It must take ownership of the pointer, since nothing here
// deletes it.
template <class AddPicture>
void PutXiph(TagLib::Ogg::XiphComment& comment, const TrackTags& tags, TagOutcome& outcome,
             AddPicture addPicture) {
  const TagLib::PropertyMap unsupported = comment.setProperties(TextMap(tags));
  outcome.textCopied = tags.text.size() - std::min<size_t>(tags.text.size(), unsupported.size());
  NoteUnsupported(unsupported, outcome);
  for (const Picture& p : tags.pictures) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType(FromUtf8(p.mimeType));
    picture->setDescription(FromUtf8(p.description));
    picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
    picture->setData(FromBytes(p.data));
    picture->setWidth(p.width);
    picture->setHeight(p.height);
    picture->setColorDepth(p.colourDepth);
    picture->setNumColors(p.colourCount);
    addPicture(picture);  // the file or comment owns it
    ++outcome.picturesCopied;
  }
  // A Xiph comment has no place for raw ID3v2 frames, so each one is reported by name.
  for (const std::string& name : tags.unmapped) outcome.dropped.push_back(name);
}

}  // namespace

TrackTags ReadTags(const std::string& path, int format) {
  SilenceTagLibOnce();
  TrackTags tags;
  const Kind kind = KindOf(format);
  // An unsupported kind, a file that will not open and one TagLib finds invalid all give empty
  // tags rather than an exception.
  if (kind == Kind::None) return tags;
  // The TagLib file objects below borrow this stream without owning it. Each lives inside its own
  // case block and so is gone before the stream closes. The false they are given skips reading
  // audio properties, which are not needed here.
  TagLib::FileStream stream(path.c_str(), /*openReadOnly=*/true);
  if (!stream.isOpen()) return tags;
  switch (kind) {
    case Kind::Wav: {
      TagLib::RIFF::WAV::File file(&stream, false);
      if (!file.isValid()) break;
      // ID3v2 goes first so that its values win; the INFO list only fills in keys still absent.
      if (file.hasID3v2Tag()) TakeId3v2(*file.ID3v2Tag(), tags);
      if (file.hasInfoTag()) TakeText(file.InfoTag()->properties(), tags);
      break;
    }
    case Kind::Aiff: {
      TagLib::RIFF::AIFF::File file(&stream, false);
      if (file.isValid() && file.hasID3v2Tag()) TakeId3v2(*file.tag(), tags);
      break;
    }
    case Kind::Mpeg: {
      TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) break;
      if (file.hasID3v2Tag()) TakeId3v2(*file.ID3v2Tag(), tags);
      TakeText(file.properties(), tags);  // APE or ID3v1 beside it
      break;
    }
    case Kind::Flac: {
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) break;
      TakeText(file.properties(), tags);
      // A FLAC file can hold pictures in its own blocks and also encoded in its comment, so both
      // lists are collected.
      TakePictures(file.pictureList(), tags);
      if (file.hasXiphComment()) TakePictures(file.xiphComment()->pictureList(), tags);
      break;
    }
    case Kind::Vorbis: {
      TagLib::Ogg::Vorbis::File file(&stream, false);
      if (!file.isValid() || file.tag() == nullptr) break;
      TakeText(file.tag()->properties(), tags);
      TakePictures(file.tag()->pictureList(), tags);
      break;
    }
    case Kind::Opus: {
      TagLib::Ogg::Opus::File file(&stream, false);
      if (!file.isValid() || file.tag() == nullptr) break;
      TakeText(file.tag()->properties(), tags);
      TakePictures(file.tag()->pictureList(), tags);
      break;
    }
    case Kind::None:
      break;
  }
  return tags;
}

TagOutcome WriteTags(const std::string& path, int format, const TrackTags& tags) {
  SilenceTagLibOnce();
  TagOutcome outcome;
  // With nothing to write, the file is not opened and formatHoldsTags stays true, whatever the
  // format.
  if (tags.Empty()) return outcome;
  const Kind kind = KindOf(format);
  if (kind == Kind::None) {
    // Everything is reported as dropped: text by key, pictures as one count such as "1 picture" or
    // "3 pictures", raw frames by name.
    outcome.formatHoldsTags = false;
    for (const auto& entry : tags.text) outcome.dropped.push_back(entry.first);
    if (!tags.pictures.empty()) {
      outcome.dropped.push_back(std::to_string(tags.pictures.size()) +
                                (tags.pictures.size() == 1 ? " picture" : " pictures"));
    }
    for (const std::string& name : tags.unmapped) outcome.dropped.push_back(name);
    return outcome;
  }

  TagLib::FileStream stream(path.c_str(), /*openReadOnly=*/false);
  const auto fail = [&](const char* why) {
    throw ToolError("cannot write the tags into " + path + ": " + why);
  };
  // TagLib falls back to read-only access when it cannot open a file for writing, so an open
  // stream alone does not prove that saving can work.
  if (!stream.isOpen() || stream.readOnly()) fail("TagLib cannot open it for writing");
  bool saved = false;
  switch (kind) {
    case Kind::Wav: {
      TagLib::RIFF::WAV::File file(&stream, false);
      if (!file.isValid()) fail("TagLib does not read it as WAV");
      // Only the ID3v2 tag feeds the outcome. Keys the INFO list refuses are not reported, as its
      // result is ignored.
      PutId3v2(*file.ID3v2Tag(), tags, outcome);
      // Title, artist and the like in the RIFF INFO list too, for players
      // that read only that.
      file.InfoTag()->setProperties(TextMap(tags));
      saved = file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers);
      break;
    }
    case Kind::Aiff: {
      TagLib::RIFF::AIFF::File file(&stream, false);
      if (!file.isValid()) fail("TagLib does not read it as AIFF");
      PutId3v2(*file.tag(), tags, outcome);
      saved = file.save();
      break;
    }
    case Kind::Mpeg: {
      TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) fail("TagLib does not read it as MP3");
      // The true creates the tag when the file has none, so the dereference is valid. The save
      // below writes ID3v2 alone and strips other tags, so no older values remain beside the new
      // ones.
      PutId3v2(*file.ID3v2Tag(true), tags, outcome);
      saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
      break;
    }
    case Kind::Flac: {
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isValid()) fail("TagLib does not read it as FLAC");
      PutXiph(*file.xiphComment(true), tags, outcome,
              [&](TagLib::FLAC::Picture* p) { file.addPicture(p); });
      saved = file.save();
      break;
    }
    case Kind::Vorbis: {
      TagLib::Ogg::Vorbis::File file(&stream, false);
      if (!file.isValid() || file.tag() == nullptr) fail("TagLib does not read it as Ogg Vorbis");
      TagLib::Ogg::XiphComment& comment = *file.tag();
      PutXiph(comment, tags, outcome, [&](TagLib::FLAC::Picture* p) { comment.addPicture(p); });
      saved = file.save();
      break;
    }
    case Kind::Opus: {
      TagLib::Ogg::Opus::File file(&stream, false);
      if (!file.isValid() || file.tag() == nullptr) fail("TagLib does not read it as Ogg Opus");
      TagLib::Ogg::XiphComment& comment = *file.tag();
      PutXiph(comment, tags, outcome, [&](TagLib::FLAC::Picture* p) { comment.addPicture(p); });
      saved = file.save();
      break;
    }
    case Kind::None:
      break;
  }
  if (!saved) fail("TagLib could not save it");
  return outcome;
}

TrackTempo TempoOf(const TrackTags& tags) {
  TrackTempo tempo;
  for (const auto& [key, values] : tags.text) {
    // A BPM entry without values is passed over; the first one with a value ends the search, even
    // if its text is no usable number.
    if (key != "BPM" || values.empty()) continue;
    tempo.text = values.front();
    // A view into tempo.text, so trimming leaves the stored text as it was read.
    std::string_view number = tempo.text;
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    double bpm = 0.0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, bpm);
    // The whole trimmed text must be a number in range. " 128 " gives 128, while "128 BPM" stops
    // at the space and "12" is too low, so both leave bpm at 0 with the text kept. NaN fails the
    // comparisons too.
    if (!number.empty() && error == std::errc() && stop == end && bpm >= 20.0 && bpm <= 999.0) {
      tempo.bpm = bpm;
    }
    break;
  }
  return tempo;
}

}  // namespace OrvaHost
