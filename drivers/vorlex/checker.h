// The integrity checker: walks a file's header, zones and page tree as they stand on disk (through
// a pending journal when the file reads through one) and lists every broken invariant.
#pragma once

#include <string>
#include <vector>

namespace vrx {

class VrxFile;

struct CheckReport {
    std::vector<std::string> problems;
    uint64_t pages = 0, items = 0;
    int levels = 0;
    bool ok() const { return problems.empty(); }
};

// The file must have no uncommitted changes. Validates the header (the operation stays open:
// end it with end_operation()).
CheckReport check_file(VrxFile &file);

} // namespace vrx
