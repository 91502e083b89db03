// The VORLEX handlers (the sequence modes are pictured in operations.h).
#include "operations.h"
#include "transactions.h"

#include "nxkit/file_copy.h"
#include "nxrun/lock_wait.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vrx {

using nx::kit::Call;

namespace {

constexpr uint32_t kStreamDirtyPages = 40;

VrxTable &table_of(Call &c) { return c.table_as<VrxTable>(); }

// The key argument, when it is a key of this table.
KeyInfo *key_arg(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = t.key_of(c.args.key());
    if (!k || k < t.keys.data() || k >= t.keys.data() + t.keys.size())
        return nullptr;
    return k;
}

Stored4 pointer_arg(Call &c) { return stored_of(c.args.pointer()); }

// The first four bytes of a position text, and what follows (zero-padded to `n`).
Stored4 text_record(std::string_view text) {
    Stored4 s{};
    std::memcpy(s.data(), text.data(), std::min<size_t>(4, text.size()));
    return s;
}
std::vector<uint8_t> text_value(std::string_view text, size_t n) {
    std::vector<uint8_t> v(n, 0);
    if (text.size() > 4)
        std::memcpy(v.data(), text.data() + 4, std::min(n, text.size() - 4));
    return v;
}

// ---- Holds, watches and the one-read arming --------------------------------------------------
void disarm(VrxTable &t) { t.flags &= uint8_t(~(kHoldArmed | kWatchArmed | kSkipMemosArmed)); }

void end_hold(VrxTable &t) {
    if (t.flags & kHeld)
        t.vf().unlock_record(t.current.data());
    t.flags &= uint8_t(~(kHeld | kWatchActive | kSkipMemosActive));
    t.current = {};
}

// Repeats a read while the record it meets is held by another station (43), until the hold's
// limit, if any, has passed.
template <class Read> int with_hold_wait(VrxTable &t, Read read) {
    t.hold_start = nx::clock_centiseconds();
    nx::LockWait wait;
    for (;;) {
        const int r = read();
        if (r != 43)
            return r;
        if (t.hold_limit >= 0 &&
            nx::clock_centiseconds() - t.hold_start > 100u * uint32_t(t.hold_limit)) {
            disarm(t);
            return 43;
        }
        wait.pause();
    }
}

// ---- The common record read ------------------------------------------------------------------
// `found` is a data record, or an entry of `entry_key` (null for a data record).
int read_record(VrxTable &t, const Item *found, const KeyInfo *entry_key) {
    end_hold(t);
    if (!found) {
        disarm(t);
        return 35;
    }
    Stored4 recno;
    if (entry_key) {
        recno = entry_record(*entry_key, *found);
        found = find_record(t.vf(), t.id, recno, Find::Exact);
        if (!found) {
            disarm(t);
            return 35; // an entry without its record
        }
    } else {
        recno = stored_at(found->key().subspan(5));
    }
    // The item lives until the next call on the file: only reading the memos needs a copy.
    const bool memos = !(t.flags & kSkipMemosArmed) && !t.memos.empty();
    Bytes image = found->data();
    if (memos) {
        t.read_image.assign(image.begin(), image.end());
        image = t.read_image;
    }
    if (t.flags & kHoldArmed) {
        if (!t.vf().lock_record(recno.data())) {
            finish_operation(t, 0); // let the holder go on before the next try
            return 43;
        }
        t.flags |= kHeld;
    }
    if (t.flags & kSkipMemosArmed)
        t.flags |= kSkipMemosActive;
    else if (memos)
        read_memos(t, recno);
    load_image(t, image);
    t.saved.assign(t.record, t.record + t.record_length);
    t.current = recno;
    if (t.flags & kWatchArmed)
        t.flags |= kWatchActive;
    disarm(t);
    return 0;
}

// ---- The sequential reader -------------------------------------------------------------------
enum class Action { Read, Peek, Skip };

struct Candidate {
    const Item *item = nullptr;
    bool entry = false; // an entry of the sequence key, else a data record
};

const Item *entry_beside(VrxTable &t, KeyInfo &k, Bytes pos, bool forwards) {
    const Item *it = forwards ? k.file->next(pos) : k.file->previous(pos);
    return is_entry_of(t, k, it) ? it : nullptr;
}

Candidate find_candidate(VrxTable &t, bool forwards) {
    VrxFile &f = t.vf();
    KeyInfo *k = t.sequence_key;
    const Stored4 recno = t.position_record;
    const Find beyond = forwards ? Find::Next : Find::Previous;
    switch (t.sequence_mode) {
    case 0:
        return {find_record(f, t.id, recno, beyond), false};
    case 2:
        return {forwards ? first_of_kind(f, t.id, kDataKind) : last_of_kind(f, t.id, kDataKind), false};
    case 3:
        if (const Item *it = find_record(f, t.id, recno, Find::Exact))
            return {it, false};
        // Not there: the nearest in the direction, or no record at all (the sequence ends).
        return {find_record(f, t.id, recno, beyond), false};
    case 8:
        // The record the pointer names; when it is gone the sequence ends.
        return {find_record(f, t.id, t.position_record, Find::Exact), false};
    default:
        break;
    }
    if (!k)
        return {};
    switch (t.sequence_mode) {
    case 1:
        return {entry_beside(t, *k, t.position, forwards), true};
    case 5:
        return {forwards ? first_of_kind(*k->file, t.id, uint8_t(k->number))
                         : last_of_kind(*k->file, t.id, uint8_t(k->number)),
                true};
    case 4:
    case 7: {
        std::vector<uint8_t> pos = t.position;
        if (k->duplicates()) {
            const Stored4 edge = forwards ? Stored4{} : Stored4{0xFF, 0xFF, 0xFF, 0xFF};
            std::copy(edge.begin(), edge.end(), pos.end() - 4);
        } else if (const Item *it = k->file->find(pos)) {
            return {it, true};
        }
        return {entry_beside(t, *k, pos, forwards), true};
    }
    case 6:
        if (const Item *it = k->file->find(t.position);
            it && (k->duplicates() || entry_record(*k, *it) == t.position_record))
            return {it, true};
        return {entry_beside(t, *k, t.position, forwards), true};
    default:
        return {};
    }
}

// Moves the position past the candidate.
// `cand_key` is the step's working buffer; the position may take it over.
void advance(VrxTable &t, std::vector<uint8_t> &cand_key, const Stored4 &cand_record,
             const std::vector<uint8_t> *image) {
    switch (t.sequence_mode) {
    case 4:
        t.position = data_key(t.id, cand_record);
        t.position_record = cand_record;
        t.sequence_key = nullptr;
        t.sequence_mode = 0;
        return;
    case 8: {
        // The entry of the record just met, built from its image.
        std::vector<uint8_t> key;
        entry_of(t, *t.sequence_key, *image, cand_record, key);
        t.position = std::move(key);
        t.position_record = cand_record;
        t.sequence_mode = 1;
        return;
    }
    default:
        t.position.swap(cand_key);
        t.position_record = cand_record;
        t.sequence_mode = t.sequence_key ? 1 : 0;
        return;
    }
}

int step(VrxTable &t, Action action, bool forwards) {
    for (;;) {
        const Candidate c = find_candidate(t, forwards);
        if (action == Action::Peek)
            return c.item ? 0 : 1;
        if (!c.item) {
            disarm(t);
            return 33;
        }
        std::vector<uint8_t> &cand_key = t.step_key;
        cand_key.assign(c.item->key().begin(), c.item->key().end());
        const Stored4 cand_record =
            c.entry ? entry_record(*t.sequence_key, *c.item) : stored_at(c.item->key().subspan(5));
        std::vector<uint8_t> image;
        int r = 0;
        if (action == Action::Read) {
            r = read_record(t, c.item, c.entry ? t.sequence_key : nullptr);
            if (r != 0 && r != 35)
                return r;
            if (t.sequence_mode == 8)
                image.assign(t.saved.begin(), t.saved.end());
        } else if (t.sequence_mode == 8) {
            // A skip reads nothing into the buffer, but the next position still comes from the
            // record met: its stored image.
            image = ansi_image(t, c.item->data());
        }
        advance(t, cand_key, cand_record, &image);
        if (r == 35)
            continue; // an entry whose record is gone: skip it
        return 0;
    }
}

// ---- Positioning -------------------------------------------------------------------------------
void position_in_file(VrxTable &t, const Stored4 &recno, uint16_t mode) {
    t.sequence_key = nullptr;
    t.position = data_key(t.id, recno);
    t.position_record = recno;
    t.sequence_mode = mode;
}

int position_by_key(Call &c, KeyInfo *k, uint16_t mode) {
    VrxTable &t = table_of(c);
    if (!k)
        return 80;
    std::vector<uint8_t> key;
    entry_of(t, *k, t.buffer(), Stored4{}, key);
    t.sequence_key = k;
    t.position = std::move(key);
    t.position_record = {};
    t.sequence_mode = mode;
    return 0;
}

// Overwrites the record number of a key position (the last four key bytes of a key with
// duplicates; the remembered number in every case).
void set_position_record(VrxTable &t, const Stored4 &recno) {
    t.position_record = recno;
    if (t.sequence_key && t.sequence_key->duplicates() && t.position.size() >= 4)
        std::copy(recno.begin(), recno.end(), t.position.end() - 4);
}

int set_file(Call &c) {
    position_in_file(table_of(c), Stored4{}, 2);
    return 0;
}
int set_file_key(Call &c) { return position_by_key(c, key_arg(c), 4); }
int set_file_pointer(Call &c) {
    const int32_t p = int32_t(c.args.pointer());
    position_in_file(table_of(c), stored_of(uint32_t(std::max(p, 0))), p > 0 ? 3 : 2);
    return 0;
}
int set_key(Call &c) { return position_by_key(c, key_arg(c), 5); }
int set_key_key(Call &c) { return position_by_key(c, key_arg(c), 7); }
int set_key_pointer(Call &c) {
    KeyInfo *k = key_arg(c);
    const int32_t p = int32_t(c.args.pointer());
    if (int e = position_by_key(c, k, p > 0 ? 8 : 5))
        return e;
    set_position_record(table_of(c), stored_of(uint32_t(std::max(p, 0))));
    return 0;
}
int set_key_key_pointer(Call &c) {
    KeyInfo *k = key_arg(c);
    const Stored4 p = pointer_arg(c);
    if (int e = position_by_key(c, k, 6))
        return e;
    set_position_record(table_of(c), p);
    return 0;
}
int reset_file(Call &c) {
    position_in_file(table_of(c), text_record(c.string_arg), 3);
    return 0;
}
int reset_key(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (int e = position_by_key(c, k, 6))
        return e;
    const Stored4 recno = text_record(c.string_arg);
    t.position = entry_key(t, *k, text_value(c.string_arg, key_value_length(k->shape)), recno);
    t.position_record = recno;
    return 0;
}

// ---- Reads -------------------------------------------------------------------------------------
int next_op(Call &c) {
    VrxTable &t = table_of(c);
    return with_hold_wait(t, [&] { return step(t, Action::Read, true); });
}
int previous_op(Call &c) {
    VrxTable &t = table_of(c);
    return with_hold_wait(t, [&] { return step(t, Action::Read, false); });
}
int bof_op(Call &c) {
    c.result = step(table_of(c), Action::Peek, false);
    return 0;
}
int eof_op(Call &c) {
    c.result = step(table_of(c), Action::Peek, true);
    return 0;
}
int skip_op(Call &c) {
    VrxTable &t = table_of(c);
    int32_t n = c.args.count();
    while (n > 0 && step(t, Action::Skip, true) == 0)
        --n;
    while (n < 0) {
        const int r = step(t, Action::Skip, false);
        ++n;
        if (r)
            break;
    }
    return 0;
}

int get_key(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    return with_hold_wait(t, [&] { return read_record(t, key_lookup(t, *k, t.buffer()), k); });
}
int get_pointer_of(VrxTable &t, const Stored4 &recno) {
    return with_hold_wait(t, [&] { return read_record(t, find_record(t.vf(), t.id, recno, Find::Exact), nullptr); });
}
int get_pointer(Call &c) { return get_pointer_of(table_of(c), pointer_arg(c)); }
int get_keypointer(Call &c) {
    c.args.key(); // the key plays no part
    return get_pointer_of(table_of(c), pointer_arg(c));
}
int reget(Call &c) { return get_pointer_of(table_of(c), text_record(c.string_arg)); }
int reget_key(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    const Stored4 recno = text_record(c.string_arg);
    const std::vector<uint8_t> key = entry_key(t, *k, text_value(c.string_arg, key_value_length(k->shape)), recno);
    return with_hold_wait(t, [&] {
        const Item *it = k->file->find(key);
        if (it && entry_record(*k, *it) != recno)
            it = nullptr;
        return read_record(t, it, k);
    });
}

// ---- Changes -----------------------------------------------------------------------------------
int add_record(Call &c, bool appending) {
    VrxTable &t = table_of(c);
    end_hold(t);
    VrxFile &f = t.vf();
    f.leave_read_mode();
    const bool was_dirty = f.dirty();
    const Stored4 recno = f.next_number();
    // A table without its record counter is damaged: the addition is refused before it changes
    // anything, and the records the table still has stay as they are.
    // (The counters are read and changed through their handles: the leaf they share stays
    // attached from one addition to the next, and no descent is needed.)
    // A refused addition leaves nothing to commit: a duplicate costs no write and no flush.
    if (Counter n; !read_counter(*t.counter, n)) {
        f.refused_addition(was_dirty);
        return 5;
    }
    if (int e = update_keys(t, t.record, nullptr, recno, appending)) {
        f.refused_addition(was_dirty);
        return e;
    }
    t.saved.assign(t.record, t.record + t.record_length);
    t.insert->insert_near(data_key(t.id, recno), image_to_store(t, t.buffer()));
    t.current = recno;
    add_to_counter(*t.counter, +1);
    write_memos(t, recno);
    return 0;
}
int add_op(Call &c) { return add_record(c, false); }
int append_op(Call &c) { return add_record(c, true); }

int put_current(VrxTable &t) {
    VrxFile &f = t.vf();
    f.leave_read_mode();
    if (!t.has_current()) {
        t.flags &= uint8_t(~kWatchActive);
        return 33;
    }
    const Stored4 recno = t.current;
    if (!(t.flags & kHeld) && !f.lock_record(recno.data())) {
        t.flags &= uint8_t(~kWatchActive);
        return 5;
    }
    int result = 0;
    if (const Item *it = find_record(f, t.id, recno, Find::Exact); !it) {
        result = 33;
    } else {
        const std::vector<uint8_t> stored = ansi_image(t, it->data());
        if ((t.flags & kWatchActive) && stored != t.saved) {
            result = 89; // changed by another station since it was read
        } else if (!std::equal(stored.begin(), stored.end(), t.record)) {
            result = update_keys(t, t.record, stored.data(), recno, false);
            if (result == 0) {
                t.saved.assign(t.record, t.record + t.record_length);
                f.rewrite_data(data_key(t.id, recno), image_to_store(t, t.buffer()));
            }
        }
        if (result == 0 && !(t.flags & kSkipMemosActive))
            rewrite_memos(t, recno);
    }
    f.unlock_record(recno.data());
    t.flags &= uint8_t(~(kHeld | kWatchActive));
    return result;
}
int put_op(Call &c) { return put_current(table_of(c)); }
int put_pointer(Call &c) {
    VrxTable &t = table_of(c);
    const Stored4 recno = pointer_arg(c);
    end_hold(t);
    t.current = recno;
    return put_current(t);
}

int delete_op(Call &c) {
    VrxTable &t = table_of(c);
    VrxFile &f = t.vf();
    f.leave_read_mode();
    if (!t.has_current())
        return 33;
    const Stored4 recno = t.current;
    const bool took_lock = !(t.flags & kHeld);
    if (took_lock && !f.lock_record(recno.data()))
        return 33;
    const Item *it = find_record(f, t.id, recno, Find::Exact);
    if (!it) {
        if (took_lock)
            f.unlock_record(recno.data());
        return 33;
    }
    t.saved = ansi_image(t, it->data());
    f.remove(data_key(t.id, recno));
    update_keys(t, nullptr, t.saved.data(), recno, false);
    add_to_counter(f, t.id, kRecordCounter, -1);
    delete_memos(t, recno);
    f.unlock_record(recno.data());
    t.flags &= uint8_t(~(kHeld | kWatchActive | kSkipMemosActive));
    t.current = {};
    return 0;
}

// ---- Counts, pointers, positions ---------------------------------------------------------------
int records_op(Call &c) {
    VrxTable &t = table_of(c);
    Counter n;
    read_counter(t.vf(), t.id, kRecordCounter, n);
    c.result = int32_t(n.count);
    return 0;
}
int records_key(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    c.result = int32_t(read_key_counter(t, *k).count);
    return 0;
}
int bytes_op(Call &c) {
    VrxTable &t = table_of(c);
    Counter n;
    read_counter(t.vf(), t.id, kRecordCounter, n);
    c.result = int32_t(n.count * uint32_t(t.record_length));
    return 0;
}
int pointer_op(Call &c) {
    c.result = int32_t(number_of(table_of(c).current));
    return 0;
}
int position_op(Call &c) {
    VrxTable &t = table_of(c);
    t.position_text.assign(t.current.begin(), t.current.end());
    c.text_result = t.position_text;
    return 0;
}
int position_key(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    std::vector<uint8_t> saved = t.saved;
    saved.resize(t.record_length, 0);
    const std::vector<uint8_t> value = key_value(k->shape, saved);
    t.position_text.assign(t.current.begin(), t.current.end());
    t.position_text.append(value.begin(), value.end());
    c.text_result = t.position_text;
    return 0;
}
int nomemo(Call &c) {
    table_of(c).flags |= kSkipMemosArmed;
    return 0;
}
int duplicate_of(VrxTable &t, KeyInfo &k) {
    const Stored4 current = t.has(NX_STATE_CURRENT) ? t.current : Stored4{};
    return would_duplicate(t, k, t.buffer(), current) ? 1 : 0;
}
int duplicate_key(Call &c) {
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    c.result = duplicate_of(table_of(c), *k);
    return 0;
}
int duplicate_file(Call &c) {
    VrxTable &t = table_of(c);
    c.result = 0;
    for (KeyInfo &k : t.keys)
        if ((c.result = duplicate_of(t, k)) == 1)
            break;
    return 0;
}

// ---- Holds, watches, locks, transactions, streaming ------------------------------------------
int hold(Call &c) {
    VrxTable &t = table_of(c);
    t.flags |= kHoldArmed;
    t.hold_limit = -1;
    return 0;
}
int hold_timed(Call &c) {
    VrxTable &t = table_of(c);
    t.flags |= kHoldArmed;
    t.hold_limit = int16_t(std::min<uint16_t>(c.args.seconds(), 0x7FFF));
    return 0;
}
int release_op(Call &c) {
    VrxTable &t = table_of(c);
    if (t.flags & kHeld)
        t.vf().unlock_record(t.current.data());
    t.flags &= uint8_t(~kHeld);
    return 0;
}
int watch(Call &c) {
    table_of(c).flags |= kWatchArmed;
    return 0;
}
int lock_op(Call &c) {
    VrxTable &t = table_of(c);
    return t.vf().lock_record(t.id.data()) ? 0 : 32;
}
int unlock_op(Call &c) {
    VrxTable &t = table_of(c);
    t.vf().unlock_record(t.id.data());
    return 0;
}

// The transaction over several files lives in transactions.cpp.
int logout(Call &c) {
    VrxTable &t = table_of(c);
    enlist(t.vf());
    t.vf().leave_read_mode();
    return 0;
}
int commit_op(Call &c) {
    VrxTable &t = table_of(c);
    const int result = commit_transaction(transaction_control_file());
    const int rc = t.vf().enter_read_mode();
    return result ? result : rc;
}
int rollback_op(Call &c) {
    VrxTable &t = table_of(c);
    rollback_transaction();
    t.vf().enter_read_mode();
    return 0;
}
int stream(Call &) { return 0; }
int flush(Call &c) {
    VrxTable &t = table_of(c);
    if (t.has(NX_STATE_TRANSACTION))
        return 0;
    const int rc = t.vf().commit();
    const int rm = t.vf().enter_read_mode();
    return rc ? rc : rm;
}

// ---- Table-level operations --------------------------------------------------------------------
int close_table(VrxTable &t) {
    if (!(t.flags & kOpen))
        return 0;
    t.flags &= uint8_t(~kOpen);
    t.position.clear();
    t.saved.clear();
    t.position_text.clear();
    int rc = t.vf().commit();
    if (rc == 0)
        rc = t.vf().truncate();
    const int closed = t.release();
    return rc ? rc : closed;
}
int close_op(Call &c) { return close_table(table_of(c)); }

int create_op(Call &c) {
    VrxTable &t = table_of(c);
    if (!(t.attributes & nx::kit::TABLE_ATTR_CREATE))
        return 54;
    int rc = create_table(t, kCreate | kShareDenyNone | kAccessReadWrite);
    if (rc)
        return rc;
    return close_table(t);
}

int empty_op(Call &c) {
    VrxTable &t = table_of(c);
    t.vf().leave_read_mode();
    delete_table_contents(t.vf(), t.id);
    write_table_definition(t);
    insert_counter(t.vf(), t.id, kRecordCounter);
    for (KeyInfo &k : t.keys) {
        insert_counter(t.vf(), t.id, uint8_t(k.number));
        if (k.dynamic())
            fresh_private_file(t, k);
    }
    return 0;
}

int pack_op(Call &c) {
    VrxTable &t = table_of(c);
    t.vf().leave_read_mode();
    return t.vf().truncate();
}

// Opens a closed table for the length of one operation (BUILD, REMOVE, ...), closing it again
// when the operation is over.
struct OpenForOperation {
    VrxTable &t;
    bool opened = false;
    int error = 0;
    OpenForOperation(VrxTable &table, uint16_t mode, OpenOptions options = {}) : t(table) {
        if (t.flags & kOpen)
            return;
        error = open_table(t, mode, options);
        opened = (t.flags & kOpen) != 0;
    }
    int close(int result) {
        if (!opened)
            return result;
        opened = false;
        const int rc = close_table(t);
        return result ? result : rc;
    }
    ~OpenForOperation() { close(0); }
};

int build_key_op(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    OpenForOperation open(t, kShareDenyWrite | kAccessReadWrite);
    if (open.error)
        return open.error;
    t.vf().leave_read_mode();
    int rc = k->components.empty() ? 0 : build_key(t, *k);
    return open.close(rc);
}

int build_file(Call &c) {
    VrxTable &t = table_of(c);
    OpenForOperation open(t, kShareDenyWrite | kAccessReadWrite);
    if (open.error)
        return open.error;
    t.vf().leave_read_mode();
    int first = 0;
    for (KeyInfo &k : t.keys)
        if (!k.index() && !k.components.empty())
            if (int rc = build_key(t, k); rc && !first)
                first = rc;
    return open.close(first);
}

int build_index(Call &c) {
    VrxTable &t = table_of(c);
    KeyInfo *k = key_arg(c);
    if (!k)
        return 80;
    if (!k->dynamic())
        return 76; // only a dynamic index takes its components at BUILD time
    t.vf().leave_read_mode();
    return build_dynamic_index(t, *k, c.string_arg);
}

int remove_op(Call &c) {
    VrxTable &t = table_of(c);
    OpenForOperation open(t, kShareDenyNone | kAccessReadWrite, {true, true});
    if (open.error && open.error != 47)
        return open.error;
    VrxFile &f = t.vf();
    const std::vector<uint8_t> fe{kNameKind};
    const Item *above = f.next(fe);
    const bool other_tables = above && above->key_len > 1 && above->key()[0] == kNameKind;
    const std::string path = f.path();
    if (other_tables || VrxFile::uses(path) > 1) {
        // Other tables live on in the file (or other tables of this program have it open).
        delete_table_contents(f, t.id);
        return open.close(0);
    }
    // This was the file's only table: the file goes.
    f.discard();
    t.flags &= uint8_t(~kOpen);
    open.opened = false;
    t.release();
    int rc = nx::os::fs().remove(path);
    if (rc == 0)
        nx::os::fs().sync_directory(path);
    return rc;
}

// ---- COPY and RENAME ---------------------------------------------------------------------------
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// A copy of one source item for the target: table id `to`, record numbers raised by `base`.
void renumbered(const VrxTable &t, Bytes key, Bytes data, const Stored4 &to, uint32_t base,
                std::vector<uint8_t> &new_key, std::vector<uint8_t> &new_data, uint32_t &largest) {
    new_key.assign(key.begin(), key.end());
    new_data.assign(data.begin(), data.end());
    std::copy(to.begin(), to.end(), new_key.begin());
    auto raise = [&](uint8_t *p) {
        const uint32_t n = get_be32(p) + base;
        put_be32(p, n);
        largest = std::max(largest, n);
    };
    const uint8_t kind = key.size() > 4 ? key[4] : 0;
    if (kind == kDataKind && key.size() == 9) {
        raise(new_key.data() + 5);
    } else if (kind == kMemoKind && key.size() == 12) {
        raise(new_key.data() + 5);
    } else if (kind == kCounterKind && new_data.size() >= 8) {
        if (const uint32_t second = get_le32(new_data.data() + 4); second != 0)
            put_le32(new_data.data() + 4, second + base);
    } else if (kind < t.keys.size()) {
        if (t.keys[kind].duplicates()) {
            if (new_key.size() >= 9)
                raise(new_key.data() + new_key.size() - 4);
        } else if (new_data.size() >= 4) {
            raise(new_data.data());
        }
    }
}

int transfer_table(Call &c, nx::kit::Transfer how) {
    VrxTable &t = table_of(c);
    const bool rename = how == nx::kit::Transfer::Rename;
    const std::string target = trimmed(c.string_arg);
    if (target.empty())
        return 45;
    const std::string declared(t.name.view());
    if (target.find(kTableSeparator) == std::string::npos && declared.find(kTableSeparator) == std::string::npos) {
        ResolvedName source;
        if (resolve_name(declared, source) == 0 && nx::kit::transfer_file(how, source.full_path, target) == 0)
            return 0;
    }
    ResolvedName to;
    if (int e = resolve_name(target, to))
        return e;
    if (to.table.empty())
        return 45;
    // The source first: a COPY or RENAME that cannot read its source changes nothing.
    OpenForOperation source(t, kShareDenyNone | kAccessReadWrite);
    if (source.error)
        return source.error;
    FileUse target_file;
    if (int e = target_file.open(to.full_path, t.owner.view(), kCreate | kShareDenyNone | kAccessReadWrite))
        return source.close(e);
    VrxFile &src = t.vf();
    VrxFile &dst = *target_file.get();
    const bool same_file = &src == &dst;
    if (same_file && to.table == t.table_name)
        return source.close(0); // onto itself: nothing to do
    dst.leave_read_mode();
    src.leave_read_mode();
    const std::vector<uint8_t> target_name = name_key(to.table);
    const std::vector<uint8_t> source_name = name_key(t.table_name);
    const Item *old = dst.find(target_name);
    if (old && rename)
        return source.close(5);
    const Stored4 old_id = old && old->data().size() >= 4 ? stored_at(old->data()) : Stored4{};
    // A renamed table's own name no longer counts against the new one.
    if (name_clashes(dst, to.table, rename && same_file ? std::string_view(t.table_name) : std::string_view()))
        return source.close(45);
    if (rename && same_file)
        src.remove(source_name);
    if (old) {
        dst.remove(target_name);
        if (number_of(old_id) != 0)
            delete_table_contents(dst, old_id);
    }
    if (rename && !same_file)
        src.remove(source_name);

    Stored4 new_id = t.id;
    if (!same_file || !rename) {
        new_id = dst.next_number();
        const uint32_t base = number_of(dst.next_number());
        uint32_t largest = 0;
        std::vector<uint8_t> at(t.id.begin(), t.id.end());
        std::vector<uint8_t> key, data;
        auto of_source = [&](const Item *it) {
            return it && it->key_len >= 4 && std::equal(t.id.begin(), t.id.end(), it->key().begin());
        };
        for (const Item *it = src.next(at); of_source(it); it = src.next(at)) {
            at.assign(it->key().begin(), it->key().end());
            renumbered(t, it->key(), it->data(), new_id, base, key, data, largest);
            dst.insert(key, data);
            if (rename)
                src.remove(at);
        }
        uint8_t *counter = dst.header_image().last_number();
        if (largest > get_be32(counter))
            put_be32(counter, largest);
    }
    dst.insert(target_name, new_id);
    int result = same_file ? 0 : dst.commit();
    if (result)
        src.discard();
    const int closed = source.close(0);
    const int released = target_file.reset();
    if (!result)
        result = closed;
    if (!result)
        result = released;
    return result;
}
int copy_op(Call &c) { return transfer_table(c, nx::kit::Transfer::Copy); }
int rename_op(Call &c) { return transfer_table(c, nx::kit::Transfer::Rename); }

// Runs a handler inside one table operation.
template <int (*Handler)(Call &)> int operation(Call &c) {
    VrxTable &t = table_of(c);
    int rc;
    try {
        rc = Handler(c);
    } catch (const DamagedFile &) {
        if (t.file)
            t.vf().discard();
        rc = kDamagedError;
    } catch (const std::bad_alloc &) {
        if (t.file)
            t.vf().discard();
        rc = 8;
    }
    return finish_operation(t, rc);
}

} // namespace

