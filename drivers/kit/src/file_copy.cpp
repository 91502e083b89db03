// COPY, RENAME and the file copy routine.
#include "nxkit/file_copy.h"

#include "nxkit/file_name.h"
#include "nxrun/os.h"

#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace nx::kit {

namespace {

// Closes a handle of the current file system when it goes out of scope.
class OpenFile {
public:
    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { close(); }
    os::Handle &handle() { return h_; }
    int close() {
        int e = 0;
        if (h_ != os::kNoHandle) e = os::fs().close(h_);
        h_ = os::kNoHandle;
        return e;
    }

private:
    os::Handle h_ = os::kNoHandle;
};

// Two names of one file (a link, "..", a mount point) must not be copied onto each other: the
// target's truncation would destroy the source.
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::vector<uint8_t> copy_buffer() {
    try {
        return std::vector<uint8_t>(16384);
    } catch (const std::bad_alloc &) {
        return std::vector<uint8_t>(1024);
    }
}

int copy_bytes(os::Handle from, os::Handle to) {
    std::vector<uint8_t> buffer = copy_buffer();
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        if (int e = os::fs().read_at(from, offset, buffer, got)) return e;
        if (got == 0) return 0;
        if (int e = os::fs().write_at(to, offset, std::span<const uint8_t>(buffer.data(), got))) return e;
        offset += got;
    }
}

int rename_file(const std::string &source, const std::string &target) {
    if (source == target) return 0;
    if (!os::fs().exists(source)) return 2;
    // POSIX rename replaces an existing target without a word; the file it replaced would be lost.
    if (os::fs().exists(target) && !same_file(source, target)) return 5;
    if (int e = os::fs().rename(source, target)) return e;
    os::fs().sync_directory(target);
    os::fs().sync_directory(source);
    return 0;
}

// 2 only when it is the source that is missing: a target in a folder that does not exist fails
// with the same system code, and is an "other failure".
int outcome(int os_error, const std::string &source) {
    if (os_error == 0) return 0;
    return os::fs().exists(source) ? 5 : 2;
}

std::string trimmed(const std::string &s) {
    std::string t = s.substr(0, s.find('\0'));
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

int table_transfer(Call &call, Transfer how) {
    std::string source;
    if (int e = full_file_name(call.table->name.view(), call.driver.default_extension, false, source))
        return e;
    return transfer_file(how, source, trimmed(call.string_arg));
}

} // namespace

int copy_file(const std::string &source, const std::string &target) {
    if (source == target || same_file(source, target)) return 0;
    OpenFile from, to;
    if (int e = os::fs().open(source, os::OpenMode{NX_ACCESS_READ | NX_SHARE_DENY_NONE}, from.handle()))
        return e;
    os::OpenMode create{NX_ACCESS_WRITE | NX_SHARE_DENY_NONE};
    create.create = true;
    create.truncate = true;
    // Only a target this routine opened is deleted on failure: a target that could not be opened
    // (someone else's file, held or protected) is left alone.
    if (int e = os::fs().open(target, create, to.handle())) return e;
    int error = copy_bytes(from.handle(), to.handle());
    if (!error) error = os::fs().flush(to.handle());
    int closed = to.close();
    if (!error) error = closed;
    from.close();
    if (error) {
        os::fs().remove(target);
        return error;
    }
    os::fs().sync_directory(target);
    return 0;
}

int transfer_file(Transfer how, const std::string &source, std::string_view target_text) {
    if (target_text.empty()) return 45;
    auto apply = [&](const std::string &target) {
        return how == Transfer::Copy ? copy_file(source, target) : rename_file(source, target);
    };

    // The target names a directory: the source's file name goes under it.
    std::string as_directory;
    const std::string_view name = file_part(source);
    std::string joined(target_text);
    if (!joined.ends_with('/')) joined += '/';
    joined += name;
    if (full_file_name(joined, "", false, as_directory) == 0) {
        const std::string dir = as_directory.substr(0, as_directory.size() - name.size());
        if (os::fs().is_directory(dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir))
            return outcome(apply(as_directory), source);
    }
    // Otherwise a file name, with the source's extension as default.
    std::string as_file;
    const std::string_view ext = extension_of(source);
    if (int e = full_file_name(target_text, ext.empty() ? "." : ext, false, as_file)) return e;
    return outcome(apply(as_file), source);
}

int copy_handler(Call &call) { return table_transfer(call, Transfer::Copy); }
int rename_handler(Call &call) { return table_transfer(call, Transfer::Rename); }

} // namespace nx::kit
