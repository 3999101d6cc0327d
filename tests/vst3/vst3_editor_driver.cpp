// SPDX-License-Identifier: MIT
// The editor check's VST3 driver (tests/editor/editor_driver.h) over the
// tests' own VST3 host (vst3_host.h), and its main:
//
//   orva_vst3_editor_check BUNDLE.vst3 [--only N,N...] [--shots DIR]
//
// The host is of the strict kind: its controls show its own changes and
// what the plug-in tells it through the component handler (edits, and the
// values read again on a restart). Each edit's values go to the processor
// at the next block, and the processor's output changes to the edit
// controller, as hosts do between blocks. On Linux the frame offers the
// IRunLoop the editor registers with; each Idle turns it once.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor_check.h"
#include "editor_driver.h"
#include "vst3_host.h"

namespace {

using EditorCheck::Control;
using EditorCheck::EditRecord;
using Vst3Host::ParameterChanges;

#if defined(_WIN32)
constexpr const char* BuildName = "VST3/Wine";
#else
constexpr const char* BuildName = "VST3";
#endif

constexpr int32_t BlockFrames = 256;
constexpr double Rate = 48000.0;

class Vst3EditorInstance final : public EditorCheck::Instance {
 public:
  Vst3EditorInstance(std::unique_ptr<Vst3Host::HostContext> context,
                     std::unique_ptr<Vst3Host::Plugin> plugin)
      : context_(std::move(context)),
        plugin_(std::move(plugin)),
        input_(new ParameterChanges()),
        output_(new ParameterChanges()),
        silence_(2 * BlockFrames, 0.0f),
        played_(2 * BlockFrames, 0.0f) {
    for (uint32_t c = 0; c < 4; ++c) {
      shows_[c] = plugin_->Normalized(c);
    }
  }
  ~Vst3EditorInstance() override {
    CloseEditor();
    plugin_.reset();
    context_.reset();
  }
  Vst3EditorInstance(const Vst3EditorInstance&) = delete;
  Vst3EditorInstance& operator=(const Vst3EditorInstance&) = delete;

  bool SetFromHost(Control control, double value) override {
    Follow();
    const auto id = static_cast<uint32_t>(control);
    if (plugin_->SetNormalized(id, value) != V3_OK) {
      return false;
    }
    shows_[id] = value;
    input_->Add(id, 0, value);  // handed to the processor at the next block
    Follow();
    return true;
  }

  bool HostShows(Control control, double* value) override {
    Follow();
    *value = shows_[static_cast<uint32_t>(control)];
    return true;
  }

  bool OpenEditor(uintptr_t parent, int scale) override {
    CloseEditor();
    view_ = MakeView(parent, scale);
    return view_ != nullptr;
  }

  // The view takes the system's scale when the host sets no content scale.
  bool SystemScaleFirst() const override { return true; }

  // The second editor is given its frame after it is attached, as some
  // hosts do: it must still reach the run loop.
  bool OpenAnotherEditor(uintptr_t parent, int scale) override {
    other_ = MakeView(parent, scale, false);
    if (other_ != nullptr) {
      other_->SetFrame(frame_);
    }
    return other_ != nullptr;
  }

  bool EditorSize(int* width, int* height) override {
    int32_t w = 0;
    int32_t h = 0;
    if (view_ == nullptr || !view_->Size(&w, &h)) {
      return false;
    }
    *width = w;
    *height = h;
    return true;
  }

  bool ChooseScale(int scale) override {
    return view_ != nullptr && view_->SetContentScale(static_cast<float>(scale)) == V3_OK;
  }

  bool ProposeSize(int* width, int* height) override {
    if (view_ == nullptr || view_->CanResize() != V3_TRUE) {
      return false;
    }
    int32_t w = *width;
    int32_t h = *height;
    const bool resized = view_->Resize(&w, &h) == V3_OK;
    *width = w;
    *height = h;
    return resized;
  }

  void CloseEditor() override {
    other_.reset();
    if (view_ != nullptr) {
      view_.reset();
      released_ = Vst3Host::View::lastRelease() == 0 && frame_.handlers() == 0 &&
                  frame_.timers() == 0 && frame_.references() == 1;
    }
  }

  bool EditorReleased() override { return released_; }

  void Idle() override {
    frame_.Turn();
    Follow();
    // One block: what the host set and the edits' values in, the output
    // changes back to the controller.
    const float* in[2] = {silence_.data(), silence_.data() + BlockFrames};
    float* out[2] = {played_.data(), played_.data() + BlockFrames};
    output_->Clear();
    plugin_->Process(in, out, BlockFrames, input_.get(), output_.get());
    input_->Clear();
    for (int32_t q = 0; q < output_->QueueCount(); ++q) {
      double value = 0.0;
      const uint32_t id = output_->QueueId(q);
      if (output_->Last(id, &value)) {
        plugin_->SetNormalized(id, value);
      }
    }
    Follow();
  }

