// Creating and discarding the per-table object.
#include "nxkit/dispatch.h"

#include "nxrun/runtime.h"

#include <exception>

#include <new>

namespace nx::kit {

uint8_t table_attributes(uint8_t a) {
    return uint8_t((a & NX_ATTR_02 ? TABLE_ATTR_02 : 0) | (a & NX_ATTR_CREATE ? TABLE_ATTR_CREATE : 0) |
                   (a & NX_ATTR_08 ? TABLE_ATTR_08 : 0) | (a & NX_ATTR_OEM ? TABLE_ATTR_OEM : 0));
}

namespace {

// Keys or memos of a declaration against the driver's limit: a driver without keys refuses any
// declared list; a driver with keys refuses too many, or a count without a list.
bool within(uint8_t count, const void *list, uint16_t limit) {
    if (count == 0) return true;
    if (limit == 0) return list == nullptr;
    return list != nullptr && count <= limit;
}

int fill(const DriverDefinition &driver, TableDescriptor &td, DriverTable &t) {
    if (driver.limits.max_record_length && td.record_length > driver.limits.max_record_length)
        return 47;
    t.name = make_declared_text(td.name, td.name_length);
    t.owner = make_declared_text(td.owner, td.owner_length);
    t.options = make_declared_text(td.options, td.options_length);
    t.record = td.record;
    t.record_length = td.record_length;
    t.attributes = table_attributes(td.attributes);
    t.descriptor = &td;

    ParsedFields parsed;
    if (int e = parse_field_list(unbounded_field_list(td.field_list), driver.field_rules,
                                 td.record_length, parsed))
        return e;
    t.fields = std::move(parsed.fields);

    if (!within(td.key_count, td.keys, driver.limits.max_keys) ||
        !within(td.memo_count, td.memos, driver.limits.max_memos))
        return 47;
    if (td.key_count && td.keys && driver.build_keys)
        if (int e = driver.build_keys(t, td)) return e;
    if (td.memo_count && td.memos && driver.build_memos)
        if (int e = driver.build_memos(t, td)) return e;
    return 0;
}

} // namespace

int create_table(const DriverDefinition &driver, TableDescriptor &td) {
    if (td.driver_object) return 0;
    int error = 0;
    try {
        std::unique_ptr<DriverTable> made = driver.make_table ? driver.make_table() : nullptr;
        if (!made) return 8;
        td.driver_object = made.release();   // owned by the descriptor from here on
        error = fill(driver, td, *table_of(&td));
    } catch (const std::bad_alloc &) {
        error = 8;
    } catch (const std::exception &e) {   // a build hook gave up: the object goes all the same
        set_driver_error(0, e.what());
        error = 90;
    } catch (...) {
        error = 90;
    }
    if (error) discard_table(driver, td);
    return error;
}

void discard_table(const DriverDefinition &driver, TableDescriptor &td) {
    std::unique_ptr<DriverTable> owned(table_of(&td));
    if (!owned) return;
    td.driver_object = nullptr;
    if (driver.discard_keys) driver.discard_keys(*owned);
    if (driver.discard_memos) driver.discard_memos(*owned);
    owned.reset();
    // What the driver wrote back into the declaration died with the object.
    if (td.keys)
        for (unsigned i = 0; i < td.key_count; ++i)
            if (td.keys[i]) td.keys[i]->driver_key = nullptr;
    if (td.memos)
        for (unsigned i = 0; i < td.memo_count; ++i)
            if (MemoDescriptor *m = td.memos[i]) {
                m->buffer = nullptr;
                m->driver_memo = nullptr;
            }
}

} // namespace nx::kit
