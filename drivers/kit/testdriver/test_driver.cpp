// The recording test driver.
#include "test_driver.h"

#include "nxkit/dispatch.h"
#include "nxkit/file_copy.h"

#include <charconv>
#include <deque>
#include <map>
#include <stdexcept>

namespace nx::kit::testdriver {

namespace {

struct Script {
    std::map<uint16_t, std::deque<int>> answers;
    std::vector<Recorded> log;
    int live_memos = 0;
};
Script &state() {
    static Script s;
    return s;
}

int answer(uint16_t code) {
    auto it = state().answers.find(code);
    if (it == state().answers.end() || it->second.empty()) return 0;
    int e = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return e;
}

// The arguments of each code, as the operation table lists them: k key, p 32-bit pointer,
// c signed 32-bit count, w 16-bit mode, length or seconds.
std::string_view signature(uint16_t code) {
    switch (code) {
    case NX_OP_BUILD_INDEX: case NX_OP_BUILD_KEY: case NX_OP_GET_KEY: case NX_OP_POINTER_KEY:
    case NX_OP_RECORDS_KEY: case NX_OP_SET_FILE_KEY: case NX_OP_SET_KEY: case NX_OP_SET_KEY_KEY:
    case NX_OP_DUPLICATE_KEY: case NX_OP_POSITION_KEY: case NX_OP_RESET_KEY: case NX_OP_REGET_KEY:
        return "k";
    case NX_OP_GET_POINTER: case NX_OP_SET_FILE_POINTER: case NX_OP_PUT_POINTER: return "p";
    case NX_OP_GET_KEYPOINTER: case NX_OP_SET_KEY_POINTER: case NX_OP_SET_KEY_KEY_POINTER: return "kp";
    case NX_OP_HOLD_TIMED: case NX_OP_ADD_LENGTH: case NX_OP_APPEND_LENGTH: case NX_OP_OPEN:
    case NX_OP_SHARE:
        return "w";
    case NX_OP_SKIP: return "c";
    case NX_OP_GET_POINTER_LENGTH: case NX_OP_PUT_POINTER_LENGTH: return "pw";
    default: return "";
    }
}

std::string hex(uintptr_t v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

void record(Call &call, std::string_view sig) {
    ArgReader a = call.args;   // a copy: the handler may read the arguments itself
    std::string args;
    for (char kind : sig) {
        if (!args.empty()) args += ' ';
        switch (kind) {
        case 'k': args += "k" + hex(reinterpret_cast<uintptr_t>(a.key())); break;
        case 'p': args += "p" + std::to_string(a.pointer()); break;
        case 'c': args += "c" + std::to_string(a.count()); break;
        case 'w': args += "w" + std::to_string(a.u16()); break;
        }
    }
    state().log.push_back({call.code, call.table->state, args, call.string_arg});
}

int recording_handler(Call &call) {
    record(call, signature(call.code));
    switch (call.code) {
    case NX_OP_BOF: case NX_OP_EOF: call.result = 0; break;
    case NX_OP_NEXT: call.result = 0; break;
    case NX_OP_POSITION: case NX_OP_POSITION_KEY: call.text_result = "POS"; break;
    case NX_OP_RECORDS: call.result = 42; break;
    case NX_OP_BYTES: call.result = 4096; break;
    }
    return answer(call.code);
}

int open_table(Call &call, uint16_t mode) {
    record(call, "");   // the kit has read the mode already: it is the hook's argument
    state().log.back().args = "w" + std::to_string(mode);
    return answer(call.code);
}

int copy_or_rename(Call &call) {
    record(call, "");
    if (int e = answer(call.code)) return e;
    return call.code == NX_OP_COPY ? copy_handler(call) : rename_handler(call);
}

int build_keys(DriverTable &t, TableDescriptor &td) {
    auto &table = static_cast<TestTable &>(t);
    table.keys.resize(td.key_count);
    for (uint16_t i = 0; i < td.key_count; ++i) {
        table.keys[i].descriptor = td.keys[i];
        table.keys[i].number = uint16_t(i + 1);
        if (td.keys[i]) td.keys[i]->driver_key = &table.keys[i];
    }
    t.key_array = table.keys.data();
    t.key_count = td.key_count;
    const int e = answer(kKeyBuild);
    if (e == kThrows) throw std::runtime_error("key build gave up");
    return e;
}

int build_memos(DriverTable &t, TableDescriptor &td) {
    auto &table = static_cast<TestTable &>(t);
    table.memos.resize(td.memo_count);
    for (uint16_t i = 0; i < td.memo_count; ++i) {
        MemoDescriptor *m = td.memos[i];
        table.memos[i].descriptor = m;
        if (!m) continue;
        table.memos[i].buffer.assign(m->size, ' ');
        m->buffer = table.memos[i].buffer.data();
        m->driver_memo = &table.memos[i];
        ++state().live_memos;
    }
    t.memo_array = table.memos.data();
    t.memo_count = td.memo_count;
    return 0;
}

void discard_memos(DriverTable &t) {
    for (TestMemo &m : static_cast<TestTable &>(t).memos)
        if (m.descriptor) --state().live_memos;
}

int parse_list(std::string_view text, std::vector<int> &out) {
    while (!text.empty()) {
        int v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc()) return 1;
        out.push_back(v);
        text.remove_prefix(size_t(r.ptr - text.data()));
        if (!text.empty() && text[0] == ',') text.remove_prefix(1);
    }
    return 0;
}

int option(Call &call, std::string_view command) {
    if (command == "LOG") {
        call.text_result = log_text();
        return 0;
    }
    if (command == "THROW") throw std::runtime_error("thrown on request");
    if (command == "RESET") {
        reset();
        return 0;
    }
    if (command.starts_with("ANSWER=")) {
        std::vector<int> list;
        if (parse_list(command.substr(7), list) || list.empty()) return 0;
        script(uint16_t(list[0]), std::vector<int>(list.begin() + 1, list.end()));
        return 0;
    }
    record(call, "");
    call.text_result = text_option(command, call.table_as<TestTable>().settings);
    return answer(call.code);
}

int import_file(Call &call) {
    record(call, "");
    return answer(kImportFile);
}

DriverDefinition make_definition() {
    DriverDefinition d;
    d.name = "TESTDRV";
    d.registration = &registration();
    d.field_rules = vorlex_field_rules();
    d.limits = {64000, 8, 8};
    d.key_info_size = sizeof(TestKey);
    d.default_extension = ".TST";
    d.make_table = make_table_of<TestTable>;
    d.build_keys = build_keys;
    d.build_memos = build_memos;
    d.discard_memos = discard_memos;
    for (uint16_t code = 1; code < kOperationCount; ++code) d.handlers[code] = recording_handler;
    for (uint16_t none : {34, 35, 39, 68, 69, 70, 71, 72}) d.handlers[none] = nullptr;
    d.handlers[NX_OP_COPY] = copy_or_rename;
    d.handlers[NX_OP_RENAME] = copy_or_rename;
    d.open = open_table;
    d.opened_values[1] = d.opened_values[2] = 1;
    d.import_file = import_file;
    d.validate_file = import_file;
    d.option = option;
    return d;
}

} // namespace

bool TestSettings::set_buffer_blocks(int64_t blocks) {
    if (blocks < 1 || blocks > 127) return false;   // the buffer must hold a record and its end
    buffer = uint32_t(blocks * 512);
    return true;
}

bool TestSettings::set_end_of_record(int64_t count, std::span<const int64_t> codes) {
    if (count < 1 || count > 255 || int64_t(codes.size()) < count) return false;
    eor.clear();
    for (int64_t c : codes) eor += char(uint8_t(c));
    return true;
}

bool TestSettings::set_tab(int64_t t) {
    if (t < -1000 || t > 1000) return false;
    tab_value = int32_t(t);
    return true;
}

const DriverDefinition &definition() {
    static const DriverDefinition d = make_definition();
    return d;
}

void reset() {
    state().answers.clear();
    state().log.clear();
}

void script(uint16_t code, std::vector<int> errors) {
    state().answers[code] = std::deque<int>(errors.begin(), errors.end());
}

const std::vector<Recorded> &log() { return state().log; }

std::string log_text() {
    std::string out;
    for (const Recorded &r : state().log) {
        if (!out.empty()) out += ' ';
        out += std::to_string(r.code);
        if (!r.args.empty()) out += "(" + r.args + ")";
        if (!r.string_arg.empty()) out += "\"" + r.string_arg + "\"";
    }
    return out;
}

int live_memo_buffers() { return state().live_memos; }

} // namespace nx::kit::testdriver
