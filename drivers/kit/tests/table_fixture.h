// A declared table for the in-process tests, on the recording test driver, with the runtime's
// notifications counted.
#pragma once

#include "field_list_builder.h"
#include "nxkit/dispatch.h"
#include "nxrun/runtime.h"
#include "test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx::kit::test {

// Counts the runtime's notifications, and keeps the mode and the five values of the last opened
// one.
struct Notified {
    int completed = 0, opening = 0, opened = 0, closed = 0;
    uint16_t mode = 0;
    uint8_t values[5] = {};
};

// Gives a test a clean descriptor, record and driver log, and wraps the dispatch entry in call,
// open and send. The error, the string stack and the notifications are shared by the whole
// process, so SetUp clears or saves them and TearDown puts them back.
class TableTest : public testing::Test {
protected:
    void SetUp() override {
        testdriver::reset();
        clear_error();
        while (string_stack_depth()) pop_string();
        // A full copy, taken before the hooks below are replaced through the reference that
        // notifications() returns.
        saved_ = notifications();
        // The hooks hold this, so they must be gone before the fixture is destroyed; TearDown sees
        // to it.
        notifications().operation_completed = [this] { ++notified.completed; };
        notifications().opening = [this](TableDescriptor *) { ++notified.opening; };
        notifications().opened = [this](TableDescriptor *, uint16_t mode, const uint8_t v[5]) {
            ++notified.opened;
            notified.mode = mode;
            std::copy(v, v + 5, notified.values);
        };
        notifications().closed = [this](TableDescriptor *) { ++notified.closed; };
        declare("TABLE   ");
    }
    void TearDown() override {
        // Drops the table object a test may have left, while the counting hooks are still in place
        // and td, name and record still exist.
        discard_table(testdriver::definition(), td);
        notifications() = saved_;
        while (string_stack_depth()) pop_string();
    }

    // The descriptor keeps pointers, not copies: the name lives in name_ and the fields in
    // fields_, both members that last as long as td. The length includes trailing blanks, so
    // "TABLE   " counts 8.
    void declare(const std::string &name) {
        name_ = name;
        td.name = name_.data();
        td.name_length = uint16_t(name_.size());
        td.attributes = 0x14;
        td.record_length = sizeof record;
        td.record = record;
        td.field_list = fields_.bytes().data();
    }

    // One call of the dispatch entry; error() is what it posted.
    int32_t call(uint16_t code, const ArgWriter &args = {}) {
        clear_error();
        return dispatch(testdriver::definition(), code, &td, args.data());
    }
    int32_t open(uint16_t mode = 0x42) { return call(NX_OP_OPEN, ArgWriter().u16(mode)); }
    // The command goes in on the string stack and the answer comes back on it. The pop takes the
    // answer off again, leaving the stack as it was, and return value and text stay separate: the
    // text is in reply.
    int32_t send(const std::string &command) {
        push_string(command);
        int32_t r = call(NX_OP_SEND);
        reply = pop_string();
        return r;
    }
    int error() const { return error_code(); }
    DriverTable *table() const { return table_of(&td); }
    // 0 stands for no object as well as for no bits set; use table() to tell them apart.
    uint16_t state() const { return table() ? table()->state : 0; }
    // Counts log entries for this code since the last reset, which SetUp does before each test.
    size_t handled(uint16_t code) const {
        size_t n = 0;
        for (const auto &r : testdriver::log()) n += r.code == code;
        return n;
    }

    TableDescriptor td{};
    uint8_t record[32] = {};
    Notified notified;
    std::string reply;

private:
    std::string name_;
    // Two fields, 20 + 4 = 24 bytes, within the 32 of record. The lambda returns the builder by
    // value because its chained calls yield references to the local b.
    FieldListBuilder fields_ = [] {
        FieldListBuilder b;
        b.field(0, "TST:NAME").string(20).field(20, "TST:COUNT").type(NX_FL_LONG).end();
        return b;
    }();
    FileNotifications saved_;
};

} // namespace nx::kit::test
