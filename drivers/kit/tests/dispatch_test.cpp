// The dispatch steps around the handlers: object lifecycle, notifications, the kit's own
// operations and the SEND commands.
#include "table_fixture.h"

namespace nx::kit {
namespace {

using test::FieldListBuilder;
using test::TableTest;

using Dispatch = TableTest;

TEST_F(Dispatch, FirstCallBuildsTheObjectFromTheDescriptor) {
    td.owner = "secret";
    td.owner_length = 7;   // "secret" and its terminator: the copy stops at the zero byte
    call(NX_OP_RECORDS);   // refused (not open), but the object is made first
    EXPECT_EQ(error(), 37);
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(table()->name.view(), "TABLE");
    EXPECT_EQ(table()->owner.view(), "secret");
    EXPECT_TRUE(table()->options.null());
    EXPECT_EQ(table()->attributes, TABLE_ATTR_CREATE);   // 0x10 is the runtime's
    EXPECT_EQ(table()->record, record);
    EXPECT_EQ(table()->descriptor, &td);
    ASSERT_EQ(table()->fields.size(), 2u);
    EXPECT_EQ(table()->fields[1].label, "TST:COUNT");
}

TEST_F(Dispatch, OpenAndCloseNotifyTheRuntime) {
    open(0x22);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(notified.opening, 1);
    EXPECT_EQ(notified.opened, 1);
    EXPECT_EQ(notified.mode, 0x22);
    EXPECT_EQ(notified.values[1], 1);
    EXPECT_EQ(table()->open_mode, 0x22);
    EXPECT_EQ(testdriver::log_text(), "25(w34)");
    call(NX_OP_CLOSE);
    EXPECT_EQ(notified.closed, 1);
    EXPECT_EQ(notified.completed, 2);
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Dispatch, FailedOpenDiscardsTheObjectAndReportsNoOpen) {
    testdriver::script(NX_OP_OPEN, {2});
    open();
    EXPECT_EQ(error(), 2);
    EXPECT_EQ(notified.opening, 1);
    EXPECT_EQ(notified.opened, 0);
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Dispatch, OpenWithABlankNameIs45AndLeavesNoObject) {
    declare("      ");
    open();
    EXPECT_EQ(error(), 45);
    EXPECT_EQ(handled(NX_OP_OPEN), 0u);
    EXPECT_EQ(table(), nullptr);
}

TEST_F(Dispatch, LockIsRepeatedWhileAnotherHoldsIt) {
    open();
    testdriver::script(NX_OP_LOCK, {32, 32, 32, 0});
    call(NX_OP_LOCK);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(handled(NX_OP_LOCK), 4u);
    EXPECT_TRUE(table()->has(NX_STATE_LOCKED | NX_STATE_EXCLUSIVE));
}

TEST_F(Dispatch, LockAnswersOtherErrorsAtOnce) {
    open();
    testdriver::script(NX_OP_LOCK, {33});
    call(NX_OP_LOCK);
    EXPECT_EQ(error(), 33);
    EXPECT_EQ(handled(NX_OP_LOCK), 1u);
    EXPECT_FALSE(table()->has(NX_STATE_LOCKED));
}

TEST_F(Dispatch, TimedLockGivesUpAtItsDeadline) {
    open();
    testdriver::script(NX_OP_LOCK_TIMED, {32});
    call(NX_OP_LOCK_TIMED, ArgWriter().u16(0));
    EXPECT_EQ(error(), 32);
    EXPECT_GE(handled(NX_OP_LOCK_TIMED), 1u);
    testdriver::script(NX_OP_LOCK_TIMED, {32, 5, 0});
    call(NX_OP_LOCK_TIMED, ArgWriter().u16(60));
    EXPECT_EQ(error(), 0);
    EXPECT_TRUE(table()->has(NX_STATE_LOCKED));
}

TEST_F(Dispatch, NameIsTheDeclaredTextUntilOpen) {
    call(NX_OP_NAME);
    EXPECT_EQ(pop_string(), "TABLE   ");
    open();
    call(NX_OP_NAME);
    EXPECT_EQ(pop_string(), "TABLE");
}

TEST_F(Dispatch, BytesOfTheRecordOrOfTheFile) {
    open();
    EXPECT_EQ(call(NX_OP_BYTES), 4096);    // the driver's answer for the file
    call(NX_OP_ADD);
    EXPECT_EQ(call(NX_OP_BYTES), int32_t(sizeof record));
}

TEST_F(Dispatch, ArgumentsAreReadInTheirWidths) {
    open();
    KeyDescriptor key{};
    call(NX_OP_SET_KEY_KEY_POINTER, ArgWriter().key(&key).u32(70000));
    call(NX_OP_SKIP, ArgWriter().u32(uint32_t(-3)));
    call(NX_OP_GET_POINTER_LENGTH, ArgWriter().u32(9).u16(300));
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", reinterpret_cast<unsigned long>(&key));
    EXPECT_EQ(testdriver::log_text(),
              "25(w66) 47(k" + std::string(hex) + " p70000) 49(c-3) 53(p9 w300)");
}

TEST_F(Dispatch, StringArgumentsComeFromTheStackAndTextResultsGoBack) {
    open();
    push_string("POSITION  ");
    call(NX_OP_RESET_FILE);
    EXPECT_EQ(testdriver::log().back().string_arg, "POSITION  ");   // as pushed, blanks kept
    EXPECT_EQ(string_stack_depth(), 0u);
    call(NX_OP_ADD);
    call(NX_OP_POSITION);
    EXPECT_EQ(pop_string(), "POS");
}

TEST_F(Dispatch, SequentialOperationsAreRemembered) {
    open();
    call(NX_OP_SET_FILE);
    call(NX_OP_NEXT);
    EXPECT_EQ(table()->last_sequential, NX_OP_NEXT);
    call(NX_OP_ADD);
    EXPECT_EQ(table()->last_sequential, NX_OP_NEXT);   // ADD is not sequential
}

TEST_F(Dispatch, ExceptionsInAHandlerArePostedNotThrown) {
    open();
    send("THROW");
    EXPECT_EQ(error(), 90);
    EXPECT_TRUE(table()->is_open());
}

TEST_F(Dispatch, NoDescriptorIsRefused) {
    EXPECT_EQ(dispatch(testdriver::definition(), NX_OP_OPEN, nullptr, nullptr), 0);
    EXPECT_EQ(error_code(), 80);
}

// ---- keys, memos and the creation of the object ------------------------------------------

class WithKeys : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            keys[i].table = &td;
            key_list[i] = &keys[i];
        }
        memo.size = 100;
        memo_list[0] = &memo;
        td.key_count = 3;
        td.keys = key_list;
        td.memo_count = 1;
        td.memos = memo_list;
    }
    KeyDescriptor keys[9]{};
    KeyDescriptor *key_list[9]{};
    MemoDescriptor memo{};
    MemoDescriptor *memo_list[1]{};
};

