// Transactions over several files: the transaction list, the control file, markers, the commit
// with its decision point, roll-back and the recovery decision of a pending journal.
//
// A participating file holds at most one marker item:
//   key  FF                       data  number (u32 LE) | control file name | 00
// The name is the bare file name when the control file lies in the participating file's own
// folder (it is then read relative to the folder the station reached that file by), absolute
// otherwise. Names written absolute (earlier, or by other programs) are read as they stand.
// The control file is a Vorlex file without tables; while a commit over several files is being
// prepared it holds one item per such commit:
//   key  number (u32 LE)          data  (none)
//
// Commit over several dirty files (states of one commit):
//   PREPARING  the number's item is committed in the control file; each file gets a fresh marker
//              and runs its safe phase (its journal is pending on disk)
//   DECIDED    the control file's commit without the item is on disk: the decision point
//   DIRECT     each file's direct phase writes its journal home
// A station that validates a file with a pending journal reads its marker: when the marker's
// number is still in the control file the commit had not decided and the journal is rolled back;
// in every other case (no marker, no control file, number gone) it is rolled forward.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrx {

class VrxFile;

// The marker's key, one byte.
inline constexpr uint8_t kMarkerKind = 0xFF;

// Adds `f` to the transaction list once; it stays enlisted until the transaction ends.
void enlist(VrxFile &f);
bool enlisted(const VrxFile &f);
// Takes `f` off the list without touching it (the file is about to go away).
void forget_enlisted(const VrxFile &f);

// The control file's name when none is set: in the folder of the first file a commit writes.
inline constexpr const char *kDefaultControlFile = "vorlex.tcf";

// Commits every enlisted file: none dirty gives 0; one dirty file commits on its own without the
// control file; two or more go through the control file named `control_file` (created with its
// folder when missing; empty: kDefaultControlFile beside the first dirty file). Every enlisted file is discarded and its operation ended afterwards, and
// the list is emptied. Returns 0 or the first error.
int commit_transaction(const std::string &control_file);
// Drops every enlisted file's changes, ends their operations and empties the list.
void rollback_transaction();

// The recovery decision for a file whose pending journal was just scanned (the file reads
// through it): true when the journal belongs to a commit over several files that never reached
// its decision, so it must be rolled back.
bool pending_journal_rolls_back(VrxFile &f);

// For tests: called at the two moments around the decision point of a commit over several
// files ("prepared": every safe phase done, the control file still holds the number; "decided":
// the control file no longer holds it, no direct phase run yet).
using TransactionStageHook = void (*)(std::string_view stage);
void set_transaction_stage_hook(TransactionStageHook hook);

} // namespace vrx
