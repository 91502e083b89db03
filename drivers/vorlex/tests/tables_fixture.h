// Test declarations: a table descriptor with its FieldList, keys, memos and record buffer, built
// from a short description, and a caller of the VORLEX dispatch entry over it.
#pragma once

#include "nxkit/arg_reader.h"
#include "nxkit/driver_table.h"
#include "nxrun/contract.h"
#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int32_t VORLEX(uint16_t code, TableDescriptor *table, const uint8_t *args);

namespace vrx::test {

struct FieldDecl {
    std::string label;
    uint8_t type = NX_FL_STRING;
    uint16_t offset = 0;
    uint16_t length = 0;         // texts: declared length; decimals: byte count
    uint8_t places = 0;          // decimals
    std::string picture;         // texts
    std::vector<uint16_t> dims;  // array prefixes
};

struct KeyDecl {
    std::string label;
    uint16_t flags = 0;
    std::vector<int16_t> components; // 1-based field numbers, negative = descending
};

struct MemoDecl {
    std::string label;
    uint16_t size = 0;
    uint8_t flags = 0;
};

// Encodes a flat FieldList (one group, the record).
inline std::vector<uint8_t> field_list(const std::vector<FieldDecl> &fields) {
    std::vector<uint8_t> b{NX_FL_GROUP};
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto text = [&](const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    };
    for (const FieldDecl &f : fields) {
        b.push_back(NX_FL_FIELD);
        u16(f.offset);
        text(f.label);
        for (uint16_t d : f.dims) {
            b.push_back(NX_FL_ARRAY);
            u16(d);
        }
        b.push_back(f.type);
        if (f.type == NX_FL_DECIMAL || f.type == NX_FL_PDECIMAL) {
            b.push_back(uint8_t(f.length));
            b.push_back(f.places);
        } else if (f.type == NX_FL_STRING || f.type == NX_FL_CSTRING || f.type == NX_FL_PSTRING) {
            u16(f.length);
            text(f.picture);
        }
    }
    b.push_back(NX_FL_END);
    return b;
}

// One declared table. Addresses handed to the descriptor stay put for the object's life.
class Declaration {
public:
    Declaration(std::string name, uint16_t record_length, std::vector<FieldDecl> fields,
                std::vector<KeyDecl> keys = {}, std::vector<MemoDecl> memos = {},
                uint8_t attributes = 0x14)
        : fields_(field_list(fields)), record_(record_length, ' ') {
        set_name(std::move(name));
        for (KeyDecl &k : keys) {
            key_decls_.push_back(std::move(k));
            KeyDecl &s = key_decls_.back();
            KeyDescriptor &d = key_descs_.emplace_back();
            d.label = s.label.c_str();
            d.label_length = uint16_t(s.label.size());
            d.flags = s.flags;
            d.component_count = uint8_t(s.components.size());
            d.components = s.components.data();
            d.table = &td_;
            key_ptrs_.push_back(&d);
        }
        for (MemoDecl &m : memos) {
            memo_decls_.push_back(std::move(m));
            MemoDecl &s = memo_decls_.back();
            MemoDescriptor &d = memo_descs_.emplace_back();
            d.label = s.label.c_str();
            d.label_length = uint16_t(s.label.size());
            d.flags = s.flags;
            d.size = s.size;
            memo_ptrs_.push_back(&d);
        }
        td_.dispatch = &VORLEX;
        td_.attributes = attributes;
        td_.key_count = uint8_t(key_ptrs_.size());
        td_.memo_count = uint8_t(memo_ptrs_.size());
        td_.record_length = record_length;
        td_.field_list = fields_.data();
        td_.keys = key_ptrs_.empty() ? nullptr : key_ptrs_.data();
        td_.memos = memo_ptrs_.empty() ? nullptr : memo_ptrs_.data();
        td_.record = record_.data();
    }
    Declaration(const Declaration &) = delete;
    Declaration &operator=(const Declaration &) = delete;
    ~Declaration() {
        if (auto *t = static_cast<nx::kit::DriverTable *>(td_.driver_object); t && t->is_open())
            call(NX_OP_CLOSE);
        if (td_.driver_object)
            send("FREEFILE"); // a closed table's object goes with it
    }

