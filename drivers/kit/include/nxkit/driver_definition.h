// A driver, described as data: what the kit needs to know to create its per-table objects, to
// gate its operations and to run them.
//
// Each driver writes one DriverDefinition and an exported entry that only forwards:
//
//   extern "C" NX_DRIVER_EXPORT int32_t VORLEX(uint16_t code, TableDescriptor *t, const uint8_t *a)
//   { return nx::kit::dispatch(kVorlexDriver, code, t, a); }
#pragma once

#include "nxkit/arg_reader.h"
#include "nxkit/driver_table.h"
#include "nxkit/field_info.h"
#include "nxkit/state_table.h"
#include "nxrun/contract.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The two symbols a driver library exports are marked with this; everything else is hidden.
#define NX_DRIVER_EXPORT __attribute__((visibility("default")))

namespace nx::kit {

struct DriverDefinition;

// One call of the dispatch entry, as a handler sees it.
struct Call {
    const DriverDefinition &driver;
    uint16_t code;
    TableDescriptor *descriptor;
    DriverTable *table = nullptr;   // never null inside a handler
    ArgReader args;                 // the packed arguments, at the first one
    std::string string_arg;         // the string taken from the string stack (string codes only),
                                    // exactly as pushed
    int32_t result = 0;             // the operation's numeric result
    std::string text_result;        // codes 23, 60, 61, 62: pushed back on the string stack

    template <class T> T &table_as() const { return static_cast<T &>(*table); }
};

// A handler answers 0, -1 (skip silently) or an error code; results go into the Call.
using Handler = int (*)(Call &);
using HandlerTable = std::array<Handler, kOperationCount>;

// A handler table from (code, handler) pairs; codes without a handler answer 80.
constexpr HandlerTable handler_table(std::initializer_list<std::pair<uint16_t, Handler>> list) {
    HandlerTable table{};
    for (const auto &[code, handler] : list)
        if (code < kOperationCount)
            table[code] = handler;
    return table;
}

// The makers of the per-table object: one per driver table type.
template <class T> std::unique_ptr<DriverTable> make_table_of() { return std::make_unique<T>(); }

struct DeclarationLimits {
    uint32_t max_record_length = 0;  // above this: 47 (0 = no limit)
    uint16_t max_keys = 0;           // more keys than this: 47 (0: a declaration with keys is refused)
    uint16_t max_memos = 0;          // likewise for memos
};

struct DriverDefinition {
    std::string_view name;                       // registered name: "VORLEX", "ASCII"
    const DriverRegistration *registration = nullptr;
    FieldRules field_rules;
    DeclarationLimits limits;
    size_t key_info_size = 0;                    // sizeof the driver's KeyInfo (KEY_NUMBER)
    std::string_view default_extension;          // ".VRX"; "." means none

    // The per-table object; the kit fills its head.
    std::unique_ptr<DriverTable> (*make_table)() = nullptr;
    // Build the driver's KeyInfo / MemoInfo arrays from the descriptor (set key_array/key_count,
    // memo_array/memo_count in the head and write each key's driver key object and each memo's
    // buffer and driver memo object back into its descriptor). Answer 0 or an error.
    int (*build_keys)(DriverTable &, TableDescriptor &) = nullptr;
    int (*build_memos)(DriverTable &, TableDescriptor &) = nullptr;
    // Called before the object is destroyed (also after a failed build). The kit clears the
    // descriptors' driver key, memo buffer and driver memo fields afterwards.
    void (*discard_keys)(DriverTable &) = nullptr;
    void (*discard_memos)(DriverTable &) = nullptr;

    // Handlers by operation code. The kit itself answers 23 NAME, 73 KEY_NUMBER and 74, runs
    // OPEN/SHARE through `open`, repeats 20/21 LOCK/LOCK_TIMED through their handlers (one
    // attempt each), answers 52 BYTES with a current record through `current_record_bytes`
    // (default: the record length) and runs 60 SEND through its command dispatch.
    HandlerTable handlers{};

    // OPEN and SHARE with the access mode; on failure the driver leaves nothing open.
    int (*open)(Call &, uint16_t mode) = nullptr;
    uint8_t opened_values[5] = {};               // reported to the runtime after an open
    int (*current_record_bytes)(Call &) = nullptr;

    // SEND: the kit commands' hooks (null = not offered by this driver) and the driver options.
    int (*import_file)(Call &) = nullptr;        // "IMPORTFILE" on a closed table
    int (*validate_file)(Call &) = nullptr;      // "VALIDATEFILE" on a closed table
    // Any other command text (make-text copy, trailing blanks removed): set call.text_result.
    int (*option)(Call &, std::string_view command) = nullptr;
};

} // namespace nx::kit
