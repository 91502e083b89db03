#include "text_settings.h"

#include "nxkit/text_options.h"

#include <algorithm>

namespace nx::text {

namespace {

const std::string kCrLf = "\r\n";

class Settings final : public kit::TextOptionSettings {
public:
    explicit Settings(TextTable &t) : t_(t) {}

    uint32_t buffer_size() const override { return static_cast<uint32_t>(t_.buffer.size()); }
    bool set_buffer_blocks(int64_t blocks) override {
        blocks = std::clamp<int64_t>(blocks, 0, kMaxBufferBlocks);
        return replace_buffer(t_, static_cast<uint32_t>(blocks) * kBufferBlock);
    }
    bool quick_scan() const override { return t_.has_flag(kQuickScan); }
    bool set_quick_scan(bool on) override {
        text::set_quick_scan(t_, on);
        return true;
    }
    std::string end_of_record() const override { return t_.end_of_record; }
    bool set_end_of_record(int64_t count, std::span<const int64_t> codes) override {
        // An empty sequence, a count the codes do not fill and codes that are not bytes are
        // refused: a line must be able to end, and the old sequence stays.
        if (count <= 0 || count > int64_t(kMaxEndOfRecord) || codes.size() < size_t(count))
            return false;
        std::string eor;
        for (int64_t c : codes.first(size_t(count))) {
            if (c < 0 || c > 255)
                return false;
            eor.push_back(static_cast<char>(c));
        }
        t_.end_of_record = std::move(eor);
        return true;
    }
    bool clip() const override { return t_.clip; }
    bool set_clip(bool on) override {
        t_.clip = on;
        return true;
    }
    int32_t tab() const override { return t_.tab; }
    bool set_tab(int64_t tab) override {
        if (tab < INT16_MIN || tab > INT16_MAX)
            return false;
        t_.tab = static_cast<int16_t>(tab);
        return true;
    }

private:
    TextTable &t_;
};

} // namespace

uint32_t default_buffer_size(bool quick_scan, uint16_t record_length) {
    if (record_length >= 32751)
        return std::max<uint32_t>(65503, record_length + uint32_t(kCrLf.size()));
    return std::max<uint32_t>(quick_scan ? 1024 : 512, 2u * record_length);
}

int apply_defaults(TextTable &t, uint16_t mode) {
    const bool quick = mode & (NX_SHARE_DENY_ALL | NX_SHARE_DENY_WRITE);
    ByteBuffer io, conversion;
    if (!io.allocate(default_buffer_size(quick, t.record_length)))
        return 8;
    if ((t.attributes & kit::TABLE_ATTR_OEM) && !conversion.allocate(t.record_length))
        return 8;
    t.end_of_record = kCrLf;
    t.tab = 8;
    t.clip = true;
    t.set_flag(kQuickScan, quick);
    t.buffer.swap(io);
    t.conversion.swap(conversion);
    if (t.file)
        t.file->attach(t.buffer.span(), quick);
    return 0;
}

bool replace_buffer(TextTable &t, uint32_t bytes) {
    ByteBuffer fresh;
    if (!fresh.allocate(bytes))
        return false;
    if (t.file)
        t.file->attach(fresh.span(), t.has_flag(kQuickScan));
    t.buffer.swap(fresh);  // the old buffer goes with `fresh`, after the file let go of it
    return true;
}

void set_quick_scan(TextTable &t, bool on) {
    t.set_flag(kQuickScan, on);
    if (t.file)
        t.file->attach(t.buffer.span(), on);
}

std::string apply_option(TextTable &t, std::string_view option) {
    Settings settings(t);
    return kit::text_option(option, settings);
}

void apply_option_string(TextTable &t, std::string_view options) {
    Settings settings(t);
    kit::text_option_string(options, settings);
}

} // namespace nx::text