int finish_operation(VrxTable &t, int error) {
    if (!(t.flags & kOpen) || !t.file)
        return error;
    // Changes that stay uncommitted stay in memory only up to a budget (the swap takes the rest).
    const bool stays = (t.has(NX_STATE_STREAMING) && t.vf().dirty_page_count() < kStreamDirtyPages) ||
                       t.has(NX_STATE_TRANSACTION);
    if (stays) {
        t.vf().swap_out_dirty_pages();
        return error;
    }
    int rc;
    try {
        rc = t.vf().enter_read_mode();
    } catch (const DamagedFile &) {
        t.vf().discard();
        rc = kDamagedError;
    }
    return error ? error : rc;
}

std::string &transaction_control_file() {
    static std::string name; // empty: beside the first file of each commit (transactions.cpp)
    return name;
}

int open_handler(Call &c, uint16_t mode) {
    VrxTable &t = table_of(c);
    int rc;
    try {
        rc = open_table(t, mode);
    } catch (const DamagedFile &) {
        rc = kDamagedError;
    }
    rc = finish_operation(t, rc);
    if (rc)
        t.release();
    return rc;
}

int send_option(Call &c, std::string_view command) {
    VrxTable &t = table_of(c);
    if (auto at = command.find("TCF="); at != std::string_view::npos) {
        transaction_control_file() = std::string(command.substr(at + 4));
        return 0;
    }
    if (auto at = command.find("PNM="); at != std::string_view::npos) {
        if (!(t.flags & kOpen))
            return 0;
        int rc = 0;
        try {
            const Item *it = t.vf().next(name_key(command.substr(at + 4)));
            if (it && it->key_len > 1 && it->key()[0] == kNameKind)
                c.text_result.assign(reinterpret_cast<const char *>(it->key().data()) + 1, it->key_len - 1);
        } catch (const DamagedFile &) {
            t.vf().discard();
            rc = kDamagedError;
        }
        return finish_operation(t, rc);
    }
    c.text_result = "SEND arg not recognised";
    return 0;
}

