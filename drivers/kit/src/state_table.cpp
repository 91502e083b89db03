// The state check and the after-operation update, both read from the operation state table.
#include "nxkit/state_table.h"

namespace nx::kit {

std::optional<StateRow> state_row(uint16_t code) {
    if (code >= kOperationCount)
        return std::nullopt;
    return kOperationStateTable[code];
}

int state_check(uint16_t code, uint16_t state, uint16_t &after) {
    after = 0;
    auto row = state_row(code);
    if (!row)
        return 80;
    if (uint16_t missing = row->needs & ~state) {
        if (missing & NX_STATE_OPEN) return 37;
        if (!(state & NX_STATE_OPEN)) return 0;   // access bits are only tested on an open table
        if (missing & NX_STATE_CURRENT) return 33;
        if (missing & NX_STATE_SEQUENCE) return 33;
        if (missing & NX_STATE_EXCLUSIVE) return 63;
        if (missing & NX_STATE_WRITE) return 5;
        return -1;
    }
    if (uint16_t present = row->forbids & state) {
        if (present & NX_STATE_OPEN) return 52;
        if (present & NX_STATE_TRANSACTION) return 56;
        return -1;
    }
    return 0;
}

void after_operation(uint16_t code, int error, uint16_t &state, uint16_t &after) {
    auto row = state_row(code);
    if (!row)
        return;
    if (error == 0) {
        state = (state | row->sets) & ~row->clears;
        after |= row->after;
        return;
    }
    // 52 and 56 refuse an operation on a table that stays open (or in its transaction): its
    // object, with the open file it holds, must survive the refusal.
    if ((row->after & NX_AFTER_DISCARD) && error != 52 && error != 56)
        after |= NX_AFTER_DISCARD;
    state &= ~row->clears_on_failure;
}

bool takes_string(uint16_t code) {
    switch (code) {
    case NX_OP_BUILD_INDEX: case NX_OP_COPY: case NX_OP_RENAME: case NX_OP_SEND:
    case NX_OP_RESET_FILE: case NX_OP_RESET_KEY: case NX_OP_REGET: case NX_OP_REGET_KEY:
        return true;
    default:
        return false;
    }
}

bool returns_text(uint16_t code) {
    return code == NX_OP_NAME || code == NX_OP_SEND || code == NX_OP_POSITION ||
           code == NX_OP_POSITION_KEY;
}

bool positions_in_file_order(uint16_t code) {
    return code == NX_OP_SET_FILE || code == NX_OP_SET_FILE_KEY || code == NX_OP_SET_FILE_POINTER ||
           code == NX_OP_RESET_FILE;
}

bool positions_by_key(uint16_t code) {
    return (code >= NX_OP_SET_KEY && code <= NX_OP_SET_KEY_KEY_POINTER) || code == NX_OP_RESET_KEY;
}

} // namespace nx::kit
