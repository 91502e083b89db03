// The table layer's integrity check, beside the storage engine's page checker: for one table of
// a file, everything its items must agree on.
//
//   definition   the stored stream reads back, writes out the same bytes, and describes a
//                record whose fields and key components make sense
//   name         the name item holds the 4 bytes of the table id
//   records      every data record has the table's record length; the record counter counts them
//                (its second value is 0)
//   keys         every record has exactly the entries its key values demand (an optional key
//                leaves blank records out; a key with a build mark is only checked below it; an
//                index built on request only for stale entries), no entry is left over, a unique
//                key holds each value once, an entry of a key with duplicates holds no data,
//                every key counter counts its entries
//   memos        chunks belong to a record and a declared memo, start at 0 and follow each other
//                in steps of 256 bytes, only the last one is shorter, and the text fits the memo
//   numbers      the table id and every record number are at most the header's last number
//
// Key values are built from the record in its ANSI form. The stored definition does not say
// whether a table keeps its text in the OEM set; when the entries do not match the ANSI reading
// and do match the OEM one, the table is taken for an OEM table.
#pragma once

#include "stored_file.h"

#include <string>
#include <vector>

namespace vrxtool {

struct TableCheck {
    std::vector<std::string> problems;
    std::vector<std::string> notes;   // facts worth telling that are not faults
    uint64_t records = 0;
};

enum class TextSetGuess { Detect, Ansi, Oem };

// Throws vrx::DamagedFile when the file is damaged on the way.
TableCheck check_table(StoredFile &file, const std::string &table, TextSetGuess set);

// Items that belong to no table: a table id no name item gives (what a removal that stopped
// half way leaves), or a key too short to carry an id.
std::vector<std::string> check_table_ids(StoredFile &file, const std::vector<std::string> &tables);

} // namespace vrxtool
