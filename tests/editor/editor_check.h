// SPDX-License-Identifier: MIT
// The editor check's body: the checks every plug-in format's editor is held
// to, written once against the driver interface (editor_driver.h) and the
// screen (screen.h). A format's main makes its driver and calls Main.
//
//   CHECK PLUGIN [--only N,N...] [--shots DIR]
//
// The table has the battery's form (check, build, result, key figure), then
// "N passed, N failed"; exit status 0 when all pass. --only runs those rows
// alone; --shots writes what the screen showed in each state as a PPM
// picture (scale, state) into DIR, to look at, with DIR/shots.txt naming
// each picture and its state as orva-skin-preview's options.
//
// The rows:
//   1 size        the editor opens at the panel's size at 1x, 2x and 3x; a
//                 scale the host chooses and a size it proposes snap to the
//                 steps; asked for none, it opens at the system's (X11:
//                 Xft.dpi)
//   2 pixels      what the screen shows is the drawing core's pixels, bit
//                 for bit, for a table of states at each scale, each set
//                 from the host's side while the editor is open (so the
//                 editor redraws on the host's change)
//   3 drag        a vertical drag of each knob, plain and with Shift (Fine),
//                 and one past the editor's edge: the edits the core gives
//                 for those pointer moves reach the host as one gesture, and
//                 the host shows the last value
//   4 wheel       wheel notches over a knob: the core's edits, one gesture
//                 a notch
//   5 double-click  a double-click on a knob: back to its default
//   6 clicks      Extended and Reset clicked: one gesture each (Reset's
//                 press and release in one), the host shows the range on,
//                 the knobs back; the screen follows
//   7 lifecycle   50 editors opened and closed on one instance, each given
//                 back, no window left behind; two instances' editors open
//                 at once, each showing its own state, and two editors of
//                 one instance where the format has them; the host's window
//                 destroyed before the editor is closed; no window class
//                 left registered once all are closed (Windows); no error
//                 of the plug-in's reaches the host's error handler
#pragma once

#include "editor_driver.h"

namespace EditorCheck {

int Main(Driver& driver, const char* program, int argc, char** argv);

}  // namespace EditorCheck
