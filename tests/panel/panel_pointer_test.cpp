// SPDX-License-Identifier: MIT
// The edits the panel's pointer gives: each gesture one well-formed edit
// (Begin, the Sets, End, one parameter), at every scale, with the values
// the drag, the wheel and the buttons promise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "panel/panel_layout.h"
#include "panel/panel_view.h"

namespace {

using Orva::ParameterId;
using namespace Orva::Panel;

// The centre of the control bound to `id`, in 1x pixels.
Point CentreOf(ParameterId id) {
  for (const SliderLayout& slider : Layout.sliders) {
    ParameterId bound{};
    if (BoundParameter(slider.action, bound) && bound == id) {
      return {slider.pos.x + slider.size.width / 2, slider.pos.y + slider.size.height / 2};
    }
  }
  for (const ButtonLayout& button : Layout.buttons) {
    ParameterId bound{};
    if (BoundParameter(button.action, bound) && bound == id) {
      return {button.pos.x + button.size.width / 2, button.pos.y + button.size.height / 2};
    }
  }
  // ADD_FAILURE marks the test failed without stopping it, so the caller carries on with a
  // value-initialised Point.
  ADD_FAILURE() << "nothing on the panel edits parameter " << static_cast<int>(id);
  return {};
}

// Edits as one line, in the form `Begin(n) Set(n, 0.625000) End(n) `. Besides the failure
// messages, WhatGivesNoEdit compares it with the empty string to prove that there were no edits.
// std::to_string keeps six decimals, so smaller differences do not show.
std::string Describe(const std::vector<Edit>& edits) {
  std::string text;
  for (const Edit& edit : edits) {
    text += edit.kind == Edit::Kind::Begin ? "Begin" : edit.kind == Edit::Kind::End ? "End" : "Set";
    text += "(" + std::to_string(static_cast<int>(edit.id));
    if (edit.kind == Edit::Kind::Set) text += ", " + std::to_string(edit.value);
    text += ") ";
  }
  return text;
}

// A person at the panel: the pointer in 1x pixels, scaled to the view's.
class Hand {
 public:
  explicit Hand(PanelView& view) : view_(view) {}

  void Down(Point p, uint32_t modifiers = NoModifiers) {
    Take([&](Orva::Panel::Edits& e) { view_.PointerDown(X(p.x), X(p.y), modifiers, e); });
  }
  void Move(Point p, uint32_t modifiers = NoModifiers) {
    Take([&](Orva::Panel::Edits& e) { view_.PointerMove(X(p.x), X(p.y), modifiers, e); });
  }
  // A move in view pixels, for drags measured in device pixels.
  void MoveBy(Point from, int dyDevice, uint32_t modifiers = NoModifiers) {
    // The offset is added after scaling and counts from `from`, not from the previous move: -25
    // then -50 ends 50 device pixels above the start, not 75. Negative is up.
    Take([&](Orva::Panel::Edits& e) {
      view_.PointerMove(X(from.x), X(from.y) + dyDevice, modifiers, e);
    });
  }
  void Up(Point p, uint32_t modifiers = NoModifiers) {
    Take([&](Orva::Panel::Edits& e) { view_.PointerUp(X(p.x), X(p.y), modifiers, e); });
  }
  void Wheel(Point p, double steps, uint32_t modifiers = NoModifiers) {
    Take([&](Orva::Panel::Edits& e) { view_.Wheel(X(p.x), X(p.y), steps, modifiers, e); });
  }
  void DoubleClick(Point p) {
    Take([&](Orva::Panel::Edits& e) { view_.DoubleClick(X(p.x), X(p.y), NoModifiers, e); });
  }
  void Lost() {
    Take([&](Orva::Panel::Edits& e) { view_.PointerLost(e); });
  }

  const std::vector<Edit>& Seen() const { return edits_; }

 private:
  int X(int v) const { return v * view_.Scale(); }
  void Take(const std::function<void(Orva::Panel::Edits&)>& event) {
    Orva::Panel::Edits out;
    out.count = 3;  // whatever a caller left there is not reported
    event(out);
    // Must come before the copy: a count beyond Capacity would read past the end of `items`. The
    // ASSERT returns from Take alone, so the gesture goes on without these edits.
    ASSERT_LE(out.count, Orva::Panel::Edits::Capacity);
    edits_.insert(edits_.end(), out.items, out.items + out.count);
  }