  std::size_t TakeEdits(EditRecord* out, std::size_t capacity) override {
    Follow();
    return TakeRecordedEdits(edits_, out, capacity);
  }

  const std::string& error() const { return error_; }

 private:
  // A view made, scaled as the host asks (0: not at all) and attached to
  // `parent`; null with error_ set.
  std::unique_ptr<Vst3Host::View> MakeView(uintptr_t parent, int scale, bool frameFirst = true) {
    std::string error;
    std::unique_ptr<Vst3Host::View> view =
        Vst3Host::View::Create(*plugin_, frame_, &error, frameFirst);
    if (view == nullptr) {
      error_ = error;
      return nullptr;
    }
    if (!view->platformSupported()) {
      error_ = "the view does not take " V3_VIEW_PLATFORM_TYPE_NATIVE;
      return nullptr;
    }
    const v3_result scaled =
        scale > 0 ? view->SetContentScale(static_cast<float>(scale)) : Vst3Host::Code(V3_OK);
    if (scaled != Vst3Host::Code(V3_OK) && scale != 1) {
      error_ = "set_content_scale_factor answered " + std::to_string(scaled);
      return nullptr;
    }
    const v3_result attached = view->Attach(parent);
    if (attached != V3_OK) {
      error_ = "attached answered " + std::to_string(attached);
      return nullptr;
    }
    return view;
  }

  // The handler's new records: the host's controls follow them, and each
  // value goes to the processor at the next block.
  void Follow() {
    const std::vector<Vst3Host::ComponentHandler::Record> records = context_->handler.Records();
    using Kind = Vst3Host::ComponentHandler::Kind;
    for (; seen_ < records.size(); ++seen_) {
      const auto& r = records[seen_];
      if (r.kind == Kind::Restart) {
        if ((r.id & V3_RESTART_PARAM_VALUES_CHANGED) != 0) {
          for (uint32_t c = 0; c < 4; ++c) {
            shows_[c] = plugin_->Normalized(c);
          }
        }
        continue;
      }
      if (r.id >= 4) {
        continue;
      }
      EditRecord edit;
      edit.control = static_cast<Control>(r.id);
      edit.kind = r.kind == Kind::Begin ? EditRecord::Kind::Begin
                  : r.kind == Kind::End ? EditRecord::Kind::End
                                        : EditRecord::Kind::Perform;
      edit.value = r.kind == Kind::Perform ? r.value : 0.0;
      if (r.kind == Kind::Perform) {
        shows_[r.id] = r.value;
        input_->Add(r.id, 0, r.value);
      }
      edits_.push_back(edit);
    }
  }

  std::unique_ptr<Vst3Host::HostContext> context_;
  std::unique_ptr<Vst3Host::Plugin> plugin_;
  std::unique_ptr<ParameterChanges> input_;
  std::unique_ptr<ParameterChanges> output_;
  Vst3Host::PlugFrame frame_;
  std::unique_ptr<Vst3Host::View> view_;
  std::unique_ptr<Vst3Host::View> other_;
  std::vector<float> silence_;
  std::vector<float> played_;
  double shows_[4] = {};
  std::size_t seen_ = 0;
  std::vector<EditRecord> edits_;
  bool released_ = true;
  std::string error_;
};

class Vst3EditorDriver final : public EditorCheck::Driver {
 public:
  bool Open(const char* path) override {
    module_ = Vst3Host::Module::Load(path, &error_);
    if (module_ == nullptr) {
      return false;
    }
    if (!module_->FindClass("Audio Module Class", &class_)) {
      error_ = "the factory has no audio module class";
      return false;
    }
    return true;
  }
  const char* Format() const override { return BuildName; }

  EditorCheck::Instance* Create() override {
    auto context = std::make_unique<Vst3Host::HostContext>();
    std::unique_ptr<Vst3Host::Plugin> plugin =
        Vst3Host::Plugin::Create(*module_, class_.id, *context, &error_);
    if (plugin == nullptr || !plugin->Start(Rate, BlockFrames, &error_)) {
      return nullptr;
    }
    return new Vst3EditorInstance(std::move(context), std::move(plugin));
  }

  void Destroy(EditorCheck::Instance* instance) override { delete instance; }

  const char* LastError() const override { return error_.c_str(); }

 private:
  std::unique_ptr<Vst3Host::Module> module_;
  Vst3Host::ClassInfo class_;
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  Vst3EditorDriver driver;
  return EditorCheck::Main(driver, "orva_vst3_editor_check", argc, argv);
}
