// SPDX-License-Identifier: MIT
// The editor check's driver interface: what the format-neutral editor check
// (editor_check.h) needs from a plug-in format to open its editor as a host
// of that format does. One driver per format (tests/vst3/vst3_editor_driver.cpp
// over the tests' own VST3 host, and the CLAP and LV2 ones beside their
// hosts); no code of the plug-in is linked in.
//
// Plain C++20, no exceptions across it, every call from the check's one
// thread, which is the host's main (UI) thread.
//
//   Driver::Open(path)          Loads the binary (or the bundle) and reaches
//                               its entry point; false with LastError() set.
//   Driver::Format()            The table's build column: "VST3", "CLAP/Wine"...
//   Driver::Create()            One instance, prepared and processing (audio
//                               blocks run from Idle), with the host's own
//                               controls; nullptr on failure.
//   Driver::Destroy(instance)   Closes its editor if open, then destroys it.
//
//   Instance::SetFromHost(c, v) The host sets control c to plain value v
//                               outside the editor (its generic controls,
//                               automation, a loaded session): the plug-in is
//                               told as the format tells it, and the audio
//                               side at the next block.
//   Instance::HostShows(c, v)   What the host shows for c now (plain value).
//   Instance::OpenEditor(parent, scale)
//                               Makes the editor and embeds it in `parent`
//                               (an X11 Window or an HWND of the check's) at
//                               `scale` (1..3) where the format lets the host
//                               choose it (VST3: the content scale factor;
//                               CLAP: set_scale); false when it cannot.
//                               Scale 0 (only where SystemScaleFirst()):
//                               the host asks for none, and the editor
//                               takes the system's.
//   Instance::SystemScaleFirst()
//                               The format's editor opens at the system's
//                               scale when the host asks for none (VST3);
//                               false (the default) leaves that out.
//   Instance::EditorSize(w, h)  The editor's size as the format reports it.
//   Instance::ChooseScale(scale)
//                               The host asks the open editor for another
//                               scale, as the format allows (false where it
//                               cannot); the editor's size follows.
//   Instance::ProposeSize(w, h) The host's window is resized to w x h: the
//                               size the editor takes instead (where it snaps
//                               to its steps), in w and h; false where the
//                               format has no resizing.
//   Instance::OpenAnotherEditor(parent, scale)
//                               A second editor of the same instance, in
//                               another window of the host's, beside the
//                               first (VST3: a second create_view); false
//                               where the format has one editor an instance
//                               (the default).
//   Instance::CloseEditor()     Removes and releases the editor (and the
//                               other one); nothing if none is open.
//   Instance::Idle()            One turn of the host's main loop: the
//                               editor's descriptors and timers that are due
//                               (CLAP's fd and timer support, VST3's
//                               IRunLoop, LV2's idle), the edits it sent
//                               handed to the audio side, one block of audio,
//                               and what the plug-in reported back handed to
//                               the host's controls.
//   Instance::TakeEdits(out, capacity)
//                               The edits the plug-in made through the host
//                               since the last call, in order (copying at
//                               most capacity; answers how many there were).
//   Instance::EditorReleased()  After CloseEditor: the plug-in gave the
//                               editor's objects back (VST3: the view's last
//                               release answered 0); true where the format
//                               has nothing to count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EditorCheck {

enum class Control : uint32_t { Frequency = 0, Resonance = 1, Extended = 2, Reset = 3 };

struct EditRecord {
  enum class Kind : uint8_t { Begin, Perform, End };
  Kind kind = Kind::Perform;
  Control control = Control::Frequency;
  double value = 0.0;  // plain, for Perform
};

// A driver's TakeEdits over the edits it recorded: copies at most capacity
// of them to out, in order, and forgets them all (the vector keeps its
// storage); answers how many there were.
inline std::size_t TakeRecordedEdits(std::vector<EditRecord>& edits, EditRecord* out,
                                     std::size_t capacity) {
  const std::size_t count = edits.size();
  for (std::size_t i = 0; i < count && i < capacity; ++i) {
    out[i] = edits[i];
  }
  edits.clear();
  return count;
}

class Instance {
 public:
  virtual ~Instance() = default;
  virtual bool SetFromHost(Control control, double value) = 0;
  virtual bool HostShows(Control control, double* value) = 0;
  virtual bool OpenEditor(uintptr_t parent, int scale) = 0;
  virtual bool EditorSize(int* width, int* height) = 0;
  virtual bool ChooseScale(int scale) = 0;
  virtual bool ProposeSize(int* width, int* height) = 0;
  virtual bool OpenAnotherEditor(uintptr_t /*parent*/, int /*scale*/) { return false; }
  virtual bool SystemScaleFirst() const { return false; }
  virtual void CloseEditor() = 0;
  virtual void Idle() = 0;
  virtual std::size_t TakeEdits(EditRecord* out, std::size_t capacity) = 0;
  virtual bool EditorReleased() = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual bool Open(const char* path) = 0;
  virtual const char* Format() const = 0;
  virtual Instance* Create() = 0;
  virtual void Destroy(Instance* instance) = 0;
  virtual const char* LastError() const = 0;
  // The format's values are 32-bit floats (LV2's control ports): the values
  // the host hears and shows are compared with the core's in single
  // precision.
  virtual bool FloatValues() const { return false; }
};

}  // namespace EditorCheck
