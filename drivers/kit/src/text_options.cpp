// The text driver's options (rules in text_options.h).
#include "nxkit/text_options.h"

#include <cctype>
#include <vector>

namespace nx::kit {

namespace {

std::string normalised(std::string_view option) {
    std::string out;
    for (char c : option) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isspace(u)) out += static_cast<char>(std::toupper(u));
    }
    return out;
}

// Decimal digits from the start of `s` (with a leading "-" when `signed_value`), 0 when there are
// none. Saturates instead of overflowing: the setters judge the value.
int64_t leading_number(std::string_view s, size_t &used, bool signed_value = false) {
    used = 0;
    bool negative = false;
    if (signed_value && !s.empty() && s[0] == '-') {
        negative = true;
        used = 1;
    }
    int64_t v = 0;
    const size_t digits_from = used;
    while (used < s.size() && std::isdigit(static_cast<unsigned char>(s[used]))) {
        if (v < 1'000'000'000'000) v = v * 10 + (s[used] - '0');
        ++used;
    }
    if (used == digits_from) used = 0;   // "-" alone is no number
    return negative ? -v : v;
}

int64_t leading_number(std::string_view s, bool signed_value = false) {
    size_t used;
    return leading_number(s, used, signed_value);
}

enum class Switch { On, Off, Other };
Switch on_off(std::string_view v) {
    if (v.starts_with("ON")) return Switch::On;
    if (v.starts_with("OFF")) return Switch::Off;
    return Switch::Other;
}

std::string on_off_text(bool on) { return on ? "ON" : "OFF"; }

void apply_switch(std::string_view value, bool current, bool (TextOptionSettings::*set)(bool),
                  TextOptionSettings &s) {
    Switch w = on_off(value);
    if (w == Switch::Other) return;
    const bool on = w == Switch::On;
    if (on != current) (s.*set)(on);
}

// ENDOFRECORD=n,c1,...,cn: the count, then up to n codes, each after a comma.
void apply_end_of_record(std::string_view value, TextOptionSettings &s) {
    size_t used;
    const int64_t count = leading_number(value, used);
    std::vector<int64_t> codes;
    value.remove_prefix(used);
    while (int64_t(codes.size()) < count && value.size() > 1 && value[0] == ',' &&
           std::isdigit(static_cast<unsigned char>(value[1]))) {
        value.remove_prefix(1);
        codes.push_back(leading_number(value, used));
        value.remove_prefix(used);
    }
    s.set_end_of_record(count, codes);
}

struct Keyword {
    std::string_view word;
    std::string (*reply)(const TextOptionSettings &);
    void (*apply)(std::string_view value, TextOptionSettings &);
};

const Keyword kKeywords[] = {
    {"TAB", [](const TextOptionSettings &s) { return std::to_string(s.tab()); },
     [](std::string_view v, TextOptionSettings &s) { s.set_tab(leading_number(v, true)); }},
    {"CLIP", [](const TextOptionSettings &s) { return on_off_text(s.clip()); },
     [](std::string_view v, TextOptionSettings &s) {
         apply_switch(v, s.clip(), &TextOptionSettings::set_clip, s);
     }},
    {"ENDOFRECORD", [](const TextOptionSettings &s) { return s.end_of_record(); }, apply_end_of_record},
    {"QUICKSCAN", [](const TextOptionSettings &s) { return on_off_text(s.quick_scan()); },
     [](std::string_view v, TextOptionSettings &s) {
         apply_switch(v, s.quick_scan(), &TextOptionSettings::set_quick_scan, s);
     }},
    {"FILEBUFFERS", [](const TextOptionSettings &s) { return std::to_string(s.buffer_size()); },
     [](std::string_view v, TextOptionSettings &s) { s.set_buffer_blocks(leading_number(v)); }},
};

} // namespace

std::string text_option(std::string_view option, TextOptionSettings &settings) {
    const std::string text = normalised(option);
    if (text.empty()) return {};
    for (const Keyword &k : kKeywords) {
        if (k.word[0] != text[0]) continue;
        if (!std::string_view(text).starts_with(k.word)) return {};
        std::string reply = k.reply(settings);
        if (text.size() > k.word.size() && text[k.word.size()] == '=')
            k.apply(std::string_view(text).substr(k.word.size() + 1), settings);
        return reply;
    }
    return {};
}

void text_option_string(std::string_view options, TextOptionSettings &settings) {
    for (size_t slash = options.find('/'); slash != std::string_view::npos;
         slash = options.find('/', slash + 1))
        text_option(options.substr(slash + 1), settings);
}

} // namespace nx::kit