    void set_name(std::string name) {
        name_ = std::move(name);
        td_.name = name_.data();
        td_.name_length = uint16_t(name_.size());
    }

    TableDescriptor *td() { return &td_; }
    KeyDescriptor *key(size_t i) { return key_ptrs_.at(i); }
    std::span<uint8_t> record() { return record_; }
    std::string_view memo(size_t i) const { return {memo_ptrs_.at(i)->buffer, memo_ptrs_.at(i)->size}; }
    char *memo_buffer(size_t i) { return memo_ptrs_.at(i)->buffer; }

    // Puts `text` at `offset` of the record buffer, blank-padded to `width`.
    void put(uint16_t offset, uint16_t width, std::string_view text) {
        std::memset(record_.data() + offset, ' ', width);
        std::memcpy(record_.data() + offset, text.data(), std::min<size_t>(width, text.size()));
    }
    std::string get(uint16_t offset, uint16_t width) const {
        std::string s(reinterpret_cast<const char *>(record_.data()) + offset, width);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    void set_memo(size_t i, std::string_view text) {
        MemoDescriptor *m = memo_ptrs_.at(i);
        std::memset(m->buffer, ' ', m->size);
        std::memcpy(m->buffer, text.data(), std::min<size_t>(m->size, text.size()));
    }
    std::string memo_text(size_t i) const {
        std::string s(memo(i));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    // Runs one file statement through the runtime's interface, which calls the dispatch entry;
    // the error the driver posted is error(), its text result text().
    int32_t call(uint16_t code, const nx::kit::ArgWriter &args = {}) { return run(code, args, nullptr); }
    int32_t call_string(uint16_t code, std::string_view s, const nx::kit::ArgWriter &args = {}) {
        const std::string arg(s);
        return run(code, args, &arg);
    }
    const std::string &text() const { return text_; }
    int error() const { return nx::error_code(); }

    int32_t open(uint16_t mode = 0x42) { return call(NX_OP_OPEN, nx::kit::ArgWriter().u16(mode)); }
    int32_t with_key(uint16_t code, size_t key) { return call(code, nx::kit::ArgWriter().key(key_ptrs_.at(key))); }
    int32_t with_pointer(uint16_t code, uint32_t ptr) { return call(code, nx::kit::ArgWriter().u32(ptr)); }
    int32_t with_key_pointer(uint16_t code, size_t key, uint32_t ptr) {
        return call(code, nx::kit::ArgWriter().key(key_ptrs_.at(key)).u32(ptr));
    }
    std::string send(std::string_view command) {
        call_string(NX_OP_SEND, command);
        return text_;
    }
    std::string position() {
        call(NX_OP_POSITION);
        return text_;
    }
    std::string position_key(size_t key) {
        with_key(NX_OP_POSITION_KEY, key);
        return text_;
    }

private:
    int32_t run(uint16_t code, const nx::kit::ArgWriter &args, const std::string *string_arg) {
        return table_.call(code, {args.data(), args.size()}, string_arg, &text_);
    }

    std::string name_;
    std::vector<uint8_t> fields_;
    std::vector<uint8_t> record_;
    std::deque<KeyDecl> key_decls_;
    std::deque<KeyDescriptor> key_descs_;
    std::vector<KeyDescriptor *> key_ptrs_;
    std::deque<MemoDecl> memo_decls_;
    std::deque<MemoDescriptor> memo_descs_;
    std::vector<MemoDescriptor *> memo_ptrs_;
    TableDescriptor td_{};
    nx::Table table_{td_};
    std::string text_;
};

// The catalogue's declaration: 215-byte record, one 500-byte memo, four keys.
namespace linkary {
inline constexpr uint16_t kLocation = 0, kDescription = 128, kCategory = 188, kRating = 203, kKeyword = 205;
inline std::unique_ptr<Declaration> declare(std::string name) {
    return std::make_unique<Declaration>(
        std::move(name), 215,
        std::vector<FieldDecl>{
            {"URL:LOCATION", NX_FL_STRING, kLocation, 128, 0, "@S60", {}},
            {"URL:DESCRIPTION", NX_FL_STRING, kDescription, 60, 0, "@S60", {}},
            {"URL:CATEGORY", NX_FL_STRING, kCategory, 15, 0, "@S15", {}},
            {"URL:RATING", NX_FL_DECIMAL, kRating, 2, 0, "", {}},
            {"URL:KEYWORD", NX_FL_STRING, kKeyword, 10, 0, "@s10", {}},
        },
        std::vector<KeyDecl>{
            {"URL:K_LOCATION", 0x06, {1}},
            {"URL:K_CATEGORY", 0x05, {3, 1}},
            {"URL:K_RATING", 0x05, {4, 1}},
            {"URL:K_KEYWORD", 0x05, {5, 1}},
        },
        std::vector<MemoDecl>{{"URL:SITEINFO", 500, 0}});
}
// Packed DECIMAL(2,0): two bytes, sign nibble first.
inline void put_rating(Declaration &d, int rating) {
    const unsigned a = unsigned(rating < 0 ? -rating : rating);
    d.record()[kRating] = uint8_t((a / 100 % 10) | (rating < 0 ? 0xF0 : 0));
    d.record()[kRating + 1] = uint8_t((a % 10) | (a / 10 % 10) << 4);
}
} // namespace linkary

// The real file system without the flushes: tests check what a commit writes, not that the
// disk keeps it, and every operation's commit flushes twice.
class UnflushedFileSystem : public nx::os::FileSystem {
public:
    int open(const std::string &p, nx::os::OpenMode m, nx::os::Handle &out) override { return real().open(p, m, out); }
    int close(nx::os::Handle h) override { return real().close(h); }
    int read_at(nx::os::Handle h, uint64_t o, std::span<uint8_t> b, size_t &got) override {
        return real().read_at(h, o, b, got);
    }
    int write_at(nx::os::Handle h, uint64_t o, std::span<const uint8_t> d) override { return real().write_at(h, o, d); }
    int size(nx::os::Handle h, uint64_t &out) override { return real().size(h, out); }
    int truncate(nx::os::Handle h, uint64_t n) override { return real().truncate(h, n); }
    int flush(nx::os::Handle) override { return 0; }
    int lock(nx::os::Handle h, uint64_t o, uint64_t n, bool x) override { return real().lock(h, o, n, x); }
    int unlock(nx::os::Handle h, uint64_t o, uint64_t n) override { return real().unlock(h, o, n); }
    int remove(const std::string &p) override { return real().remove(p); }
    int rename(const std::string &a, const std::string &b) override { return real().rename(a, b); }
    int sync_directory(const std::string &) override { return 0; }
    bool exists(const std::string &p) override { return real().exists(p); }
    bool is_directory(const std::string &p) override { return real().is_directory(p); }

private:
    static nx::os::FileSystem &real() { return nx::os::posix(); }
};

// A fresh directory per test, removed afterwards; while it lives, files are not flushed.
class ScratchDir {
public:
    // A fresh folder in `parent` (made when missing).
    explicit ScratchDir(const std::string &parent = "/tmp") {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        std::string tmpl = parent + "/vrxtables-XXXXXX";
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    const std::string &path() const { return path_; }

private:
    UnflushedFileSystem unflushed_;
    nx::os::ScopedFileSystem installed_{unflushed_};
    std::string path_;
};

} // namespace vrx::test
