#include "nxrun/files.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace nx {
namespace {

// What the recording driver saw of the last call.
struct Seen {
    uint16_t code = 0;
    std::vector<uint8_t> args; // the first 16 bytes of the argument list
    std::string string_arg;
    size_t depth = 0;
} seen;

int32_t recording_driver(uint16_t code, TableDescriptor *table, const uint8_t *args)
{
    seen.code = code;
    seen.args.assign(args, args + 16);
    seen.depth = string_stack_depth();
    const bool takes_string = code == 5 || code == 9 || code == 38 || code == 60 || code == 63 || code == 64 ||
                              code == 66 || code == 67;
    seen.string_arg = takes_string ? pop_string() : std::string();
    if (code == NX_OP_NAME || code == NX_OP_POSITION || code == NX_OP_POSITION_KEY)
        push_string("text of " + std::to_string(code));
    if (code == NX_OP_SEND)
        push_string("reply to " + seen.string_arg);
    if (code == NX_OP_GET_KEY)
        set_error(35, table);
    if (code == NX_OP_EOF)
        return 1;
    if (code == NX_OP_SEND)
        return 77;
    return code == NX_OP_RECORDS ? 1234567 : 0;
}

std::vector<uint8_t> le(std::initializer_list<std::pair<uint64_t, int>> values)
{
    std::vector<uint8_t> out;
    for (auto [v, n] : values)
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.resize(16, 0);
    return out;
}

class Statements : public ::testing::Test {
protected:
    Statements() { d.dispatch = recording_driver; }
    TableDescriptor d{};
    KeyDescriptor key{};
    uint64_t k = reinterpret_cast<uintptr_t>(&key);
    Table t{d};
};

TEST_F(Statements, ArgumentsArePackedAsTheContractSays)
{
    const struct {
        std::function<void(Table &, KeyDescriptor &)> statement;
        uint16_t code;
        std::vector<uint8_t> args;
    } cases[] = {
        {[](Table &t, KeyDescriptor &) { t.open(0x42); }, NX_OP_OPEN, le({{0x42, 2}})},
        {[](Table &t, KeyDescriptor &) { t.share(0x22); }, NX_OP_SHARE, le({{0x22, 2}})},
        {[](Table &t, KeyDescriptor &) { t.add(300); }, NX_OP_ADD_LENGTH, le({{300, 2}})},
        {[](Table &t, KeyDescriptor &) { t.append(7); }, NX_OP_APPEND_LENGTH, le({{7, 2}})},
        {[](Table &t, KeyDescriptor &) { t.put(0x01020304u); }, NX_OP_PUT_POINTER, le({{0x01020304, 4}})},
        {[](Table &t, KeyDescriptor &) { t.put(9u, uint16_t(80)); }, NX_OP_PUT_POINTER_LENGTH, le({{9, 4}, {80, 2}})},
        {[](Table &t, KeyDescriptor &) { t.get(5u); }, NX_OP_GET_POINTER, le({{5, 4}})},
        {[](Table &t, KeyDescriptor &) { t.get(5u, uint16_t(3)); }, NX_OP_GET_POINTER_LENGTH, le({{5, 4}, {3, 2}})},
        {[](Table &t, KeyDescriptor &) { t.set(77u); }, NX_OP_SET_FILE_POINTER, le({{77, 4}})},
        {[](Table &t, KeyDescriptor &) { t.skip(-2); }, NX_OP_SKIP, le({{0xFFFFFFFE, 4}})},
        {[](Table &t, KeyDescriptor &) { t.hold(2); }, NX_OP_HOLD_TIMED, le({{2, 2}})},
        {[](Table &t, KeyDescriptor &) { t.lock(3); }, NX_OP_LOCK_TIMED, le({{3, 2}})},
        {[](Table &t, KeyDescriptor &) { t.set(); }, NX_OP_SET_FILE, le({})},
        {[](Table &t, KeyDescriptor &) { t.erase(); }, NX_OP_DELETE, le({})},
    };
    for (const auto &c : cases) {
        c.statement(t, key);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(seen.args, c.args) << c.code;
    }
}

TEST_F(Statements, KeysTravelAsTheAddressOfTheirDescriptor)
{
    const struct {
        std::function<void(Table &, KeyDescriptor &)> statement;
        uint16_t code;
        uint32_t pointer; // follows the key when not 0
    } cases[] = {
        {[](Table &t, KeyDescriptor &k) { t.get(k); }, NX_OP_GET_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.get(k, 12u); }, NX_OP_GET_KEYPOINTER, 12},
        {[](Table &t, KeyDescriptor &k) { t.set_file(k); }, NX_OP_SET_FILE_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.set(k); }, NX_OP_SET_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.set(k, k); }, NX_OP_SET_KEY_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.set(k, 13u); }, NX_OP_SET_KEY_POINTER, 13},
        {[](Table &t, KeyDescriptor &k) { t.set(k, k, 14u); }, NX_OP_SET_KEY_KEY_POINTER, 14},
        {[](Table &t, KeyDescriptor &k) { t.records(k); }, NX_OP_RECORDS_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.pointer(k); }, NX_OP_POINTER_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.duplicate(k); }, NX_OP_DUPLICATE_KEY, 0},
        {[](Table &t, KeyDescriptor &k) { t.build(k); }, NX_OP_BUILD_KEY, 0},
    };
    for (const auto &c : cases) {
        c.statement(t, key);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(seen.args, c.pointer ? le({{k, 8}, {c.pointer, 4}}) : le({{k, 8}})) << c.code;
    }
}

