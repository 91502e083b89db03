// Transactions over several files (the bytes and states are pictured in transactions.h).
//
// Invariants:
//  1. Until the control file's commit without the number's item is on disk, every participating
//     file's pending journal is rolled back by the next station that validates it; after it, each
//     is rolled forward.
//  2. A commit with one dirty file is that file's own commit: the control file is not touched.
//  3. The control file's operation is ended right after each of its two commits, so it is never
//     held while the participating files are written.
//  4. After a failed safe phase the number's item stays in the control file: a file whose offset
//     0 may already point at its prepared journal is then still rolled back, never forward.
#include "transactions.h"

#include "byte_order.h"
#include "engine.h"

#include "nxrun/runtime.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vrx {

namespace {

std::vector<VrxFile *> &list()
{
    static std::vector<VrxFile *> files; // one per driver library; the runtime runs one thread
    return files;
}

TransactionStageHook stage_hook = nullptr;

void stage(std::string_view name)
{
    if (stage_hook)
        stage_hook(name);
}

constexpr uint8_t kMarkerKey[1] = {kMarkerKind};

std::array<uint8_t, 4> number_key(uint32_t n)
{
    std::array<uint8_t, 4> k{};
    put_le32(k.data(), n);
    return k;
}

std::string folder_of(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

// Two names of one folder: equal once normalised, or the same directory on disk (a symlink).
bool same_folder(const std::string &a, const std::string &b)
{
    namespace fs = std::filesystem;
    if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal())
        return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The control file's name as a participating file's marker keeps it: relative (the bare file
// name) when both lie in one folder, so that a station that reaches the folder by another path
// (another mount point, a symlink) still finds it; absolute otherwise.
std::string marker_name(const std::string &control_file, const VrxFile &f)
{
    if (same_folder(folder_of(control_file), folder_of(f.path())))
        return std::filesystem::path(control_file).filename().string();
    return control_file;
}

std::vector<uint8_t> marker_data(uint32_t n, const std::string &control_file)
{
    std::vector<uint8_t> d(4);
    put_le32(d.data(), n);
    d.insert(d.end(), control_file.begin(), control_file.end());
    d.push_back(0);
    return d;
}

// A prepared journal that will never be written home: offset 0 says "no journal" again.
void abandon_journal(VrxFile &f)
{
    f.flush();
    FileHeader disk;
    if (!f.read_blocks(0, disk.bytes) || !disk.has_magic())
        return;
    const auto length = static_cast<uint32_t>(disk.file_length());
    disk.set_journal(length, length);
    f.write_blocks(0, disk.bytes);
    f.flush();
}

// Ends every enlisted file's part in the transaction and empties the list.
void end_all()
{
    std::vector<VrxFile *> files;
    files.swap(list());
    for (VrxFile *f : files) {
        f->discard();
        try {
            f->enter_read_mode(); // commits nothing now; releases the operation lock
        } catch (const DamagedFile &) {
            f->discard();
        }
    }
}

int open_control_file(const std::string &name, FileUse &ctl)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ec))
        std::filesystem::create_directories(folder, ec); // the default folder, on first use
    return ctl.open(name, {}, kCreate | kShareDenyNone | kAccessReadWrite);
}

int commit_several(const std::vector<VrxFile *> &dirty, const std::string &control_file)
{
    FileUse ctl;
    if (int rc = open_control_file(control_file, ctl))
        return rc;
    ctl->leave_read_mode();
    uint32_t n = nx::transaction_number();
    while (ctl->find(number_key(n)))
        ++n;
    ctl->insert(number_key(n), {});
    if (int rc = ctl->end_operation())
        return rc;

    int result = 0;
    for (size_t i = 0; i < dirty.size(); ++i) {
        VrxFile &f = *dirty[i];
        int rc;
        try {
            f.remove(kMarkerKey);
            f.insert(kMarkerKey, marker_data(n, marker_name(control_file, f)));
            rc = f.commit_safe_phase();
        } catch (const DamagedFile &) {
            rc = kDamagedError;
        }
        if (rc) {
            for (size_t j = 0; j <= i; ++j)
                abandon_journal(*dirty[j]);
            result = rc;
            break;
        }
        if (i + 1 < dirty.size())
            stage("part-prepared");
    }
    if (result == 0) {
        stage("prepared");
        ctl->leave_read_mode();
        ctl->remove(number_key(n));
        result = ctl->end_operation(); // the decision
    }
    ctl.reset();
    if (result == 0) {
        stage("decided");
        for (VrxFile *f : dirty)
            f->commit_direct_phase();
    }
    return result;
}

} // namespace

void enlist(VrxFile &f)
{
    if (!enlisted(f))
        list().push_back(&f);
}

bool enlisted(const VrxFile &f)
{
    return std::find(list().begin(), list().end(), &f) != list().end();
}

void forget_enlisted(const VrxFile &f)
{
    std::erase(list(), &f);
}

int commit_transaction(const std::string &control_file)
{
    std::vector<VrxFile *> dirty;
    for (VrxFile *f : list())
        if (f->dirty())
            dirty.push_back(f);
    int result = 0;
    try {
        if (dirty.size() == 1) {
            result = dirty.front()->commit();
        } else if (dirty.size() > 1) {
            // Without a name of its own the control file lies beside the first file the commit
            // writes, where every station that shares that file's folder finds it.
            const std::string given =
                control_file.empty() ? folder_of(dirty.front()->path()) + "/" + kDefaultControlFile : control_file;
            // Markers name the control file for stations in other working directories.
            std::error_code ec;
            std::string name = std::filesystem::absolute(given, ec).lexically_normal().string();
            result = commit_several(dirty, ec ? given : name);
        }
    } catch (const DamagedFile &) {
        result = kDamagedError; // the control file is damaged: nothing was decided
    }
    end_all();
    return result;
}

void rollback_transaction() { end_all(); }

bool pending_journal_rolls_back(VrxFile &f)
{
    const Item *m = f.find(kMarkerKey);
    if (!m || m->data().size() < 5)
        return false;
    const Bytes data = m->data();
    const uint32_t n = get_le32(data.data());
    const auto *name_at = reinterpret_cast<const char *>(data.data() + 4);
    std::string name(name_at, strnlen(name_at, data.size() - 4));
    if (name.empty())
        return false;
    if (name.front() != '/') // relative: beside this file, whatever path this station reached it by
        name = (std::filesystem::path(folder_of(f.path())) / name).lexically_normal().string();
    if (name == f.path())
        return false;
    try {
        FileUse ctl;
        if (ctl.open(name, {}, kShareDenyNone | kAccessRead))
            return false; // no control file: roll forward
        const bool undecided = ctl->find(number_key(n)) != nullptr;
        ctl->end_operation();
        return undecided;
    } catch (const DamagedFile &) {
        return false;
    }
}

void set_transaction_stage_hook(TransactionStageHook hook) { stage_hook = hook; }

} // namespace vrx
