#include "nxui/binding.h"
#include "nxui/field_text.h"

#include <charconv>

namespace nx::ui {

std::string Binding::read() const {
    switch (kind) {
    case Kind::Field: return field_to_text(field);
    case Kind::Long: return std::to_string(*number);
    case Kind::Custom: return get ? get() : std::string();
    case Kind::None: break;
    }
    return {};
}

void Binding::write(std::string_view text) const {
    switch (kind) {
    case Kind::Field: text_to_field(text, field); break;
    case Kind::Long: {
        size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        int32_t v = 0;
        std::from_chars(text.data() + i, text.data() + text.size(), v);
        *number = v;
        break;
    }
    case Kind::Custom:
        if (set) set(text);
        break;
    case Kind::None: break;
    }
}

} // namespace nx::ui