TEST_F(WithKeys, KeyNumberCountsByTheDriversKeySize) {
    open();
    ASSERT_NE(keys[2].driver_key, nullptr);
    EXPECT_EQ(call(NX_OP_KEY_NUMBER), 0);
    call(NX_OP_SET_KEY, ArgWriter().key(&keys[2]));
    EXPECT_EQ(call(NX_OP_KEY_NUMBER), 3);
    call(NX_OP_SET_KEY_KEY, ArgWriter().key(&keys[1]));
    EXPECT_EQ(call(NX_OP_KEY_NUMBER), 2);
    call(NX_OP_SET_FILE_KEY, ArgWriter().key(&keys[1]));
    EXPECT_EQ(call(NX_OP_KEY_NUMBER), 0);   // file order, whatever key led there
    KeyDescriptor stranger{};
    int not_a_key_object = 0;
    stranger.driver_key = &not_a_key_object;
    call(NX_OP_SET_KEY, ArgWriter().key(&stranger));
    EXPECT_EQ(call(NX_OP_KEY_NUMBER), 0);   // another table's key is not this table's current key
}

TEST_F(WithKeys, MemoBuffersAreBlankWhileTheObjectLives) {
    open();
    ASSERT_NE(memo.buffer, nullptr);
    EXPECT_EQ(std::string(memo.buffer, 100), std::string(100, ' '));
    call(NX_OP_CLOSE);
    EXPECT_EQ(memo.buffer, nullptr);
    EXPECT_EQ(keys[0].driver_key, nullptr);
    EXPECT_EQ(testdriver::live_memo_buffers(), 0);
}

TEST_F(WithKeys, FailedKeyBuildLeavesNoObjectBehind) {
    testdriver::script(testdriver::kKeyBuild, {8});
    open();
    EXPECT_EQ(error(), 8);
    EXPECT_EQ(table(), nullptr);
    for (const KeyDescriptor &k : keys) EXPECT_EQ(k.driver_key, nullptr);
    EXPECT_EQ(memo.buffer, nullptr);
    testdriver::script(testdriver::kKeyBuild, {0});
    open();   // the next operation tries again
    EXPECT_EQ(error(), 0);
    EXPECT_NE(table(), nullptr);
}

TEST_F(WithKeys, KeyBuildThatThrowsLeavesNoObjectBehind) {
    testdriver::script(testdriver::kKeyBuild, {testdriver::kThrows});
    open();
    EXPECT_EQ(error(), 90);
    EXPECT_EQ(table(), nullptr);
    EXPECT_EQ(keys[0].driver_key, nullptr);
}

