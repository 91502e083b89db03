// What each operation does to a text table. The record pointer of a line is its 1-based byte
// offset in the file (0: none); its position text is that pointer as 4 bytes, little-endian.
#include "text_operations.h"

#include "file_lock.h"
#include "line_reader.h"
#include "line_writer.h"
#include "nxkit/file_copy.h"
#include "nxkit/file_name.h"
#include "nxrun/runtime.h"
#include "text_settings.h"
#include "text_table.h"

#include <algorithm>
#include <limits>

namespace nx::text {

namespace {

constexpr int kNotFound = 2;
constexpr int kDenied = 5;
constexpr int kNoLine = 33;
constexpr int kNoCreate = 54;
constexpr uint64_t kLastPointer = std::numeric_limits<uint32_t>::max();

TextTable &table(kit::Call &call) { return call.table_as<TextTable>(); }

std::span<uint8_t> record_of(const TextTable &t) { return {t.record, t.record_length}; }

std::span<const uint8_t> eor_of(const TextTable &t) {
    return {reinterpret_cast<const uint8_t *>(t.end_of_record.data()), t.end_of_record.size()};
}

const uint8_t *field_list(const TextTable &t) { return t.descriptor->field_list; }

uint32_t pointer_value(uint64_t one_based) { return static_cast<uint32_t>(std::min(one_based, kLastPointer)); }

// A position text of fewer than 4 bytes reads as if the missing bytes were zero.
uint32_t decode_position(std::string_view text) {
    uint32_t p = 0;
    for (size_t i = 0; i < std::min<size_t>(4, text.size()); ++i)
        p |= uint32_t(static_cast<uint8_t>(text[i])) << (8 * i);
    return p;
}

std::string encode_position(uint32_t p) {
    return {char(p & 0xFF), char(p >> 8 & 0xFF), char(p >> 16 & 0xFF), char(p >> 24 & 0xFF)};
}

// The size to trust: taken from the file again when others may write it and no window is
// trusted (shared, quick scan off), else the cached one.
int refresh_size(TextTable &t) {
    if (t.has_flag(kShared) && !t.has_flag(kQuickScan)) {
        uint64_t size = 0;
        if (t.file->size(size))
            return kDenied;
        t.file_size = size;
    }
    return 0;
}

std::string full_name(kit::Call &call, int &error) {
    std::string full;
    error = kit::full_file_name(call.table->name.view(), call.driver.default_extension, false, full);
    return full;
}

// ---- reading ---------------------------------------------------------------------------------

// The record as the runtime clears it, kept once per open so that a read copies it instead of
// walking the field list for every line. Only when the fields cover every byte of the record
// (clearing then does not depend on what the record held); otherwise each read clears.
int prepare_blank(TextTable &t) {
    t.blank.reset();
    ByteBuffer low, high;
    if (!low.allocate(t.record_length) || !high.allocate(t.record_length))
        return 8;
    std::fill_n(high.data(), t.record_length, uint8_t{0xFF});
    nx::clear_record(field_list(t), low.span().first(t.record_length));
    nx::clear_record(field_list(t), high.span().first(t.record_length));
    if (std::equal(low.data(), low.data() + t.record_length, high.data()))
        t.blank.swap(low);
    return 0;
}

std::span<const uint8_t> blank_of(const TextTable &t) {
    return t.blank.data() ? t.blank.span().first(t.record_length) : std::span<const uint8_t>{};
}

// Reads the line at pointer p (GET_POINTER, GET_POINTER_LENGTH, REGET, NEXT). A failed read
// leaves the line offset at the place tried and no line bytes, so NEXT stays where it was.
int read_at(TextTable &t, uint64_t p) {
    t.set_flag(kLineCurrent, false);
    if (p == 0)
        return 0;
    const uint64_t o = p - 1;
    if (int rc = refresh_size(t))
        return rc;
    t.line_offset = o;
    t.line_bytes = 0;
    if (o >= t.file_size) [[unlikely]]
        return kNoLine;
    const LineFormat format{eor_of(t), t.tab, blank_of(t)};
    if (format.blank.empty()) [[unlikely]]
        nx::clear_record(field_list(t), record_of(t));
    const LineRead r = read_line(*t.file, o, record_of(t), format, t.file_size);
    if (r.error) [[unlikely]]
        return r.error;
    t.line_bytes = r.consumed;
    if (t.attributes & kit::TABLE_ATTR_OEM) [[unlikely]]
        nx::convert_record(field_list(t), record_of(t), Charset::OemToAnsi);
    t.set_flag(kLineCurrent, true);
    return 0;
}

int get_pointer(kit::Call &call) { return read_at(table(call), call.args.pointer()); }

int get_pointer_length(kit::Call &call) {
    // The length argument does not bound the line: the record length does.
    const uint32_t p = call.args.pointer();
    return read_at(table(call), p);
}

int reget(kit::Call &call) { return read_at(table(call), decode_position(call.string_arg)); }

int next(kit::Call &call) {
    TextTable &t = table(call);
    const int rc = read_at(t, t.next_position);
    t.next_position = t.line_offset + t.line_bytes + 1;
    return rc;
}

int end_of_file(kit::Call &call) {
    TextTable &t = table(call);
    uint8_t byte = 0;
    size_t got = 0;
    const bool at_end = t.next_position == 0 || t.file->seek(t.next_position - 1) ||
                        t.file->read({&byte, 1}, got) || got == 0 || byte == kCtrlZ;
    call.result = at_end ? 1 : 0;
    return 0;
}

// ---- positioning -----------------------------------------------------------------------------

int set_file(kit::Call &call) {
    table(call).next_position = 1;
    return 0;
}

int set_file_pointer(kit::Call &call) {
    const uint32_t p = call.args.pointer();
    table(call).next_position = p ? p : 1;
    return 0;
}

int reset_file(kit::Call &call) {
    const uint32_t p = decode_position(call.string_arg);
    table(call).next_position = p ? p : 1;
    return 0;
}

int pointer(kit::Call &call) {
    const TextTable &t = table(call);
    call.result = t.has_flag(kLineCurrent) ? int32_t(pointer_value(t.line_offset + 1)) : 0;
    return 0;
}

int position(kit::Call &call) {
    const TextTable &t = table(call);
    call.text_result = encode_position(t.has_flag(kLineCurrent) ? pointer_value(t.line_offset + 1) : 0);
    return 0;
}

int file_bytes(kit::Call &call) {
    TextTable &t = table(call);
    if (int rc = refresh_size(t))
        return rc;
    call.result = static_cast<int32_t>(std::min<uint64_t>(t.file_size, INT32_MAX));
    return 0;
}

// ---- writing ---------------------------------------------------------------------------------

struct WriteRequest {
    uint64_t pointer = 0;    // 0 appends
    size_t length = 0;       // bytes of the record to write when clip is off
    bool truncates = false;  // a length of 0 was given
};

int write_line_at(TextTable &t, const WriteRequest &w) {
    if (t.has_flag(kReadOnly))
        return kDenied;
    const bool shared = t.has_flag(kShared);
    if (shared && t.lock.enter(*t.file))
        return kDenied;

    int rc = 0;
    uint64_t o = 0;
    if (w.pointer == 0) {
        rc = refresh_size(t);
        o = t.file_size;
    } else {
        o = w.pointer - 1;
    }
    if (!rc && t.file->seek(o))
        rc = kDenied;
    if (!rc) {
        t.line_offset = o;
        if (w.truncates) {
            if (t.file->truncate(o))
                rc = kDenied;
            else
                t.file_size = o;
        } else {
            t.line_bytes = 0;
            std::span<const uint8_t> source = record_of(t);
            if (t.attributes & kit::TABLE_ATTR_OEM) {
                // Convert a copy: the record buffer itself stays as the program left it.
                std::copy(source.begin(), source.end(), t.conversion.data());
                const std::span<uint8_t> copy = t.conversion.span().first(source.size());
                nx::convert_record(field_list(t), copy, Charset::AnsiToOem);
                source = copy;
            }
            const auto text = line_text(source, t.clip, w.length);
            rc = write_line(*t.file, text, eor_of(t), t.line_bytes);
            if (!rc) {
                t.file_size = std::max(t.file_size, o + t.line_bytes);
                t.set_flag(kLineCurrent, true);
            }
        }
    }
    // Another program may append as soon as the lock is gone: what this write buffered goes
    // out first.
    if (shared && t.file->write_back() && !rc)
        rc = kDenied;
    if (shared)
        t.lock.release(*t.file);
    return rc;
}

int add(kit::Call &call) { return write_line_at(table(call), {0, table(call).record_length, false}); }

int add_length(kit::Call &call) {
    const uint16_t n = call.args.length();
    return write_line_at(table(call), {0, n, n == 0});
}

int put(kit::Call &call) {
    TextTable &t = table(call);
    return write_line_at(t, {t.line_offset + 1, t.record_length, false});
}

int put_pointer(kit::Call &call) {
    const uint32_t p = call.args.pointer();
    return write_line_at(table(call), {p, table(call).record_length, false});
}

int put_pointer_length(kit::Call &call) {
    const uint32_t p = call.args.pointer();
    const uint16_t n = call.args.length();
    return write_line_at(table(call), {p, n, n == 0});
}

// ---- the file --------------------------------------------------------------------------------

int close_file(kit::Call &call) {
    TextTable &t = table(call);
    if (t.file) {
        t.lock.forget();  // closing the handle frees the lock
        t.file->close(true);
        t.file.reset();
    }
    t.buffer.reset();
    t.conversion.reset();
    t.blank.reset();
    t.end_of_record.clear();
    t.flags = 0;
    return 0;
}

int create_file(kit::Call &call) {
    if (!(call.table->attributes & kit::TABLE_ATTR_CREATE))
        return kNoCreate;
    int error = 0;
    const std::string path = full_name(call, error);
    if (error)
        return error;
    os::OpenMode mode;
    mode.access_share = NX_ACCESS_READWRITE | NX_SHARE_DENY_ALL;
    mode.create = true;
    mode.truncate = true;
    os::Handle h = os::kNoHandle;
    if (os::fs().open(path, mode, h))
        return kDenied;
    os::fs().close(h);
    os::fs().sync_directory(path);
    return 0;
}

int remove_file(kit::Call &call) {
    int error = 0;
    const std::string path = full_name(call, error);
    if (error)
        return error;
    const int rc = os::fs().remove(path);
    if (rc == 0)
        os::fs().sync_directory(path);
    return rc == 0 ? 0 : rc == kNotFound ? kNotFound : kDenied;
}

int empty_file(kit::Call &call) {
    TextTable &t = table(call);
    if (t.file->truncate(0))
        return kDenied;
    t.file_size = 0;
    return 0;
}

int flush_file(kit::Call &call) {
    TextTable &t = table(call);
    return t.file->commit() ? kDenied : 0;
}

int lock_file(kit::Call &call) {
    TextTable &t = table(call);
    return t.lock.take(*t.file);
}

int unlock_file(kit::Call &call) {
    TextTable &t = table(call);
    t.lock.release(*t.file);
    return 0;
}

} // namespace

int open_file(kit::Call &call, uint16_t mode) {
    TextTable &t = table(call);
    int error = 0;
    std::string path = full_name(call, error);
    if (error)
        return error;
    t.name = kit::Text(path);

    auto file = std::make_unique<BufferedFile>();
    if (int rc = file->open(path, static_cast<uint8_t>(mode)))
        return rc;
    uint64_t size = 0;
    if (int rc = file->size(size))
        return rc;
    t.file = std::move(file);
    if (int rc = apply_defaults(t, mode); rc || (rc = prepare_blank(t))) {
        t.file.reset();  // closes the handle: nothing stays open
        return rc;
    }
    t.file_size = size;
    t.next_position = 0;
    t.line_offset = t.line_bytes = 0;
    t.lock.forget();
    apply_option_string(t, t.options.view());
    t.set_flag(kLineCurrent, false);
    t.set_flag(kReadOnly, (mode & NX_ACCESS_MASK) == 0);
    t.set_flag(kShared, (mode & 0xF0) == NX_SHARE_DENY_NONE);
    return 0;
}

int bytes_of_line(kit::Call &call) {
    call.result = static_cast<int32_t>(std::min<uint64_t>(table(call).line_bytes, INT32_MAX));
    return 0;
}

int send_option(kit::Call &call, std::string_view command) {
    call.text_result = apply_option(table(call), command);
    return 0;
}

const kit::HandlerTable kTextHandlers = kit::handler_table({
    {NX_OP_ADD, add},
    {NX_OP_APPEND, add},
    {NX_OP_ADD_LENGTH, add_length},
    {NX_OP_APPEND_LENGTH, add_length},
    {NX_OP_PUT, put},
    {NX_OP_PUT_POINTER, put_pointer},
    {NX_OP_PUT_POINTER_LENGTH, put_pointer_length},
    {NX_OP_CLOSE, close_file},
    {NX_OP_CREATE, create_file},
    {NX_OP_REMOVE, remove_file},
    {NX_OP_COPY, kit::copy_handler},
    {NX_OP_RENAME, kit::rename_handler},
    {NX_OP_EMPTY, empty_file},
    {NX_OP_FLUSH, flush_file},
    {NX_OP_SET_FILE, set_file},
    {NX_OP_SET_FILE_POINTER, set_file_pointer},
    {NX_OP_RESET_FILE, reset_file},
    {NX_OP_NEXT, next},
    {NX_OP_GET_POINTER, get_pointer},
    {NX_OP_GET_POINTER_LENGTH, get_pointer_length},
    {NX_OP_REGET, reget},
    {NX_OP_EOF, end_of_file},
    {NX_OP_POINTER, pointer},
    {NX_OP_POSITION, position},
    {NX_OP_BYTES, file_bytes},
    {NX_OP_LOCK, lock_file},
    {NX_OP_LOCK_TIMED, lock_file},
    {NX_OP_UNLOCK, unlock_file},
});

} // namespace nx::text
