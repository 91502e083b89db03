// The integrity checker: walks a file's header, journal, zones and page tree as they stand on disk
// (through a pending journal when the file reads through one) and lists every byte and invariant
// that is not as the format fixes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

class VrxFile;

struct CheckReport {
    std::vector<std::string> problems;
    // Not damage: what a station that stopped part way (or one that still has the file open)
    // leaves for the next writer to finish: a pending journal, bytes behind the file's end.
    std::vector<std::string> leftovers;
    bool journal_pending = false;
    uint64_t bytes_behind = 0;   // behind the file's length (behind the journal when one is pending)
    uint64_t pages = 0, items = 0;
    int levels = 0;
    bool ok() const { return problems.empty(); }
};

// The file must have no uncommitted changes. Validates the header (the operation stays open:
// end it with end_operation()).
CheckReport check_file(VrxFile &file);

} // namespace vrx
