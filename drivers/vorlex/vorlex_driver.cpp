// The VORLEX per-table object: releasing what an open table holds.
#include "vorlex_driver.h"

namespace vrx {

VrxTable::~VrxTable() { release(); }

int VrxTable::release() {
    int rc = 0;
    if (file) {
        // End what this table began on the file, which other tables may go on using.
        try {
            rc = file->end_operation();
        } catch (const DamagedFile &) {
            file->discard();
            rc = kDamagedError;
        }
    }
    // Handles go before the files they sit on.
    for (MemoInfo &m : memos)
        m.insert.reset();
    for (KeyInfo &k : keys) {
        k.counter.reset();
        k.private_file.reset();
        k.file = nullptr;
    }
    counter.reset();
    insert.reset();
    flags = 0;
    sequence_key = nullptr;
    position.clear();
    current = {};
    const int closed = file.reset();
    return rc ? rc : closed;
}

} // namespace vrx