TEST_F(WithKeys, DriverWithoutKeysRefusesADeclarationWithKeys) {
    DriverDefinition text_like = testdriver::definition();
    text_like.limits = {};   // no keys, no memos
    EXPECT_EQ(create_table(text_like, td), 47);
    EXPECT_EQ(table(), nullptr);
    td.keys = nullptr;       // a count without a list declares no keys
    EXPECT_EQ(create_table(text_like, td), 47);   // the memo is still there
    td.memos = nullptr;
    EXPECT_EQ(create_table(text_like, td), 0);
    discard_table(text_like, td);
}

struct BadDeclaration {
    const char *name;
    void (*spoil)(TableDescriptor &);
    int error;
};

const uint8_t kNotAGroup[] = {NX_FL_FIELD, 0, 0, 'A', 0, NX_FL_BYTE, 0};
const uint8_t kRefusedType[] = {NX_FL_GROUP, NX_FL_FIELD, 0, 0, 'A', 0, 0x0F, 0};

const BadDeclaration kBad[] = {
    {"TooManyKeys", [](TableDescriptor &t) { t.key_count = 9; }, 47},
    {"KeyCountWithoutAList", [](TableDescriptor &t) { t.keys = nullptr; }, 47},
    {"RecordTooLong", [](TableDescriptor &t) { t.record_length = 64001; }, 47},
    {"NoFieldList", [](TableDescriptor &t) { t.field_list = nullptr; }, 75},
    {"FieldListWithoutGroup", [](TableDescriptor &t) { t.field_list = kNotAGroup; }, 75},
    {"FieldOfARefusedType", [](TableDescriptor &t) { t.field_list = kRefusedType; }, 79},
};

class RefusedDeclaration : public WithKeys, public testing::WithParamInterface<BadDeclaration> {};

TEST_P(RefusedDeclaration, GivesItsErrorAndNoObject) {
    GetParam().spoil(td);
    open();
    EXPECT_EQ(error(), GetParam().error);
    EXPECT_EQ(table(), nullptr);
    EXPECT_EQ(memo.buffer, nullptr);
    EXPECT_EQ(testdriver::live_memo_buffers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDeclaration, testing::ValuesIn(kBad),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- SEND ----------------------------------------------------------------------------------

TEST_F(Dispatch, RegisterOnAClosedTableLeavesNoObject) {
    int32_t r = send("REGISTER");
    EXPECT_EQ(reply, "TESTDRV");
    EXPECT_EQ(uint32_t(r), uint32_t(reinterpret_cast<uintptr_t>(&testdriver::registration())));
    EXPECT_EQ(table(), nullptr);
    open();
    send("REGISTER  ");
    EXPECT_EQ(reply, "TESTDRV");
    EXPECT_NE(table(), nullptr);
}

struct Command {
    const char *text;
    bool open;
    int error;
    bool object_after;
    size_t hook_calls;   // IMPORTFILE / VALIDATEFILE hook
};

class SendCommand : public TableTest, public testing::WithParamInterface<Command> {};

TEST_P(SendCommand, ActsByTheTablesState) {
    const Command &c = GetParam();
    if (c.open) open();
    else call(NX_OP_RECORDS);   // makes the object of a closed table
    ASSERT_NE(table(), nullptr);
    send(c.text);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(table() != nullptr, c.object_after);
    EXPECT_EQ(testdriver::log().size() - (c.open ? 1 : 0), c.hook_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendCommand,
    testing::Values(Command{"IMPORTFILE", false, 0, true, 1}, Command{"IMPORTFILE", true, 37, true, 0},
                    Command{"FREEFILE", false, 0, false, 0}, Command{"FREEFILE", true, 52, true, 0},
                    Command{"VALIDATEFILE", false, 0, false, 1},
                    Command{"VALIDATEFILE", true, 52, true, 0},
                    Command{"FREEFILE   ", false, 0, false, 0},
                    Command{"TAB", false, 0, true, 1}, Command{"TAB", true, 0, true, 1}),
    [](const auto &info) {
        std::string n = std::string(info.param.text).substr(0, std::string(info.param.text).find(' '));
        return n + (info.param.open ? "Open" : "Closed") +
               (std::string(info.param.text).find(' ') != std::string::npos ? "Blanks" : "");
    });

TEST_F(Dispatch, OptionsReachTheDriversSettings) {
    open();
    send("tab = 4");
    EXPECT_EQ(reply, "8");
    send("TAB");
    EXPECT_EQ(reply, "4");
}

} // namespace
} // namespace nx::kit
