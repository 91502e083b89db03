// The settings of a text table: their defaults at open, and the changes the driver option string
// and SEND make (through the kit's option parser).
//
// Defaults: end of record CR LF, tab 8, clip on, quick scan on exactly when the access mode denies
// others access (0x10 or 0x20 set), I/O buffer 1024 bytes with quick scan and 512 without, raised
// to twice the record length, 65503 bytes for records of 32751 bytes or more, and never less than
// a record plus its end of record.
#pragma once

#include "text_table.h"

#include <string>
#include <string_view>

namespace nx::text {

inline constexpr uint32_t kBufferBlock = 512;
inline constexpr int64_t kMaxBufferBlocks = 1024;  // FILEBUFFERS above this reads as this
inline constexpr size_t kMaxEndOfRecord = 255;

uint32_t default_buffer_size(bool quick_scan, uint16_t record_length);

// Sets the defaults for an open with `mode` and allocates and attaches the buffers. Answers 0 or
// 8 (memory), leaving the table's buffers as they were on failure.
int apply_defaults(TextTable &t, uint16_t mode);

// A new I/O buffer of `bytes`, attached with buffering by the quick-scan flag; false (and the
// old buffer kept) when it cannot be had.
bool replace_buffer(TextTable &t, uint32_t bytes);
void set_quick_scan(TextTable &t, bool on);

// One option text (SEND, or one "/" option of the declaration); answers the reply.
std::string apply_option(TextTable &t, std::string_view option);
// The declaration's driver option string.
void apply_option_string(TextTable &t, std::string_view options);

} // namespace nx::text
