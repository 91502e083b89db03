// The VORLEX driver's handlers, one per operation code, and the pieces they share.
//
// Sequence modes, set by the positioning operations and consumed by the sequential reader:
//
//   mode  set by                                  position holds            after a step
//   0     (steps in file order)                   a data-record key         0
//   1     (steps in key order)                    an entry of the key       1
//   2     SET_FILE, SET_FILE_POINTER <= 0         start/end of file order   0
//   3     SET_FILE_POINTER > 0, RESET_FILE        a record number           0
//   4     SET_FILE_KEY                            a key value               0
//   5     SET_KEY, SET_KEY_POINTER <= 0           start/end of key order    1
//   6     SET_KEY_KEY_POINTER, RESET_KEY          a key value + record no.  1
//   7     SET_KEY_KEY                             a key value               1
//   8     SET_KEY_POINTER > 0                     a record number           1
//
// Every handler runs inside one table operation of the file: its first access takes the
// operation lock; the end of the table operation (finish_operation) commits and releases it,
// except while the table streams with fewer than 40 dirty pages or takes part in a transaction.
#pragma once

#include "vorlex_driver.h"

#include "nxkit/driver_definition.h"

namespace vrx {

// The handler table and the hooks the kit calls for OPEN/SHARE, SEND options and VALIDATEFILE.
extern const nx::kit::HandlerTable kVorlexHandlers;
int open_handler(nx::kit::Call &call, uint16_t mode);
int send_option(nx::kit::Call &call, std::string_view command);
int validate_file(nx::kit::Call &call);

// The end of a table operation: commits unless streaming (with fewer than 40 dirty pages) or in
// a transaction. The commit's error becomes the operation's when the operation succeeded.
int finish_operation(VrxTable &t, int error);

// The transaction control file's name, library-wide (set by "TCF="; empty: the default beside
// the files of each commit).
std::string &transaction_control_file();

} // namespace vrx
