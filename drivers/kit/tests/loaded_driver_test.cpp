// The test driver as the application sees a driver: a library found and bound by the runtime's
// loader, reached through the file statements, with its registration record read as export 1.
#include "field_list_builder.h"
#include "nxrun/files.h"
#include "nxrun/loader.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nx::kit {
namespace {

const DriverSpec kTestDriver = {"libnxtestdrv.so", "TST_DRVREG", "TESTDRV"};

class LoadedDriver : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        driver = load_driver(kTestDriver, &why);
        ASSERT_NE(driver, nullptr) << why;
        td.name = name;
        td.name_length = uint16_t(strlen(name));
        td.record = record;
        td.record_length = sizeof record;
        td.field_list = fields.bytes().data();
        bind(td, *driver);
        table.send("RESET");
    }
    void TearDown() override {
        if (td.driver_object) table.close();
        if (td.driver_object) table.send("FREEFILE");
    }

    const DriverLibrary *driver = nullptr;
    char name[16] = "LOADED";
    uint8_t record[16] = {};
    test::FieldListBuilder fields = [] {
        test::FieldListBuilder b;
        b.field(0, "TST:LINE").string(16).end();
        return b;
    }();
    TableDescriptor td{};
    Table table{td};
};

TEST_F(LoadedDriver, RegistrationRecordNamesTheEntry) {
    const DriverRegistration &reg = driver->registration();
    // The record is packed: its fields are read by value, never bound to a reference.
    const DriverDispatch named = reg.dispatch;
    const uint16_t key_size = reg.key_info_size;
    const uint8_t *capabilities = reg.capabilities;
    EXPECT_STREQ(reg.name, "TESTDRV");
    EXPECT_EQ(named, driver->dispatch());
    EXPECT_EQ(td.dispatch, named);
    EXPECT_GT(key_size, 0);
    ASSERT_NE(capabilities, nullptr);
    EXPECT_EQ(capabilities[0], 4);
    EXPECT_EQ(table.send("REGISTER"), "TESTDRV");
    EXPECT_EQ(td.driver_object, nullptr);
}

TEST_F(LoadedDriver, StateTableGatesStatements) {
    table.next();
    EXPECT_EQ(Table::error(), 37);
    EXPECT_EQ(error_file(), &td);
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(table.open(0x42), 0);
    table.next();
    EXPECT_EQ(Table::error(), 33);
    table.flush();
    EXPECT_EQ(Table::error(), 0);   // no stream: skipped in silence
    table.logout();
    table.close();
    EXPECT_EQ(Table::error(), 56);
    EXPECT_NE(td.driver_object, nullptr);   // still open, still in its transaction
    table.rollback();
    table.close();
    EXPECT_EQ(Table::error(), 0);
    EXPECT_EQ(td.driver_object, nullptr);
}

TEST_F(LoadedDriver, HandlersSeeWhatTheStatementPassed) {
    table.open(0x22);
    table.set(12u);
    table.send("ANSWER=20,32,0");
    table.lock();
    EXPECT_EQ(Table::error(), 0);
    table.skip(-2);
    EXPECT_EQ(table.send("LOG"), "25(w34) 43(p12) 20 20 49(c-2)");
    EXPECT_EQ(table.send("TAB=3"), "8");
    EXPECT_EQ(table.send("TAB"), "3");
    EXPECT_EQ(table.name(), "LOADED");
}

TEST_F(LoadedDriver, UnknownCodeIs80) {
    table.send("FREEFILE");   // drop the object the set-up's SEND left
    ASSERT_EQ(td.driver_object, nullptr);
    EXPECT_EQ(table.call(NX_OP_NOOP), 0);
    EXPECT_EQ(td.driver_object, nullptr) << "the no-op makes no object";
    table.call(200);
    EXPECT_EQ(Table::error(), 80);
}

} // namespace
} // namespace nx::kit