TEST_F(Statements, StringsGoOnTheStackAndResultsComeBack)
{
    int32_t value = 0;
    EXPECT_EQ(t.send("QUICKSCAN=on", &value), "reply to QUICKSCAN=on");
    EXPECT_EQ(seen.depth, 1u);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(t.name(), "text of 23");
    EXPECT_EQ(t.position(), "text of 61");
    EXPECT_EQ(t.position(key), "text of 62");
    EXPECT_EQ(seen.args, le({{k, 8}}));
    t.copy("/tmp/target");
    EXPECT_EQ(seen.code, NX_OP_COPY);
    EXPECT_EQ(seen.string_arg, "/tmp/target");
    t.rename("other");
    EXPECT_EQ(seen.string_arg, "other");
    t.reset(key, std::string_view("\0\0\0\1abc", 7));
    EXPECT_EQ(seen.string_arg, std::string("\0\0\0\1abc", 7));
    EXPECT_EQ(seen.args, le({{k, 8}}));
    t.build(key, "+URL:LOCATION");
    EXPECT_EQ(seen.code, NX_OP_BUILD_INDEX);
    EXPECT_EQ(seen.string_arg, "+URL:LOCATION");
    EXPECT_EQ(string_stack_depth(), 0u);
}

TEST_F(Statements, TheStackStaysBalancedWhateverTheDriverDoes)
{
    d.dispatch = [](uint16_t, TableDescriptor *, const uint8_t *) -> int32_t {
        push_string("a"), push_string("b"); // leaves more than one text
        return 0;
    };
    push_string("caller's own");
    t.reget("pos"); // the driver did not take its argument either
    EXPECT_EQ(string_stack_depth(), 1u);
    EXPECT_EQ(pop_string(), "caller's own");
}

TEST_F(Statements, ResultsAndErrors)
{
    set_error(99, nullptr);
    EXPECT_EQ(t.records(), 1234567u);
    EXPECT_EQ(t.error(), 0); // every statement starts with a clear error state
    EXPECT_TRUE(t.eof());
    t.get(key);
    EXPECT_EQ(t.error(), 35);
    EXPECT_EQ(error_file(), &d);
}

TEST(Statement, UnboundDescriptorGives80)
{
    TableDescriptor d{};
    Table t(d);
    EXPECT_EQ(t.send("x"), "");
    EXPECT_EQ(t.error(), 80);
    EXPECT_EQ(string_stack_depth(), 0u);
}

// ---- Transactions over a small model of a driver ------------------------------------------------

// Tables lock and enlist; a lock another station holds gives 32 (the waiting is the driver's);
// LOGOUT of a table already in the transaction gives 56.
struct Model {
    struct State {
        bool locked = false, in_transaction = false, held_elsewhere = false, logout_fails = false;
        uint16_t lock_seconds = 0;
    };
    std::map<TableDescriptor *, State> tables;
    std::vector<std::pair<TableDescriptor *, uint16_t>> calls;
} model;

