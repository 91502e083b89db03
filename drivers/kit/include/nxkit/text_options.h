// The text driver's options: "TAB", "CLIP", "ENDOFRECORD", "QUICKSCAN", "FILEBUFFERS".
//
// One option text is handled as: normalise (drop white space, upper-case letters); choose the
// keyword by the first character and match it whole; reply the current value; when "=" follows
// the keyword, read the value and apply it. Numbers are read from their leading digits (TAB also
// takes a minus sign), so a value that does not start with a digit reads as 0; "ON" and "OFF"
// are recognised by their first 2 and 3 characters, other values are ignored. Unknown keywords
// are ignored with an empty reply.
//
// The settings live in the driver's table object; the driver wires them with TextOptionSettings.
// Every setter may refuse a value (return false): the old value is then kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nx::kit {

class TextOptionSettings {
public:
    virtual ~TextOptionSettings() = default;

    virtual uint32_t buffer_size() const = 0;             // bytes
    virtual bool set_buffer_blocks(int64_t blocks) = 0;   // FILEBUFFERS=n: n times 512 bytes
    virtual bool quick_scan() const = 0;
    virtual bool set_quick_scan(bool on) = 0;             // only called with a change
    virtual std::string end_of_record() const = 0;        // the bytes themselves
    // ENDOFRECORD=n,c1,...,cn: `count` as given, `codes` the codes actually present (at most
    // `count` of them, each as read, not yet cut to a byte).
    virtual bool set_end_of_record(int64_t count, std::span<const int64_t> codes) = 0;
    virtual bool clip() const = 0;
    virtual bool set_clip(bool on) = 0;                   // only called with a change
    virtual int32_t tab() const = 0;
    virtual bool set_tab(int64_t tab) = 0;
};

// Handles one option text; answers the reply (the value before any change).
std::string text_option(std::string_view option, TextOptionSettings &settings);

// The driver option string of a declaration: every option starts right after a "/" and runs to
// the end of the string (a following "/" ends its value).
void text_option_string(std::string_view options, TextOptionSettings &settings);

} // namespace nx::kit
