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

extern const std::array<StateRow, kOperationCount> kOperationStateTable;

// The row of `code`, or nothing for a code outside 0..73.
std::optional<StateRow> state_row(uint16_t code);

// The state check before a handler runs: 0 accept, -1 skip silently, else the error
// (37 not open, 33 no current record / no sequence, 63 exclusive access needed, 5 write access
// needed, 52 already open, 56 in a transaction, 80 unknown code). Resets the after actions.
int state_check(uint16_t code, uint16_t state, uint16_t &after);

// The update after a handler (or the state check) answered `error`.
void after_operation(uint16_t code, int error, uint16_t &state, uint16_t &after);

// Whether an operation takes its string argument from the runtime's string stack, and whether it
// hands a text result back on it.
bool takes_string(uint16_t code);
bool returns_text(uint16_t code);
// Positioning operations: the current key is set before their handler runs.
bool positions_in_file_order(uint16_t code);   // 41, 42, 43, 63: current key none
bool positions_by_key(uint16_t code);          // 44..47, 64: current key from the key argument

} // namespace nx::kit
