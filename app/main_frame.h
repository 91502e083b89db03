// LINKARY, the main procedure: it opens the frame M__LINKARY$APPFRAME, opens CATEGORIES and then
// LINKARY through their use counts (so both stay open as long as the frame lives), serves the menu
// and, once the frame is closed, lowers the counts and returns.
//
// The menu is one table (menu_rows()): every row is the runtime's menu item plus the procedure it
// starts; how a procedure runs (on the frame's thread or a thread of its own) is the procedure
// table's business (procedures.h). Rows bound to a standard action need no procedure.
#pragma once

#include "nxui/window.h"

#include <span>
#include <string_view>

namespace linkary {

inline constexpr const char *kFrameLabel = "M__LINKARY$APPFRAME";

struct MenuRow {
    nx::ui::MenuItem item;       // id: kFirstMenuId + the row's index
    std::string_view procedure;  // empty for menus, separators and standard actions
};
inline constexpr int kFirstMenuId = 100;

std::span<const MenuRow> menu_rows();
std::span<const nx::ui::MenuItem> frame_menu();  // the items of menu_rows(), as the frame takes them
const nx::ui::WindowDesc &frame_description();

void main_procedure();

// Makes the frame's menu item that starts `procedure` available or not (no frame: nothing).
void enable_menu_item(std::string_view procedure, bool on);

} // namespace linkary