  PanelView& view_;
  std::vector<Edit> edits_;
};

// The Set values of one well-formed edit of `id`; fails the test otherwise.
std::vector<double> OneGesture(const std::vector<Edit>& edits, ParameterId id) {
  std::vector<double> values;
  const std::string seen = Describe(edits);
  // The size test comes first because front() and back() need a non-empty vector. A failure
  // returns no values, just like a good Begin, End pair; only the recorded failure tells them
  // apart.
  if (edits.size() < 2 || edits.front().kind != Edit::Kind::Begin ||
      edits.back().kind != Edit::Kind::End) {
    ADD_FAILURE() << "not Begin ... End: " << seen;
    return values;
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    EXPECT_EQ(edits[i].id, id) << seen;
    // Both ends are known to be Begin and End by now, so what lies between must be a Set; another
    // Begin or End there means two edits ran together.
    if (i > 0 && i + 1 < edits.size()) {
      EXPECT_EQ(edits[i].kind, Edit::Kind::Set) << seen;
      values.push_back(edits[i].value);
    }
  }
  return values;
}

PanelState Shown(double frequency, double resonance, bool extended) {
  PanelState state;
  state.frequency = frequency;
  state.resonance = resonance;
  state.extended = extended;
  state.status = "Range 20Hz - 20.0KHz";
  return state;
}

TEST(PanelPointer, EachGestureGivesOneWellFormedEdit) {
  const Point frequency = CentreOf(ParameterId::Frequency);
  const Point resonance = CentreOf(ParameterId::Resonance);
  const Point extended = CentreOf(ParameterId::Extended);
  const Point reset = CentreOf(ParameterId::Reset);
  const Point away{frequency.x, 10};  // the title bar
  // `sets` holds the values expected between Begin and End. `gesture` gets the scale so that a
  // drag in device pixels covers the same part of the range at every scale: the values below work
  // out to 200 1x pixels for the full range.
  struct Case {
    const char* what;
    PanelState shown;
    std::function<void(Hand&, int scale)> gesture;
    ParameterId id;
    std::vector<double> sets;
  };
  const Case cases[] = {
      {"drag up a quarter of the range, in two moves",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int scale) {
         // 0.5 + 25/200 = 0.625, then 0.5 + 50/200 = 0.75. The release is where the last move was,
         // so it adds no third Set.
         h.Down(frequency);
         h.MoveBy(frequency, -25 * scale);
         h.MoveBy(frequency, -50 * scale);
         h.Up({frequency.x, frequency.y - 50});
       },
       ParameterId::Frequency,
       {0.625, 0.75}},
      {"drag down, released far off the knob",
       Shown(0.5, 0.5, false),
       [&](Hand& h, int scale) {
         // The release counts as a last move: 0.5 - 40/200 = 0.3, then 20 pixels below the press
         // 0.5 - 20/200 = 0.4. The 60 pixels sideways change nothing.
         h.Down(resonance);
         h.MoveBy(resonance, 40 * scale);
         h.Up({resonance.x + 60, resonance.y + 20});
       },
       ParameterId::Resonance,
       {0.3, 0.4}},
      {"Fine drag: a tenth as far",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int scale) {
         h.Down(frequency, Fine);
         h.MoveBy(frequency, -100 * scale, Fine);
         h.Up({frequency.x, frequency.y - 100}, Fine);
       },
       ParameterId::Frequency,
       {0.55}},
      {"Fine let go mid-drag carries on from where the knob is",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int scale) {
         // The move that drops Fine is at the same spot and gives no Set; it makes 0.55 the new
         // starting point. The next 20 pixels add 20/200 for 0.65. Counting all 120 pixels at full
         // speed would jump to the top instead.
         h.Down(frequency, Fine);
         h.MoveBy(frequency, -100 * scale, Fine);
         h.MoveBy(frequency, -100 * scale);
         h.MoveBy(frequency, -120 * scale);
         h.Up({frequency.x, frequency.y - 120});
       },
       ParameterId::Frequency,
       {0.55, 0.65}},
      {"held at the top, and turning back at once",
       Shown(0.9, 0.0, false),
       [&](Hand& h, int scale) {
         // 0.9 + 100/200 is held at 1.0 and the surplus is forgotten: 20 pixels back give 1.0 -
         // 20/200 = 0.9. Measured from the press, the pointer would still be 80 pixels up and the
         // knob stuck at 1.0.
         h.Down(frequency);
         h.MoveBy(frequency, -100 * scale);
         h.MoveBy(frequency, -80 * scale);
         h.Up({frequency.x, frequency.y - 80});
       },
       ParameterId::Frequency,
       {1.0, 0.9}},
      {"pressed and let go without moving",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int) {
         h.Down(frequency);
         h.Up(frequency);
       },
       ParameterId::Frequency,
       {}},
      {"wheel up three steps",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int) { h.Wheel(frequency, 3.0); },
       ParameterId::Frequency,
       {0.56}},
      {"Fine wheel down",
       Shown(0.5, 0.5, false),
       [&](Hand& h, int) { h.Wheel(resonance, -5.0, Fine); },
       ParameterId::Resonance,
       {0.49}},
      {"wheel held to the range",
       Shown(0.5, 0.01, false),
       [&](Hand& h, int) { h.Wheel(resonance, -2.0); },
       ParameterId::Resonance,
       {0.0}},
      {"double-click back to the default",
       Shown(0.1, 0.0, false),
       [&](Hand& h, int) { h.DoubleClick(frequency); },
       ParameterId::Frequency,
       {0.5}},
      {"double-click as a window system reports it: down, up, double-click, up",
       Shown(0.5, 0.7, false),
       [&](Hand& h, int) {
         // The first press and release give Begin, End. The double-click gives Begin, Set, End by
         // itself, as the case above shows, so the last release must add nothing.
         h.Down(resonance);
         h.Up(resonance);
         h.DoubleClick(resonance);
         h.Up(resonance);
       },
       ParameterId::Resonance,
       {}},  // checked below: two edits
      {"Extended clicked on",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int) {
         h.Down(extended);
         h.Up(extended);
       },
       ParameterId::Extended,
       {1.0}},
      {"Extended clicked off",
       Shown(0.5, 0.0, true),
       [&](Hand& h, int) {
         // A click sets the opposite of what is shown, here 1 to 0, and a small move inside the
         // button does not spoil it.
         h.Down(extended);
         h.Move({extended.x + 5, extended.y});
         h.Up({extended.x + 5, extended.y});
       },
       ParameterId::Extended,
       {0.0}},
      {"Reset clicked: the rise and the fall",
       Shown(0.2, 0.6, false),
       [&](Hand& h, int) {
         h.Down(reset);
         h.Up(reset);
       },
       ParameterId::Reset,
       {1.0, 0.0}},
      {"Reset pressed, left and come back to before the release",
       Shown(0.2, 0.6, false),
       [&](Hand& h, int) {
         // Leaving the button does not cancel the press; what counts is being over it at the
         // release.
         h.Down(reset);
         h.Move(away);
         h.Move(reset);
         h.Up(reset);
       },
       ParameterId::Reset,
       {1.0, 0.0}},
      {"drag ended by the pointer's loss",
       Shown(0.5, 0.0, false),
       [&](Hand& h, int scale) {
         // The loss closes the edit at the last value, 0.5 + 20/200 = 0.6. The release that
         // follows finds no drag and must not send a second End.
         h.Down(frequency);
         h.MoveBy(frequency, -20 * scale);
         h.Lost();
         h.Up(frequency);
       },
       ParameterId::Frequency,
       {0.6}},
  };
  for (int scale = MinScale; scale <= MaxScale; ++scale) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << scale << "x");
      PanelView view(scale);
      view.Show(c.shown);
      Hand hand(view);
      c.gesture(hand, scale);
      // An empty `sets` together with Resonance singles out the double-click sequence, whose two
      // edits OneGesture would reject as one. The press without a move is on Frequency, so it
      // takes the usual path; a new Resonance case without Sets would land here.
      if (c.sets.empty() && c.id == ParameterId::Resonance) {
        // The double-click's own edit follows the first press's.
        const std::vector<Edit>& edits = hand.Seen();
        ASSERT_EQ(edits.size(), 5u) << Describe(edits);
        EXPECT_EQ(OneGesture({edits.begin(), edits.begin() + 2}, c.id), std::vector<double>{});
        EXPECT_EQ(OneGesture({edits.begin() + 2, edits.end()}, c.id), std::vector<double>{0.0});
        continue;
      }
      const std::vector<double> sets = OneGesture(hand.Seen(), c.id);
      ASSERT_EQ(sets.size(), c.sets.size()) << Describe(hand.Seen());
      for (std::size_t i = 0; i < sets.size(); ++i) {
        // A tolerance, because sums of decimal fractions such as 0.5 - 0.2 need not be exact in
        // binary.
        EXPECT_NEAR(sets[i], c.sets[i], 1e-12) << Describe(hand.Seen());
      }
    }
  }
}

