// A TEXTFILE-like declaration (one text field spanning the record) bound to the ASCII entry, and
// its statements made through the runtime's file-statement interface (nx::Table), which packs
// the arguments, carries string arguments and text results on the string stack, and clears the
// error before every call.
#pragma once

#include "nxkit/arg_reader.h"
#include "nxrun/contract.h"
#include "nxrun/files.h"
#include "nxrun/runtime.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int32_t ASCII(uint16_t code, TableDescriptor *table, const uint8_t *args);

namespace nx::text::testing {

inline std::vector<uint8_t> line_field_list(uint16_t length) {
    std::vector<uint8_t> fl = {NX_FL_GROUP, NX_FL_FIELD, 0, 0};
    for (char c : std::string_view("ASC:LINE"))
        fl.push_back(uint8_t(c));
    fl.push_back(0);
    fl.push_back(NX_FL_STRING);
    fl.push_back(uint8_t(length));
    fl.push_back(uint8_t(length >> 8));
    fl.push_back('@');
    fl.push_back('s');
    fl.push_back(0);
    fl.push_back(NX_FL_END);
    return fl;
}

class TextFile {
public:
    TextFile(std::string name, uint16_t record_length, std::string options = {},
             uint8_t attributes = NX_ATTR_CREATE)
        : name_(std::move(name)), options_(std::move(options)), fields_(line_field_list(record_length)),
          record_(record_length, ' ') {
        td_.dispatch = ASCII;
        td_.name = name_.data();
        td_.name_length = uint16_t(name_.size());
        td_.options = options_.empty() ? nullptr : options_.data();
        td_.options_length = uint16_t(options_.size());
        td_.attributes = attributes;
        td_.record_length = record_length;
        td_.field_list = fields_.data();
        td_.record = record_.data();
    }
    ~TextFile() {
        if (td_.driver_object)
            call(NX_OP_CLOSE);
        if (td_.driver_object)
            call(NX_OP_SEND, {}, "FREEFILE");
    }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // One statement; `error` is what it posted (0 when nothing), `text` its text result.
    int32_t call(uint16_t code, const kit::ArgWriter &args = {}, std::string_view string_arg = {},
                 bool push = false) {
        const std::string arg(string_arg);
        const bool with_string = push || !string_arg.empty();
        const int32_t r = nx::Table(td_).call(code, {args.data(), args.size()}, with_string ? &arg : nullptr, &text);
        error = nx::Table::error();
        return r;
    }
    int open(uint16_t mode = 0x42) { return call(NX_OP_OPEN, kit::ArgWriter().u16(mode)), error; }
    int share(uint16_t mode = 0x42) { return call(NX_OP_SHARE, kit::ArgWriter().u16(mode)), error; }
    int close() { return call(NX_OP_CLOSE), error; }
    int next() { return call(NX_OP_NEXT), error; }
    int set_file() { return call(NX_OP_SET_FILE), error; }
    int get(uint32_t p) { return call(NX_OP_GET_POINTER, kit::ArgWriter().u32(p)), error; }
    int add() { return call(NX_OP_ADD), error; }
    int32_t bytes() { return call(NX_OP_BYTES); }
    int32_t pointer() { return call(NX_OP_POINTER); }
    int32_t eof() { return call(NX_OP_EOF); }
    std::string send(std::string_view command) {
        call(NX_OP_SEND, {}, command, true);
        return text;
    }
    std::string position() {
        call(NX_OP_POSITION);
        return text;
    }

    // The record as stored, and setting it (blank-padded) for a write.
    std::string record() const { return std::string(record_.begin(), record_.end()); }
    std::string line() const {  // the record without its trailing blanks
        std::string s = record();
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    void set_record(std::string_view text) {
        std::fill(record_.begin(), record_.end(), ' ');
        std::memcpy(record_.data(), text.data(), std::min(text.size(), record_.size()));
    }
    TableDescriptor &descriptor() { return td_; }
    bool has_object() const { return td_.driver_object != nullptr; }

    int error = 0;
    std::string text;

private:
    std::string name_, options_;
    std::vector<uint8_t> fields_;
    std::vector<uint8_t> record_;
    TableDescriptor td_{};
};

} // namespace nx::text::testing
