// SPDX-License-Identifier: MIT
// VirtualDJ's own looks, which only the skin preview shows: the lamp lit
// while VirtualDJ has the effect on, and a button's look with the pointer
// over it. The editors have neither (their title bar's icons do nothing and
// have no hover look), so they never include this.
#pragma once

#include <string_view>

#include "panel/panel_view.h"

namespace Orva::Panel {

struct SkinLooks {
  bool effectActive = false;  // the lamp lit
  std::string_view hovered;   // the action of the button under the pointer; empty for none
};

// Takes `looks` for the next Show().
void ShowSkinLooks(PanelView& view, const SkinLooks& looks) noexcept;

}  // namespace Orva::Panel
