// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/effect_fixture.h"
#include "plugin/recording_host.h"

namespace {

class ControlsTest : public testing::Test {
 protected:
  // The host's way of changing a control: write the variable, then report.
  void Turn(float CORVAFilter::*knob, float value, int32_t id) {
    effect.get()->*knob = value;
    EXPECT_EQ(effect->ParameterChanged(id), S_OK);
  }
  void Set(int32_t CORVAFilter::*control, int32_t value, int32_t id) {
    effect.get()->*control = value;
    EXPECT_EQ(effect->ParameterChanged(id), S_OK);
  }
  std::string Status() const { return effect->StatusText; }
  void ProcessOneBlock() {
    // Sixteen frames of silence at two floats each. The tests run it to let the audio side take up
    // a pending change, after which ChangePending is false.
    float block[2 * 16] = {};
    effect->ProcessBlock(block, 16);
  }

  // Declared before `effect` because members are destroyed in reverse: Dispose then runs while the
  // host is still there.
  RecordingHost host;
  EffectPtr effect = NewLoadedEffect(host);
};

TEST_F(ControlsTest, LoadRegistersTheFiveControlsInOrder) {
  struct Expected {
    void* variable;
    ParameterKind kind;
    int32_t id;
    const char *name, *shortName;
    float defaultValue;
  };
  const Expected expected[] = {
      {&effect->Frequency, ParameterKind::Slider, 0, "Frequency", "FREQ", 0.5f},
      {&effect->Resonance, ParameterKind::Slider, 1, "Resonance", "Q", 0.0f},
      {&effect->ExtendedRange, ParameterKind::Switch, 2, "Extended", "EXT", 0.0f},
      {&effect->ResetButton, ParameterKind::Button, 3, "Reset", "RESET", 0.0f},
      {effect->StatusText, ParameterKind::Text, 4, "Status", "STAT", 128.0f},
  };
  ASSERT_EQ(host.registrations.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Registration& got = host.registrations[i];
    EXPECT_EQ(got.variable, expected[i].variable) << i;
    EXPECT_EQ(got.kind, expected[i].kind) << i;
    EXPECT_EQ(got.id, expected[i].id) << i;
    EXPECT_EQ(got.name, expected[i].name) << i;
    EXPECT_EQ(got.shortName, expected[i].shortName) << i;
    EXPECT_EQ(got.defaultValue, expected[i].defaultValue) << i;
  }
  // Load itself writes the status, asks for one redraw and leaves a change waiting for the first
  // block.
  EXPECT_EQ(Status(), "Range 20Hz - 20.0KHz");
  EXPECT_EQ(host.redraws, 1);
  EXPECT_TRUE(effect->Core.ChangePending());
}

TEST(Controls, LoadCentresTheKnobWhateverTheHostStored) {
  RecordingHost host;
  host.onRegister = [](void* variable) {
    // A host that restores saved values while the controls are registered.
    static int calls = 0;
    // The first variable registered is Frequency, so this plays a saved 0.9. The checks below hold
    // only if Load centres the knob after registering it, not before.
    if (calls++ == 0) *static_cast<float*>(variable) = 0.9f;
  };
  EffectPtr effect = NewLoadedEffect(host);
  EXPECT_EQ(effect->Frequency, 0.5f);
  EXPECT_EQ(effect->Core.Band().highEdgeHz, 20000.0);
  EXPECT_EQ(effect->Core.Band().lowEdgeHz, 20.0);
  EXPECT_STREQ(effect->StatusText, "Range 20Hz - 20.0KHz");
}

TEST_F(ControlsTest, TheKnobAndTheSwitchMoveTheBand) {
  Turn(&CORVAFilter::Frequency, 0.25f, 0);
  EXPECT_EQ(Status(), "Range 20Hz - 3.1KHz");
  EXPECT_NEAR(effect->Core.Band().highEdgeHz, 3056.07, 0.005);
  // The switch moves the upper edge too: the same knob position goes from 3.1KHz to 3.3KHz.
  Set(&CORVAFilter::ExtendedRange, 1, 2);
  EXPECT_EQ(Status(), "Range 4Hz - 3.3KHz");
  Turn(&CORVAFilter::Frequency, 0.5f, 0);
  EXPECT_EQ(Status(), "Range 4Hz - 22.0KHz");
  Set(&CORVAFilter::ExtendedRange, 0, 2);
  EXPECT_EQ(Status(), "Range 20Hz - 20.0KHz");
  Turn(&CORVAFilter::Frequency, 1.7f, 0);  // beyond the slider: as 1
  EXPECT_EQ(Status(), "Range 20.0KHz - 20.0KHz");
  // Load's redraw and one for each of the five changes above.
  EXPECT_EQ(host.redraws, 6);
}

TEST_F(ControlsTest, ResonanceRewritesTheSameTextWithoutMovingTheBand) {
  Turn(&CORVAFilter::Frequency, 0.75f, 0);
  // Uses up the pending change, so that the flag checked below can come from Resonance alone.
  ProcessOneBlock();
  const double low = effect->Core.Band().lowEdgeHz, high = effect->Core.Band().highEdgeHz;
  const int redraws = host.redraws;
  // Blanks the text, since the new one reads the same as the old: only a real rewrite can bring it
  // back.
  effect->StatusText[0] = '\0';
  Turn(&CORVAFilter::Resonance, 0.8f, 1);
  EXPECT_EQ(Status(), "Range 1.2KHz - 20.0KHz");
  EXPECT_EQ(host.redraws, redraws + 1);
  EXPECT_EQ(effect->Core.Band().lowEdgeHz, low);
  EXPECT_EQ(effect->Core.Band().highEdgeHz, high);
  EXPECT_TRUE(effect->Core.ChangePending());
  ProcessOneBlock();
  // Widened from the float 0.8f, as the knob holds it; the double 0.8 would differ. The comparison
  // is exact, at about 2.307, so the order of the additions matters.
  const double r = 0.8f;
  EXPECT_EQ(effect->Core.Audio().LowPassStage().TargetParameters().q, (r + r) + 0.7071067811865476);
}

TEST_F(ControlsTest, ResetRecentresOnlyWhileTheButtonIsDown) {
  Set(&CORVAFilter::ExtendedRange, 1, 2);
  Turn(&CORVAFilter::Frequency, 0.9f, 0);
  Turn(&CORVAFilter::Resonance, 0.7f, 1);
  ProcessOneBlock();
  const int redraws = host.redraws;
  // The press puts Frequency and Resonance back but leaves the switch, so the centred band is the
  // extended one, 4Hz to 22.0KHz.
  Set(&CORVAFilter::ResetButton, 1, 3);
  EXPECT_EQ(effect->Frequency, 0.5f);
  EXPECT_EQ(effect->Resonance, 0.0f);
  EXPECT_EQ(effect->ExtendedRange, 1);
  EXPECT_EQ(effect->ResetButton, 1) << "the effect never writes the button";
  EXPECT_EQ(Status(), "Range 4Hz - 22.0KHz");
  EXPECT_TRUE(effect->Core.ChangePending());
  EXPECT_EQ(host.redraws, redraws + 1);

  ProcessOneBlock();
  Turn(&CORVAFilter::Frequency, 0.2f, 0);
  // Without this block the turn to 0.2 would still be pending, and the release would refresh the
  // status, as OtherIdsChangeNothing shows with id 4.
  ProcessOneBlock();
  const std::string before = Status();
  Set(&CORVAFilter::ResetButton, 0, 3);  // the release
  EXPECT_EQ(effect->Frequency, 0.2f);
  EXPECT_EQ(Status(), before);
  EXPECT_EQ(host.redraws, redraws + 2) << "a release sends nothing once the flag is clear";
}

TEST_F(ControlsTest, OtherIdsChangeNothing) {
  // Takes up Load's own change first; while that waits, even an id with no control behind it
  // redraws.
  ProcessOneBlock();
  const int redraws = host.redraws;
  // 4 is the status text, which is registered; the others belong to no control.
  for (int32_t id : {4, 5, -1, 1000}) {
    EXPECT_EQ(effect->ParameterChanged(id), S_OK);
  }
  EXPECT_EQ(host.redraws, redraws);
  EXPECT_FALSE(effect->Core.ChangePending());
  // While an earlier change still waits, any id refreshes the status.
  Turn(&CORVAFilter::Frequency, 0.3f, 0);
  effect->ParameterChanged(4);
  // One redraw for the turn and one for id 4, as no block ran between them.
  EXPECT_EQ(host.redraws, redraws + 2);
}

TEST(Controls, WithoutHostCallbacksNothingIsCalled) {
  // HostCallbacksPtr is not set here, yet loading and reporting a change still succeed and the
  // status text is written.
  EffectPtr effect = NewEffect();
  EXPECT_EQ(effect->Load(), S_OK);
  EXPECT_EQ(effect->ParameterChanged(0), S_OK);
  EXPECT_STREQ(effect->StatusText, "Range 20Hz - 20.0KHz");
}

}  // namespace
