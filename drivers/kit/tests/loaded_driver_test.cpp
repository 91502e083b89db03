// The test driver as the runtime sees it: a library loaded by name, reached only through its
// registration record and its dispatch entry.
#include "field_list_builder.h"
#include "nxkit/arg_reader.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace nx::kit {
namespace {

class LoadedDriver : public testing::Test {
protected:
    static void SetUpTestSuite() {
        library = dlopen(NX_TEST_DRIVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        reg = static_cast<const DriverRegistration *>(dlsym(library, "TST_DRVREG"));
        entry = reinterpret_cast<DriverDispatch>(dlsym(library, "TESTDRV"));
    }
    void SetUp() override {
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(entry, nullptr);
        td.dispatch = entry;
        td.name = name;
        td.name_length = uint16_t(strlen(name));
        td.record = record;
        td.record_length = sizeof record;
        td.field_list = fields.bytes().data();
        send("RESET");
    }
    void TearDown() override {
        if (td.driver_object) call(NX_OP_CLOSE);
        if (td.driver_object) send("FREEFILE");
    }

    int32_t call(uint16_t code, const ArgWriter &args = {}) {
        clear_error();
        return td.dispatch(code, &td, args.data());
    }
    std::string send(const std::string &command) {
        push_string(command);
        call(NX_OP_SEND);
        return pop_string();
    }

    static inline void *library = nullptr;
    static inline const DriverRegistration *reg = nullptr;
    static inline DriverDispatch entry = nullptr;

    char name[16] = "LOADED";
    uint8_t record[16] = {};
    test::FieldListBuilder fields = [] {
        test::FieldListBuilder b;
        b.field(0, "TST:LINE").string(16).end();
        return b;
    }();
    TableDescriptor td{};
};

TEST_F(LoadedDriver, RegistrationRecordNamesTheEntry) {
    EXPECT_STREQ(reg->name, "TESTDRV");
    // The record is packed: its fields are read by value, never bound to a reference.
    const DriverDispatch named = reg->dispatch;
    const uint16_t key_size = reg->key_info_size;
    const uint8_t *capabilities = reg->capabilities;
    EXPECT_EQ(named, entry);
    EXPECT_GT(key_size, 0);
    ASSERT_NE(capabilities, nullptr);
    EXPECT_EQ(capabilities[0], 4);
}

TEST_F(LoadedDriver, StateTableGatesCallsThroughTheEntry) {
    call(NX_OP_NEXT);
    EXPECT_EQ(error_code(), 37);
    EXPECT_EQ(error_file(), &td);
    call(NX_OP_OPEN, ArgWriter().u16(0x42));
    EXPECT_EQ(error_code(), 0);
    call(NX_OP_NEXT);
    EXPECT_EQ(error_code(), 33);
    EXPECT_EQ(call(NX_OP_EOF), 1);
    send("ANSWER=20,32,32,0");
    call(NX_OP_LOCK);
    EXPECT_EQ(error_code(), 0);
    call(NX_OP_LOCK);   // skipped: already locked
    call(NX_OP_CLOSE);
    EXPECT_EQ(td.driver_object, nullptr);
    // The log was taken before the CLOSE; the driver's handlers saw exactly these calls.
}

TEST_F(LoadedDriver, HandlersSeeWhatTheCallerPassed) {
    call(NX_OP_OPEN, ArgWriter().u16(0x22));
    call(NX_OP_SET_FILE_POINTER, ArgWriter().u32(12));
    send("ANSWER=20,32,0");
    call(NX_OP_LOCK);
    EXPECT_EQ(send("LOG"), "25(w34) 43(p12) 20 20");
    EXPECT_EQ(send("TAB=3"), "8");
}

TEST_F(LoadedDriver, UnknownCodeIs80) {
    call(200);
    EXPECT_EQ(error_code(), 80);
    EXPECT_EQ(call(NX_OP_NOOP), 0);
}

} // namespace
} // namespace nx::kit
