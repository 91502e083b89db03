// The state check and the after-operation update, end to end through the dispatch.
#include "table_fixture.h"

#include "nxkit/state_table.h"

namespace nx::kit {
namespace {

using test::TableTest;

// One operation to run. The mode is passed just for OPEN and SHARE; for other codes it is ignored.
struct Step {
    uint16_t code;
    uint16_t mode = 0x42;   // OPEN and SHARE
};

// One row: the steps that bring the table into a state, the step under test, and what must hold
// afterwards. posted and handler_runs together tell three outcomes apart: 0 and true ran, 0 and
// false was skipped in silence, an error and false was refused.
struct Case {
    const char *name;
    std::vector<Step> before;   // each must succeed
    Step step;
    int posted;                 // error posted by the step (0: none)
    bool handler_runs;
    int32_t result = 0;
    bool object_after = true;
    uint16_t state_has = 0;     // bits that must be set afterwards
    uint16_t state_lacks = 0;   // bits that must be clear afterwards
};

const Step OPEN{NX_OP_OPEN}, SET{NX_OP_SET_FILE}, LOCK{NX_OP_LOCK}, LOGOUT{NX_OP_LOGOUT};

// Rows rely on the defaults of Case: result 0, object still there, no bits checked. Refused EOF
// and BOF return 1, not 0, besides posting their error. Of the open modes used here, 0x42 allows
// writing without being exclusive, 0x40 does neither, 0x22 gives both, and 0x12 is the mode that
// lets BUILD_KEY and PACK through. The last two rows give codes that end in 80.
const Case kCases[] = {
    {"NoOpWithoutObjectMakesNone", {}, {NX_OP_NOOP}, 0, false, 0, false},
    {"FlushWithoutStreamIsSkipped", {OPEN}, {NX_OP_FLUSH}, 0, false},
    {"SecondLockIsSkipped", {OPEN, LOCK}, {NX_OP_LOCK}, 0, false, 0, true, NX_STATE_LOCKED},
    {"UnlockWithoutLockIsSkipped", {OPEN}, {NX_OP_UNLOCK}, 0, false},
    {"CommitOutsideATransactionIsSkipped", {OPEN}, {NX_OP_COMMIT}, 0, false},
    {"SecondStreamIsSkipped", {OPEN, {NX_OP_STREAM}}, {NX_OP_STREAM}, 0, false},
    {"LogoutTwice", {OPEN, LOGOUT}, {NX_OP_LOGOUT}, 56, false, 0, true, NX_STATE_TRANSACTION},
    {"CloseInATransaction", {OPEN, LOGOUT}, {NX_OP_CLOSE}, 56, false, 0, true, NX_STATE_OPEN},
    {"BuildFileOnAClosedTable", {}, {NX_OP_BUILD_FILE}, 0, true},
    {"BuildKeyNeedsExclusiveAccess", {OPEN}, {NX_OP_BUILD_KEY}, 63, false},
    {"BuildKeyExclusive", {{NX_OP_OPEN, 0x12}}, {NX_OP_BUILD_KEY}, 0, true},
    {"RemoveOnAnOpenTable", {OPEN}, {NX_OP_REMOVE}, 52, false, 0, true, NX_STATE_OPEN},
    {"RemoveOnAClosedTableDiscards", {}, {NX_OP_REMOVE}, 0, true, 0, false},
    {"EofBeforePositioning", {OPEN}, {NX_OP_EOF}, 33, false, 1},
    {"BofBeforePositioning", {OPEN}, {NX_OP_BOF}, 33, false, 1},
    {"EofOnAClosedTable", {}, {NX_OP_EOF}, 37, false, 1},
    {"BofOnAClosedTable", {}, {NX_OP_BOF}, 37, false, 1},
    {"EofAfterPositioning", {OPEN, SET}, {NX_OP_EOF}, 0, true, 0},
    {"LockThenUnlockKeepsExclusive", {OPEN, LOCK}, {NX_OP_UNLOCK}, 0, true, 0, true,
     NX_STATE_EXCLUSIVE, NX_STATE_LOCKED},
    {"AddOnAReadOnlyTable", {{NX_OP_OPEN, 0x40}}, {NX_OP_ADD}, 5, false},
    {"AddSetsACurrentRecord", {OPEN}, {NX_OP_ADD}, 0, true, 0, true, NX_STATE_CURRENT},
    {"DeleteWithoutACurrentRecord", {OPEN}, {NX_OP_DELETE}, 33, false},
    {"DeleteClearsTheCurrentRecord", {OPEN, {NX_OP_ADD}}, {NX_OP_DELETE}, 0, true, 0, true, 0,
     NX_STATE_CURRENT},
    {"NextNeedsASequence", {OPEN}, {NX_OP_NEXT}, 33, false},
    {"ReadOnAClosedTable", {}, {NX_OP_GET_POINTER}, 37, false},
    {"OpenTwice", {OPEN}, {NX_OP_OPEN}, 52, false, 0, true, NX_STATE_OPEN},
    {"OpenDenyWriteIsExclusive", {}, {NX_OP_SHARE, 0x22}, 0, true, 0, true,
     NX_STATE_OPEN | NX_STATE_EXCLUSIVE | NX_STATE_WRITE},
    {"OpenReadOnlyDenyNone", {}, {NX_OP_OPEN, 0x40}, 0, true, 0, true, NX_STATE_OPEN,
     NX_STATE_EXCLUSIVE | NX_STATE_WRITE},
    {"CloseDiscards", {OPEN}, {NX_OP_CLOSE}, 0, true, 0, false},
    {"PackClearsSequenceAndRecord", {{NX_OP_OPEN, 0x12}, SET, {NX_OP_NEXT}}, {NX_OP_PACK}, 0, true, 0,
     true, 0, NX_STATE_SEQUENCE | NX_STATE_CURRENT},
    {"CodeWithoutAHandler", {}, {34}, 80, false},
    {"CodeBeyondTheTable", {}, {75}, 80, false},
};

// TableTest is already a gtest fixture, so just the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class StateCheck : public TableTest, public testing::WithParamInterface<Case> {};

// Runs the set-up steps, then the step under test, through the same dispatch call, and compares
// result, error, handler calls, object and state bits.
TEST_P(StateCheck, GatesTheOperation) {
    const Case &c = GetParam();
    // Arguments stay empty for codes other than OPEN and SHARE. Each call clears the previous
    // error first, so error() belongs to the last step run.
    auto run = [&](const Step &s) {
        ArgWriter args;
        if (s.code == NX_OP_OPEN || s.code == NX_OP_SHARE) args.u16(s.mode);
        return call(s.code, args);
    };
    for (const Step &s : c.before) {
        run(s);
        ASSERT_EQ(error(), 0) << "set-up step " << s.code;
    }
    // Counted after the set-up, which may have used the same code: in OpenTwice the first OPEN is
    // already logged, and the second must add nothing to it.
    const size_t before = handled(c.step.code);
    EXPECT_EQ(run(c.step), c.result);
    EXPECT_EQ(error(), c.posted);
    if (c.posted) {
        EXPECT_EQ(error_file(), &td);
    }
    EXPECT_EQ(handled(c.step.code) - before, c.handler_runs ? 1u : 0u);
    EXPECT_EQ(table() != nullptr, c.object_after);
    // A mask of 0 passes without checking anything. When the object is gone state() is 0, so rows
    // that discard it must not ask for bits here.
    EXPECT_EQ(state() & c.state_has, c.state_has);
    EXPECT_EQ(state() & c.state_lacks, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateCheck, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Rows are looked up by operation code, so a row added or lost in the wrong place would shift its
// neighbours and show up here. LOCK sets EXCLUSIVE along with LOCKED; the case
// LockThenUnlockKeepsExclusive shows that UNLOCK gives back just the second.
TEST(StateTable, RowsAreWhereTheirCodesAre) {
    // A few rows whose every column is used, read back from the table.
    EXPECT_EQ(state_row(NX_OP_LOCK)->sets, NX_STATE_LOCKED | NX_STATE_EXCLUSIVE);
    EXPECT_EQ(state_row(NX_OP_PACK)->clears_on_failure, NX_STATE_SEQUENCE | NX_STATE_CURRENT);
    EXPECT_EQ(state_row(NX_OP_CLOSE)->after, NX_AFTER_COMPLETED | NX_AFTER_DISCARD);
    EXPECT_EQ(state_row(NX_OP_NEXT)->after, NX_AFTER_COMPLETED | NX_AFTER_SEQUENTIAL);
    EXPECT_EQ(state_row(NX_OP_UNLOCK)->forbids, NX_STATE_TRANSACTION);
    EXPECT_EQ(state_row(NX_OP_KEY_NUMBER)->needs, NX_STATE_OPEN);
    EXPECT_EQ(state_row(70)->after, NX_AFTER_COMPLETED);
    // NOOP has no row at all, in line with the dispatch making no object for it.
    EXPECT_FALSE(state_row(NX_OP_NOOP));
}

// Calls after_operation directly, without a table. State and after are passed on from call to
// call, so the order of the steps matters.
TEST(StateTable, FailureClearsOnlyItsColumnAndNeverSets) {
    uint16_t state = NX_STATE_OPEN | NX_STATE_CURRENT | NX_STATE_SEQUENCE, after = 0;
    // NEXT fails with 33 and loses CURRENT, but keeps SEQUENCE and OPEN. The after bits stay 0,
    // although the row for NEXT lists COMPLETED and SEQUENTIAL for success.
    after_operation(NX_OP_NEXT, 33, state, after);
    EXPECT_EQ(state, NX_STATE_OPEN | NX_STATE_SEQUENCE);
    EXPECT_EQ(after, 0);
    // A failed REMOVE discards the object, unless it failed because the table is open.
    after_operation(NX_OP_REMOVE, 5, state, after);
    EXPECT_EQ(after, NX_AFTER_DISCARD);
    // Clears the DISCARD left by the call before, so that the 0 checked next is the answer for
    // error 52 alone.
    after = 0;
    after_operation(NX_OP_REMOVE, 52, state, after);
    EXPECT_EQ(after, 0);
    // A skipped operation counts as failed.
    after_operation(NX_OP_GET_KEY, -1, state, after);
    EXPECT_EQ(state & NX_STATE_CURRENT, 0);
}

} // namespace
} // namespace nx::kit
