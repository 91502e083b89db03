// The writes under a transaction the update forms' procedures are made of (SAVELOCATION,
// SAVECATEGORY, DELETELOCATION, DELETECATEGORY). Each answers 0 on success and 1 after telling
// the user what failed, with everything rolled back.
//
//   save:   begin ─ fail ─► kind 15 naming the file
//           reget ─ gone ─► kind 15 "Record Changed/Deleted by Another Station", edited values kept
//           changed since the form opened ─► kind 15 "Record Changed by Another Station",
//                                           the buffers hold the other station's version
//           edited values ─► more writes ─ fail (told) ─► edited values kept
//           put ─┬─ 0 ─► commit
//                └─ fail ─► kind 15 naming the file, edited values kept
//   delete: begin ─► reget ─► refused (told)? ─► erase ─┬─ 0 ─► commit
//           any failure but a refusal ─► kind 17 naming the file
#pragma once

#include "nxrun/files.h"

#include <functional>
#include <span>
#include <string>

namespace linkary {

struct RecordSave {
    nx::Table &table;                      // the record's table, positioned by `position`
    std::span<nx::Table *const> tables;    // every table the transaction writes
    const char *file;                      // named when the lock or the write fails
    const std::string &position;           // the file-order position the form opened with
    std::function<void()> restore_edited;  // puts the form's edited values back into the buffers
    std::function<bool()> changed;         // the buffers, just read again, differ from what the form opened with
    std::function<int()> more_writes = [] { return 0; };  // in the same transaction, before the put
};
int save_record(const RecordSave &save);

// `refused` may stop the delete after the record is read again, having told the user why.
int delete_record(nx::Table &table, std::span<nx::Table *const> tables, const char *file, const std::string &position,
                  const std::function<bool()> &refused = [] { return false; });

} // namespace linkary
