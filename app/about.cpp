// ABOUT$WINDOW: three lines of plain text at their design places.
#include "about.h"

#include "nxui/window.h"

#include <array>

namespace linkary {

using namespace nx::ui;

void about() {
    static const std::array<Control, 3> kControls{{
        {.kind = ControlKind::Text, .text = "Linkary v0.90", .x = 38, .y = 10},
        {.kind = ControlKind::Text, .text = "The author is not responsible for the", .x = 11, .y = 40},
        {.kind = ControlKind::Text, .text = "contents of the sample locations.", .x = 17, .y = 50},
    }};
    Window win(WindowDesc{.label = kAboutLabel, .caption = "About Linkary", .kind = WindowKind::Separate,
                          .w = 140, .h = 68, .resizable = false, .controls = kControls});
    while (win.accept()) {
    }
}

} // namespace linkary
