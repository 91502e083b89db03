// The operation state table: which state an operation needs, which it forbids, and what it
// changes. One row per operation code 0..73, the same for every driver.
#pragma once

#include "nxrun/contract.h"

#include <array>
#include <cstdint>
#include <optional>

namespace nx::kit {

struct StateRow {
    uint16_t after;            // NX_AFTER_* actions on success
    uint16_t needs;            // state bits that must be present
    uint16_t forbids;          // state bits that must be absent
    uint16_t sets;             // set on success
    uint16_t clears;           // cleared on success
    uint16_t clears_on_failure;
};

inline constexpr uint16_t kOperationCount = 74;   // codes 0..73; 74 is the no-op

// Columns: after, needs, forbids, sets, clears, clears on failure.
inline constexpr std::array<StateRow, kOperationCount> kOperationStateTable = {{
    {0, 0, 0, 0, 0, 0}, //  0 (none)
    {0x0001, 0x0041, 0, 0x0002, 0, 0}, //  1 ADD
    {0, 0x0021, 0, 0, 0, 0}, //  2 BOF
    {0x0001, 0x00C0, 0x0004, 0, 0, 0}, //  3 BUILD_FILE
    {0x0001, 0x0041, 0, 0, 0, 0}, //  4 APPEND
    {0x0001, 0x0001, 0x0004, 0, 0, 0}, //  5 BUILD_INDEX
    {0x0001, 0x00C0, 0x0004, 0, 0, 0}, //  6 BUILD_KEY
    {0x0003, 0x0001, 0x0004, 0, 0x0001, 0}, //  7 CLOSE
    {0x0001, 0x0005, 0, 0, 0x0004, 0}, //  8 COMMIT
    {0x0003, 0, 0x0001, 0, 0, 0}, //  9 COPY
    {0x0003, 0, 0x0001, 0, 0, 0}, // 10 CREATE
    {0x0001, 0x0043, 0, 0, 0x0002, 0}, // 11 DELETE
    {0x0001, 0x0041, 0, 0, 0, 0}, // 12 DUPLICATE_FILE
    {0x0001, 0x00C1, 0x0004, 0, 0, 0}, // 13 EMPTY
    {0, 0x0021, 0, 0, 0, 0}, // 14 EOF
    {0x0001, 0x0001, 0, 0x0002, 0, 0x0002}, // 15 GET_KEY
    {0x0001, 0x0001, 0, 0x0002, 0, 0x0002}, // 16 GET_POINTER
    {0x0001, 0x0001, 0, 0x0002, 0, 0x0002}, // 17 GET_KEYPOINTER
    {0x0001, 0x0001, 0, 0, 0, 0}, // 18 HOLD
    {0x0001, 0x0001, 0, 0, 0, 0}, // 19 HOLD_TIMED
    {0x0001, 0x0001, 0x0010, 0x0090, 0, 0}, // 20 LOCK
    {0x0001, 0x0001, 0x0010, 0x0090, 0, 0}, // 21 LOCK_TIMED
    {0x0001, 0x0001, 0x0004, 0x0004, 0, 0}, // 22 LOGOUT
    {0, 0, 0, 0, 0, 0}, // 23 NAME
    {0x0005, 0x0021, 0, 0x0002, 0, 0x0002}, // 24 NEXT
    {0x0001, 0, 0x0001, 0x0001, 0, 0}, // 25 OPEN
    {0x0001, 0x00C1, 0x0004, 0, 0x0022, 0x0022}, // 26 PACK
    {0, 0x0003, 0, 0, 0, 0}, // 27 POINTER
    {0, 0x0003, 0, 0, 0, 0}, // 28 POINTER_KEY
    {0x0001, 0x0009, 0, 0, 0x0008, 0}, // 29 FLUSH
    {0x0001, 0x0043, 0, 0, 0, 0}, // 30 PUT
    {0x0005, 0x0021, 0, 0x0002, 0, 0x0002}, // 31 PREVIOUS
    {0, 0x0001, 0, 0, 0, 0}, // 32 RECORDS
    {0, 0x0001, 0, 0, 0, 0}, // 33 RECORDS_KEY
    {0, 0, 0, 0, 0, 0}, // 34 (none)
    {0, 0, 0, 0, 0, 0}, // 35 (none)
    {0x0001, 0x0001, 0, 0, 0, 0}, // 36 RELEASE
    {0x0003, 0, 0x0001, 0, 0, 0}, // 37 REMOVE
    {0x0003, 0, 0x0001, 0, 0, 0}, // 38 RENAME
    {0, 0, 0, 0, 0, 0}, // 39 (none)
    {0x0001, 0x0005, 0, 0, 0x0004, 0}, // 40 ROLLBACK
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 41 SET_FILE
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 42 SET_FILE_KEY
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 43 SET_FILE_POINTER
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 44 SET_KEY
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 45 SET_KEY_KEY
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 46 SET_KEY_POINTER
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 47 SET_KEY_KEY_POINTER
    {0x0001, 0, 0x0001, 0x0001, 0, 0}, // 48 SHARE
    {0x0005, 0x0021, 0, 0, 0x0002, 0x0002}, // 49 SKIP
    {0x0001, 0x0011, 0x0004, 0, 0x0010, 0}, // 50 UNLOCK
    {0x0001, 0x0001, 0, 0, 0, 0}, // 51 ADD_LENGTH
    {0x0001, 0x0001, 0, 0, 0, 0}, // 52 BYTES
    {0x0001, 0x0001, 0, 0x0002, 0, 0x0002}, // 53 GET_POINTER_LENGTH
    {0x0001, 0x0041, 0, 0, 0, 0x0002}, // 54 PUT_POINTER
    {0x0001, 0x0041, 0, 0, 0, 0x0002}, // 55 PUT_POINTER_LENGTH
    {0x0001, 0x0001, 0x0008, 0x0008, 0, 0}, // 56 STREAM
    {0x0001, 0x0001, 0, 0, 0, 0}, // 57 DUPLICATE_KEY
    {0x0001, 0x0001, 0, 0, 0, 0}, // 58 WATCH
    {0x0001, 0x0041, 0, 0, 0, 0}, // 59 APPEND_LENGTH
    {0, 0, 0, 0, 0, 0}, // 60 SEND
    {0x0001, 0x0003, 0, 0, 0, 0}, // 61 POSITION
    {0x0001, 0x0003, 0, 0, 0, 0}, // 62 POSITION_KEY
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 63 RESET_FILE
    {0x0005, 0x0001, 0, 0x0020, 0, 0x0020}, // 64 RESET_KEY
    {0, 0x0001, 0, 0, 0, 0}, // 65 NOMEMO
    {0x0001, 0x0001, 0, 0x0002, 0, 0}, // 66 REGET
    {0x0001, 0x0001, 0, 0x0002, 0, 0}, // 67 REGET_KEY
    {0x0001, 0x0001, 0, 0, 0, 0}, // 68 (none)
    {0x0001, 0x0001, 0, 0, 0, 0}, // 69 (none)
    {0x0001, 0x0001, 0, 0, 0, 0}, // 70 (none)
    {0, 0, 0, 0, 0, 0}, // 71 (none)
    {0, 0, 0, 0, 0, 0}, // 72 (none)
    {0, 0x0001, 0, 0, 0, 0}, // 73 KEY_NUMBER
}};

// The row of `code`, or nothing for a code outside 0..73.
constexpr std::optional<StateRow> state_row(uint16_t code) {
    if (code >= kOperationCount)
        return std::nullopt;
    return kOperationStateTable[code];
}

// The state check before a handler runs: 0 accept, -1 skip silently, else the error
// (37 not open, 33 no current record / no sequence, 63 exclusive access needed, 5 write access
// needed, 52 already open, 56 in a transaction, 80 unknown code). Resets the after actions.
// Inline: every call of a driver passes here, and the common answer is a plain 0.
constexpr int state_check(uint16_t code, uint16_t state, uint16_t &after) {
    after = 0;
    if (code >= kOperationCount)
        return 80;
    const StateRow &row = kOperationStateTable[code];
    if (const uint16_t missing = row.needs & ~state) [[unlikely]] {
        if (missing & NX_STATE_OPEN) return 37;
        if (!(state & NX_STATE_OPEN)) return 0;   // access bits are only tested on an open table
        if (missing & NX_STATE_CURRENT) return 33;
        if (missing & NX_STATE_SEQUENCE) return 33;
        if (missing & NX_STATE_EXCLUSIVE) return 63;
        if (missing & NX_STATE_WRITE) return 5;
        return -1;
    }
    if (const uint16_t present = row.forbids & state) [[unlikely]] {
        if (present & NX_STATE_OPEN) return 52;
        if (present & NX_STATE_TRANSACTION) return 56;
        return -1;
    }
    return 0;
}

// The update after a handler (or the state check) answered `error`.
constexpr void after_operation(uint16_t code, int error, uint16_t &state, uint16_t &after) {
    if (code >= kOperationCount)
        return;
    const StateRow &row = kOperationStateTable[code];
    if (error == 0) [[likely]] {
        state = static_cast<uint16_t>((state | row.sets) & ~row.clears);
        after |= row.after;
        return;
    }
    // 52 and 56 refuse an operation on a table that stays open (or in its transaction): its
    // object, with the open file it holds, must survive the refusal.
    if ((row.after & NX_AFTER_DISCARD) && error != 52 && error != 56)
        after |= NX_AFTER_DISCARD;
    state &= static_cast<uint16_t>(~row.clears_on_failure);
}

// What the dispatch does around a code besides the state bits, one bit each, so that a call
// asks once instead of comparing its code against every list.
enum CodeTrait : uint8_t {
    kTakesString = 0x01,    // takes its string argument from the string stack
    kReturnsText = 0x02,    // hands a text result back on it
    kFileOrder = 0x04,      // positions in file order: current key none
    kByKey = 0x08,          // positions by the key argument
    kKitAnswers = 0x10,     // answered by the kit itself (around or instead of the driver's handler)
    kAnnounced = 0x20,      // OPEN, SHARE and CLOSE: the runtime's notification hooks hear of them
    kEndTest = 0x40,        // BOF and EOF: any error answers 1
};

namespace detail {
constexpr std::array<uint8_t, kOperationCount> make_code_traits() {
    std::array<uint8_t, kOperationCount> t{};
    for (uint16_t c : {NX_OP_BUILD_INDEX, NX_OP_COPY, NX_OP_RENAME, NX_OP_SEND, NX_OP_RESET_FILE,
                       NX_OP_RESET_KEY, NX_OP_REGET, NX_OP_REGET_KEY})
        t[c] |= kTakesString;
    for (uint16_t c : {NX_OP_NAME, NX_OP_SEND, NX_OP_POSITION, NX_OP_POSITION_KEY})
        t[c] |= kReturnsText;
    for (uint16_t c : {NX_OP_SET_FILE, NX_OP_SET_FILE_KEY, NX_OP_SET_FILE_POINTER, NX_OP_RESET_FILE})
        t[c] |= kFileOrder;
    for (uint16_t c = NX_OP_SET_KEY; c <= NX_OP_SET_KEY_KEY_POINTER; ++c)
        t[c] |= kByKey;
    t[NX_OP_RESET_KEY] |= kByKey;
    for (uint16_t c : {NX_OP_OPEN, NX_OP_SHARE, NX_OP_LOCK, NX_OP_LOCK_TIMED, NX_OP_NAME, NX_OP_BYTES,
                       NX_OP_KEY_NUMBER, NX_OP_SEND})
        t[c] |= kKitAnswers;
    for (uint16_t c : {NX_OP_OPEN, NX_OP_SHARE, NX_OP_CLOSE})
        t[c] |= kAnnounced;
    t[NX_OP_BOF] |= kEndTest;
    t[NX_OP_EOF] |= kEndTest;
    return t;
}
} // namespace detail

inline constexpr std::array<uint8_t, kOperationCount> kCodeTraits = detail::make_code_traits();

constexpr uint8_t code_traits(uint16_t code) { return code < kOperationCount ? kCodeTraits[code] : 0; }

// Whether an operation takes its string argument from the runtime's string stack, and whether it
// hands a text result back on it.
constexpr bool takes_string(uint16_t code) { return code_traits(code) & kTakesString; }
constexpr bool returns_text(uint16_t code) { return code_traits(code) & kReturnsText; }
// Positioning operations: the current key is set before their handler runs.
constexpr bool positions_in_file_order(uint16_t code) { return code_traits(code) & kFileOrder; }   // 41, 42, 43, 63
constexpr bool positions_by_key(uint16_t code) { return code_traits(code) & kByKey; }          // 44..47, 64

} // namespace nx::kit