int32_t model_driver(uint16_t code, TableDescriptor *d, const uint8_t *args)
{
    Model::State &s = model.tables[d];
    model.calls.emplace_back(d, code);
    switch (code) {
    case NX_OP_LOCK_TIMED:
        s.lock_seconds = static_cast<uint16_t>(args[0] | args[1] << 8);
        if (s.held_elsewhere)
            set_error(32, d);
        else
            s.locked = true;
        break;
    case NX_OP_UNLOCK: s.locked = false; break;
    case NX_OP_LOGOUT:
        if (s.in_transaction || s.logout_fails)
            set_error(56, d);
        else
            s.in_transaction = true;
        break;
    case NX_OP_COMMIT:
    case NX_OP_ROLLBACK: s.in_transaction = false; break;
    }
    return 0;
}

class Transactions : public ::testing::Test {
protected:
    Transactions()
    {
        model = {};
        a.dispatch = b.dispatch = model_driver;
    }
    std::vector<uint16_t> codes_of(TableDescriptor &d)
    {
        std::vector<uint16_t> codes;
        for (auto [table, code] : model.calls)
            if (table == &d)
                codes.push_back(code);
        return codes;
    }
    TableDescriptor a{}, b{};
    Table ta{a}, tb{b};
};

TEST_F(Transactions, LockEveryTableWithTheLimitThenEnlist)
{
    Transaction tx;
    EXPECT_EQ(tx.begin(2, {&ta, &tb}), 0);
    EXPECT_TRUE(tx.active());
    EXPECT_EQ(model.tables[&a].lock_seconds, 2);
    EXPECT_TRUE(model.tables[&b].locked && model.tables[&b].in_transaction);
    EXPECT_EQ(tx.commit(), 0);
    EXPECT_FALSE(tx.active());
    for (TableDescriptor *d : {&a, &b}) {
        EXPECT_EQ(codes_of(*d), (std::vector<uint16_t>{NX_OP_LOCK_TIMED, NX_OP_LOGOUT, NX_OP_COMMIT, NX_OP_UNLOCK}));
        EXPECT_FALSE(model.tables[d].locked);
    }
}

TEST_F(Transactions, ALockThatCannotBeHadEndsTheBeginWithTheLockError)
{
    model.tables[&b].held_elsewhere = true;
    Transaction tx;
    EXPECT_EQ(tx.begin(2, {&ta, &tb}), 32);
    EXPECT_EQ(error_code(), 32);
    EXPECT_EQ(error_file(), &b);
    EXPECT_FALSE(tx.active());
    EXPECT_FALSE(model.tables[&a].locked); // given back
    EXPECT_FALSE(model.tables[&a].in_transaction);
    EXPECT_EQ(codes_of(a), (std::vector<uint16_t>{NX_OP_LOCK_TIMED, NX_OP_UNLOCK}));
}

TEST_F(Transactions, AFailedEnlistmentRollsBackAndUnlocks)
{
    model.tables[&b].logout_fails = true;
    Transaction tx;
    EXPECT_EQ(tx.begin(1, {&ta, &tb}), 56);
    EXPECT_FALSE(tx.active());
    EXPECT_FALSE(model.tables[&a].in_transaction);
    EXPECT_FALSE(model.tables[&a].locked || model.tables[&b].locked);
}

TEST_F(Transactions, RollbackAndTheEndOfScope)
{
    {
        Transaction tx;
        ASSERT_EQ(tx.begin(2, {&ta}), 0);
        EXPECT_EQ(tx.begin(2, {&tb}), 56); // one at a time
    }
    EXPECT_EQ(codes_of(a), (std::vector<uint16_t>{NX_OP_LOCK_TIMED, NX_OP_LOGOUT, NX_OP_ROLLBACK, NX_OP_UNLOCK}));
    Transaction tx;
    ASSERT_EQ(tx.begin(2, {&tb}), 0);
    EXPECT_EQ(tx.rollback(), 0);
    EXPECT_FALSE(model.tables[&b].in_transaction || model.tables[&b].locked);
    EXPECT_EQ(tx.commit(), 0); // nothing left to do
}

} // namespace
} // namespace nx
