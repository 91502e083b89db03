// The dispatch steps (listed in dispatch.h).
#include "nxkit/dispatch.h"

#include "kit_commands.h"
#include "nxrun/runtime.h"

#include <exception>
#include <new>

namespace nx::kit {

namespace {

// The runtime's notification hooks live as long as the process: looked up once, not per call.
FileNotifications &hooks() {
    static FileNotifications &n = notifications();
    return n;
}

Handler handler_for(const DriverDefinition &driver, uint16_t code, uint8_t traits) {
    if (!(traits & kKitAnswers)) [[likely]]
        return code < kOperationCount ? driver.handlers[code] : nullptr;
    switch (code) {
    case NX_OP_OPEN: case NX_OP_SHARE: return open_operation;
    case NX_OP_LOCK: case NX_OP_LOCK_TIMED: return lock_operation;
    case NX_OP_NAME: return name_operation;
    case NX_OP_BYTES: return bytes_operation;
    case NX_OP_KEY_NUMBER: return key_number_operation;
    case NX_OP_SEND: return send_operation;
    default: return code < kOperationCount ? driver.handlers[code] : nullptr;
    }
}

// Step 5: the handler, with the current key set first for the positioning codes.
int run_handler(Call &call, uint8_t traits) {
    Handler handler = handler_for(call.driver, call.code, traits);
    if (!handler) return 80;
    if (traits & kFileOrder) {
        call.table->current_key = nullptr;
    } else if (traits & kByKey) {
        // Only a key object of this table's own key array can become its current key.
        const KeyDescriptor *key = call.args.peek_key();
        const void *info = key ? key->driver_key : nullptr;
        call.table->current_key = key_index(call.driver, *call.table, info) ? info : nullptr;
    }
    try {
        return handler(call);
    } catch (const std::bad_alloc &) {
        return 8;
    } catch (const std::exception &e) {
        set_driver_error(0, e.what());
        return 90;
    } catch (...) {
        set_driver_error(0, "unexpected failure in the driver");
        return 90;
    }
}

// Step 7's actions, once the object's state has been updated.
void carry_out_actions(const DriverDefinition &driver, TableDescriptor &td, uint16_t code) {
    DriverTable *t = table_of(&td);
    if (!t) return;
    const uint16_t after = t->after;
    if (after & NX_AFTER_COMPLETED)
        if (auto &hook = hooks().operation_completed) hook();
    if (after & NX_AFTER_SEQUENTIAL) t->last_sequential = code;
    if (after & NX_AFTER_DISCARD) discard_table(driver, td);
}

// A definition read by IMPORTFILE: its fields carry a second text, declared ones never do.
bool holds_import(const DriverTable &t) {
    for (const FieldInfo &f : t.fields)
        if (!f.second_text.null()) return true;
    return false;
}

int32_t run(const DriverDefinition &driver, uint16_t code, TableDescriptor *td, const uint8_t *args) {
    Call call{driver, code, td, nullptr, ArgReader(args), {}, 0, {}};
    if (!td) {
        set_error(80, nullptr);   // nothing to work on and nowhere to keep a state
        return 0;
    }
    const uint8_t traits = code_traits(code);
    const bool announced = traits & kAnnounced;   // OPEN, SHARE, CLOSE
    if (announced && code != NX_OP_CLOSE) [[unlikely]]
        if (auto &hook = hooks().opening) hook(td);
    if (traits & kTakesString) [[unlikely]] call.string_arg = pop_string();

    // After IMPORTFILE the object describes the stored table, not the declaration (its record
    // length may exceed the declared record buffer): any operation but SEND first builds the
    // object from the declaration again.
    if (const DriverTable *t = table_of(td); t && code != NX_OP_SEND && !t->is_open() && holds_import(*t))
        [[unlikely]] discard_table(driver, *td);
    int error = td->driver_object ? 0 : create_table(driver, *td);
    call.table = table_of(td);
    if (!error) [[likely]] error = state_check(code, call.table->state, call.table->after);
    if (!error) [[likely]] {
        error = run_handler(call, traits);
        if (announced && code == NX_OP_CLOSE && error == 0) [[unlikely]]
            if (auto &hook = hooks().closed) hook(td);
    }
    if (DriverTable *t = table_of(td)) after_operation(code, error, t->state, t->after);

    if (traits & kReturnsText) [[unlikely]] push_string(call.text_result);
    carry_out_actions(driver, *td, code);

    if (error != 0 && error != -1) [[unlikely]] set_error(error, td);
    if ((traits & kEndTest) && error != 0) call.result = 1;
    return call.result;
}

} // namespace

int32_t dispatch(const DriverDefinition &driver, uint16_t code, TableDescriptor *table,
                 const uint8_t *args) noexcept {
    if (code == NX_OP_NOOP) return 0;
    try {
        return run(driver, code, table, args);
    } catch (const std::bad_alloc &) {
        set_error(8, table);
    } catch (...) {
        set_error(90, table);
    }
    return 0;
}

} // namespace nx::kit
