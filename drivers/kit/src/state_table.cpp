// The state check and the after-operation update are inline in state_table.h (every call of a
// driver passes through them); what is left here are the table's own promises, checked when the
// kit is built.
#include "nxkit/state_table.h"

namespace nx::kit {

namespace {

constexpr bool no_code_positions_both_ways() {
    for (uint16_t c = 0; c < kOperationCount; ++c)
        if ((kCodeTraits[c] & kFileOrder) && (kCodeTraits[c] & kByKey))
            return false;
    return true;
}

} // namespace

static_assert(no_code_positions_both_ways(), "a code positions either in file order or by key");
static_assert(takes_string(NX_OP_RESET_FILE) && positions_in_file_order(NX_OP_RESET_FILE));
static_assert(takes_string(NX_OP_RESET_KEY) && positions_by_key(NX_OP_RESET_KEY));
static_assert(returns_text(NX_OP_SEND) && takes_string(NX_OP_SEND));
static_assert(!takes_string(NX_OP_NOOP) && !returns_text(NX_OP_NOOP));
static_assert((code_traits(NX_OP_OPEN) & kAnnounced) != 0 && (code_traits(NX_OP_CLOSE) & kAnnounced) != 0);
static_assert((code_traits(NX_OP_SEND) & kKitAnswers) && !(code_traits(NX_OP_NEXT) & kKitAnswers));
static_assert((code_traits(NX_OP_EOF) & kEndTest) && !(code_traits(NX_OP_NEXT) & kEndTest));

} // namespace nx::kit