TEST(PanelPointer, WhatGivesNoEdit) {
  const Point frequency = CentreOf(ParameterId::Frequency);
  const Point extended = CentreOf(ParameterId::Extended);
  const Point reset = CentreOf(ParameterId::Reset);
  const Point away{100, 10};  // the title bar, between its icons
  struct Case {
    const char* what;
    PanelState shown;
    std::function<void(Hand&)> gesture;
  };
  const Case cases[] = {
      {"Reset released outside", Shown(0.5, 0.0, false),
       [&](Hand& h) {
         h.Down(reset);
         h.Move(away);
         h.Up(away);
       }},
      {"Extended released on Reset", Shown(0.5, 0.0, false),
       [&](Hand& h) {
         // The release is over a button, but not the pressed one, so neither is clicked.
         h.Down(extended);
         h.Up(reset);
       }},
      {"Reset pressed, the pointer lost", Shown(0.5, 0.0, false),
       [&](Hand& h) {
         h.Down(reset);
         h.Lost();
         h.Up(reset);
       }},
      {"the title bar's icons", Shown(0.5, 0.0, false),
       [&](Hand& h) {
         for (const ButtonLayout& button : Layout.buttons) {
           ParameterId id{};
           if (BoundParameter(button.action, id)) continue;
           const Point p{button.pos.x + 2, button.pos.y + 2};
           h.Down(p);
           h.Up(p);
           h.DoubleClick(p);
           h.Up(p);
           h.Wheel(p, 1.0);
         }
       }},
      {"the wheel off the knobs, and at the end of the range", Shown(1.0, 0.0, false),
       [&](Hand& h) {
         // Frequency is already at 1.0, so two steps up change nothing, and not even an empty
         // Begin, End pair may be sent. The NaN and the infinity must be dropped just as quietly.
         h.Wheel(away, 1.0);
         h.Wheel(extended, 1.0);
         h.Wheel(frequency, 2.0);
         h.Wheel(frequency, std::numeric_limits<double>::quiet_NaN());
         h.Wheel(frequency, std::numeric_limits<double>::infinity());
       }},
      {"a drag that starts off the knobs", Shown(0.5, 0.0, false),
       [&](Hand& h) {
         // What is under the press decides the gesture; passing over a knob later does not take
         // hold of it.
         h.Down(away);
         h.Move(frequency);
         h.Move({frequency.x, frequency.y - 30});
         h.Up(frequency);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelView view(2);
    view.Show(c.shown);
    Hand hand(view);
    c.gesture(hand);
    EXPECT_EQ(Describe(hand.Seen()), "");
  }
}

// The drag owns its knob: a value the host shows meanwhile is drawn, and the
// drag carries on from where the pointer says.
TEST(PanelPointer, AHostChangeMidDragDoesNotMoveTheDrag) {
  PanelView view(1);
  view.Show(Shown(0.5, 0.0, false));
  const Point frequency = CentreOf(ParameterId::Frequency);
  Hand hand(view);
  hand.Down(frequency);
  hand.MoveBy(frequency, -20);
  view.Show(Shown(0.1, 0.0, false));  // automation moved it
  // Still counted from the press: 0.5 + 40/200 = 0.7. Had the drag taken up the host's 0.1,
  // another 20 pixels would have given 0.2.
  hand.MoveBy(frequency, -40);
  hand.Up({frequency.x, frequency.y - 40});
  // Compared exactly, unlike the table above, so the order of the view's arithmetic matters. The
  // outer parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(OneGesture(hand.Seen(), ParameterId::Frequency), (std::vector<double>{0.6, 0.7}));
  // The next drag starts from what is shown.
  Hand next(view);
  // The last Show left 0.1, so 20 pixels give 0.2. The second Hand starts with an empty record,
  // which leaves the first drag's edits out.
  next.Down(frequency);
  next.MoveBy(frequency, -20);
  next.Up({frequency.x, frequency.y - 20});
  EXPECT_EQ(OneGesture(next.Seen(), ParameterId::Frequency), (std::vector<double>{0.2}));
}

// A NaN shown is the bottom of the range, and a second press (its release
// lost) ends the first drag before it starts another.
TEST(PanelPointer, OddInputStaysWellFormed) {
  PanelView view(3);
  view.Show(Shown(std::numeric_limits<double>::quiet_NaN(), 0.0, false));
  const Point frequency = CentreOf(ParameterId::Frequency);
  const Point resonance = CentreOf(ParameterId::Resonance);
  Hand hand(view);
  hand.Down(frequency);
  // Three device pixels to one at this scale, so this is 20 1x pixels: 0 + 20/200 = 0.1.
  hand.MoveBy(frequency, -3 * 20);
  // No Up before this: the press itself must send Frequency's End and then Resonance's Begin, and
  // the loss sends the last End. That makes Begin, Set, End, Begin, End, split after the third
  // below.
  hand.Down(resonance);
  hand.Lost();
  ASSERT_EQ(hand.Seen().size(), 5u) << Describe(hand.Seen());
  EXPECT_EQ(OneGesture({hand.Seen().begin(), hand.Seen().begin() + 3}, ParameterId::Frequency),
            std::vector<double>{0.1});
  EXPECT_EQ(OneGesture({hand.Seen().begin() + 3, hand.Seen().end()}, ParameterId::Resonance),
            std::vector<double>{});
}

}  // namespace