int validate_file(Call &c) {
    VrxTable &t = table_of(c);
    int rc;
    try {
        rc = open_table(t, kShareDenyNone | kAccessReadWrite);
    } catch (const DamagedFile &) {
        rc = kDamagedError;
    }
    const int closed = t.release();
    return rc ? rc : closed;
}

const nx::kit::HandlerTable kVorlexHandlers = nx::kit::handler_table({
    {NX_OP_ADD, operation<add_op>},
    {NX_OP_BOF, operation<bof_op>},
    {NX_OP_BUILD_FILE, operation<build_file>},
    {NX_OP_APPEND, operation<append_op>},
    {NX_OP_BUILD_INDEX, operation<build_index>},
    {NX_OP_BUILD_KEY, operation<build_key_op>},
    {NX_OP_CLOSE, operation<close_op>},
    {NX_OP_COMMIT, operation<commit_op>},
    {NX_OP_COPY, operation<copy_op>},
    {NX_OP_CREATE, operation<create_op>},
    {NX_OP_DELETE, operation<delete_op>},
    {NX_OP_DUPLICATE_FILE, operation<duplicate_file>},
    {NX_OP_EMPTY, operation<empty_op>},
    {NX_OP_EOF, operation<eof_op>},
    {NX_OP_GET_KEY, operation<get_key>},
    {NX_OP_GET_POINTER, operation<get_pointer>},
    {NX_OP_GET_KEYPOINTER, operation<get_keypointer>},
    {NX_OP_HOLD, operation<hold>},
    {NX_OP_HOLD_TIMED, operation<hold_timed>},
    {NX_OP_LOCK, operation<lock_op>},
    {NX_OP_LOCK_TIMED, operation<lock_op>},
    {NX_OP_LOGOUT, operation<logout>},
    {NX_OP_NEXT, operation<next_op>},
    {NX_OP_PACK, operation<pack_op>},
    {NX_OP_POINTER, operation<pointer_op>},
    {NX_OP_POINTER_KEY, operation<pointer_op>},
    {NX_OP_FLUSH, operation<flush>},
    {NX_OP_PUT, operation<put_op>},
    {NX_OP_PREVIOUS, operation<previous_op>},
    {NX_OP_RECORDS, operation<records_op>},
    {NX_OP_RECORDS_KEY, operation<records_key>},
    {NX_OP_RELEASE, operation<release_op>},
    {NX_OP_REMOVE, operation<remove_op>},
    {NX_OP_RENAME, operation<rename_op>},
    {NX_OP_ROLLBACK, operation<rollback_op>},
    {NX_OP_SET_FILE, operation<set_file>},
    {NX_OP_SET_FILE_KEY, operation<set_file_key>},
    {NX_OP_SET_FILE_POINTER, operation<set_file_pointer>},
    {NX_OP_SET_KEY, operation<set_key>},
    {NX_OP_SET_KEY_KEY, operation<set_key_key>},
    {NX_OP_SET_KEY_POINTER, operation<set_key_pointer>},
    {NX_OP_SET_KEY_KEY_POINTER, operation<set_key_key_pointer>},
    {NX_OP_SKIP, operation<skip_op>},
    {NX_OP_UNLOCK, operation<unlock_op>},
    {NX_OP_BYTES, operation<bytes_op>},
    {NX_OP_PUT_POINTER, operation<put_pointer>},
    {NX_OP_STREAM, operation<stream>},
    {NX_OP_DUPLICATE_KEY, operation<duplicate_key>},
    {NX_OP_WATCH, operation<watch>},
    {NX_OP_POSITION, operation<position_op>},
    {NX_OP_POSITION_KEY, operation<position_key>},
    {NX_OP_RESET_FILE, operation<reset_file>},
    {NX_OP_RESET_KEY, operation<reset_key>},
    {NX_OP_NOMEMO, operation<nomemo>},
    {NX_OP_REGET, operation<reget>},
    {NX_OP_REGET_KEY, operation<reget_key>},
});

} // namespace vrx
