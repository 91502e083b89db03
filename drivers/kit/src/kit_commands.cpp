// The operations every driver gets from the kit.
#include "kit_commands.h"

#include "nxkit/dispatch.h"
#include "nxrun/lock_wait.h"
#include "nxrun/runtime.h"

#include <cstring>

namespace nx::kit {

namespace {

bool clock_passed(uint32_t deadline) {
    return static_cast<int32_t>(clock_centiseconds() - deadline) > 0;   // wraps at 2^32
}

} // namespace

int open_operation(Call &call) {
    DriverTable &t = *call.table;
    const uint16_t mode = call.args.mode();
    int error = t.name.empty() ? 45 : call.driver.open ? call.driver.open(call, mode) : 80;
    if (error) {
        t.after |= NX_AFTER_DISCARD;
        return error;
    }
    t.open_mode = mode;
    if (mode & (NX_SHARE_DENY_ALL | NX_SHARE_DENY_WRITE))
        t.state |= NX_STATE_EXCLUSIVE;
    else
        t.state &= ~NX_STATE_EXCLUSIVE;
    if (mode & NX_ACCESS_MASK)
        t.state |= NX_STATE_WRITE;
    else
        t.state &= ~NX_STATE_WRITE;
    if (auto &hook = notifications().opened) hook(call.descriptor, mode, call.driver.opened_values);
    return 0;
}

int lock_operation(Call &call) {
    Handler attempt = call.driver.handlers[call.code];
    if (!attempt) return 80;
    // The attempt itself never waits for a lock held by someone else: the wait is here.
    nx::LockWait wait;
    if (call.code == NX_OP_LOCK) {
        for (;;) {
            int error = attempt(call);
            if (error != 32) return error;
            wait.pause();
        }
    }
    const uint16_t seconds = call.args.seconds();
    const uint32_t deadline = clock_centiseconds() + 100u * seconds;
    for (;;) {
        int error = attempt(call);
        if (error == 0 || clock_passed(deadline)) return error;
        wait.pause();
    }
}

int name_operation(Call &call) {
    const TableDescriptor &td = *call.descriptor;
    if (call.table->is_open()) {
        call.text_result = call.table->name.view();
    } else if (td.name) {
        switch (td.name_length) {
        case 0xFFFF: call.text_result = td.name; break;
        case 0xFFFE:
            call.text_result.assign(td.name + 1, static_cast<unsigned char>(td.name[0]));
            break;
        default: call.text_result.assign(td.name, td.name_length);
        }
    }
    return 0;
}

int bytes_operation(Call &call) {
    if (call.table->state & NX_STATE_CURRENT) {
        if (call.driver.current_record_bytes) return call.driver.current_record_bytes(call);
        call.result = call.table->record_length;
        return 0;
    }
    Handler file_bytes = call.driver.handlers[NX_OP_BYTES];
    return file_bytes ? file_bytes(call) : 80;
}

uint16_t key_index(const DriverDefinition &driver, const DriverTable &t, const void *key_info) {
    const size_t size = driver.key_info_size;
    if (!key_info || !t.key_array || size == 0) return 0;
    const auto base = reinterpret_cast<uintptr_t>(t.key_array);
    const auto key = reinterpret_cast<uintptr_t>(key_info);
    if (key < base || key - base >= size * t.key_count || (key - base) % size != 0) return 0;
    return static_cast<uint16_t>((key - base) / size + 1);
}

int key_number_operation(Call &call) {
    call.result = key_index(call.driver, *call.table, call.table->current_key);
    return 0;
}

int send_operation(Call &call) {
    DriverTable &t = *call.table;
    const Text text = make_text(call.string_arg.data(), static_cast<int32_t>(call.string_arg.size()));
    const std::string_view command = text.view();
    const bool open = t.is_open();

    if (command == "REGISTER") {
        call.text_result = call.driver.name.substr(0, 10);
        // The record's address in 32 bits: only a check against export 1, which the runtime reads.
        call.result = static_cast<int32_t>(reinterpret_cast<uintptr_t>(call.driver.registration));
        if (!open) t.after |= NX_AFTER_DISCARD;
        return 0;
    }
    if (command == "IMPORTFILE") {
        if (open) return 37;
        return call.driver.import_file ? call.driver.import_file(call) : 80;
    }
    if (command == "FREEFILE") {
        if (open) return 52;
        t.after |= NX_AFTER_DISCARD;
        return 0;
    }
    if (command == "VALIDATEFILE" && call.driver.validate_file) {
        if (open) return 52;
        t.after |= NX_AFTER_DISCARD;
        return call.driver.validate_file(call);
    }
    return call.driver.option ? call.driver.option(call, command) : 0;
}

} // namespace nx::kit
