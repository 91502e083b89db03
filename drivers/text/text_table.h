// The text driver's per-table object: the kit's head, then what a text table needs.
#pragma once

#include "buffered_file.h"
#include "byte_buffer.h"
#include "file_lock.h"
#include "nxkit/driver_table.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nx::text {

enum TextFlags : uint8_t {
    kLineCurrent = 0x01,  // a line was read or written
    kShared = 0x02,       // opened deny-none: writes take the file lock
    kReadOnly = 0x04,     // writes refused
    kQuickScan = 0x08,    // buffering on
};

struct TextTable : kit::DriverTable {
    uint8_t flags = 0;
    FileLock lock;
    std::unique_ptr<BufferedFile> file;
    uint64_t line_offset = 0;    // 0-based offset of the current line
    uint64_t line_bytes = 0;     // bytes the current line takes in the file, end of record included
    uint64_t file_size = 0;      // cached size of the file
    uint64_t next_position = 0;  // 1-based offset at which NEXT reads; 0 until positioned
    ByteBuffer buffer;           // the I/O buffer, attached to `file`
    std::string end_of_record;
    int16_t tab = 8;
    bool clip = true;
    ByteBuffer conversion;       // OEM copy of the record for writing
    ByteBuffer blank;            // the cleared record, when the fields cover all of it

    bool has_flag(uint8_t f) const { return flags & f; }
    void set_flag(uint8_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); }
};

} // namespace nx::text
