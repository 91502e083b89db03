// The text-file driver ASCII: its registration record (export 1, ASC$DRVREG), its definition for
// the kit, and its dispatch entry (export 2, ASCII).
#include "import_file.h"
#include "nxkit/dispatch.h"
#include "text_operations.h"
#include "text_table.h"

namespace nx::text {
namespace {

// One byte n, then the n operation codes the runtime may issue; one byte m, the m field types.
constexpr uint8_t kCapabilities[] = {
    32, 1, 51, 4, 59, 52, 14, 7, 9, 10, 13, 29, 53, 16, 20, 21, 23, 24, 25, 27, 61, 30, 54, 55, 66, 37, 38,
    63, 60, 41, 43, 48, 50,
    2, NX_FL_STRING, NX_FL_GROUP,
};
static_assert(sizeof kCapabilities == 1 + 32 + 1 + 2);

// The text driver keeps no key or memo objects; these two sizes are the registered ones.
constexpr uint16_t kKeyInfoSize = 23;
constexpr uint16_t kMemoInfoSize = 20;

} // namespace
} // namespace nx::text

extern "C" NX_DRIVER_EXPORT int32_t ASCII(uint16_t code, TableDescriptor *table, const uint8_t *args);

extern "C" NX_DRIVER_EXPORT const DriverRegistration ASC$DRVREG = {
    "ASCII",
    "NXASC.DLL",
    "Linkary project, text-file driver",
    "Ascii File Driver 1.0",
    ASCII,
    0x00800001,
    {0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
    static_cast<uint16_t>(sizeof(nx::kit::FieldInfo)),
    nx::text::kKeyInfoSize,
    nx::text::kMemoInfoSize,
    static_cast<uint16_t>(sizeof(nx::text::TextTable)),
    {},
    nx::text::kCapabilities,
};

namespace nx::text {
namespace {

kit::DriverDefinition make_definition() {
    kit::DriverDefinition d;
    d.name = "ASCII";
    d.registration = &ASC$DRVREG;
    d.field_rules = kit::ascii_field_rules();
    d.limits = {};  // no keys, no memos
    d.key_info_size = kKeyInfoSize;
    d.default_extension = ".";
    d.make_table = kit::make_table_of<TextTable>;
    d.handlers = kTextHandlers;
    d.open = open_file;
    d.opened_values[0] = 0;
    d.opened_values[1] = 1;
    d.opened_values[2] = 1;
    d.opened_values[3] = 0;
    d.opened_values[4] = 0;
    d.current_record_bytes = bytes_of_line;
    d.import_file = import_file;
    d.option = send_option;
    return d;
}

// Made once as the library loads (from constant tables only), so that the entry, which every
// statement passes, needs no first-use check.
const kit::DriverDefinition kDefinition = make_definition();

} // namespace
} // namespace nx::text

extern "C" int32_t ASCII(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    return nx::kit::dispatch(nx::text::kDefinition, code, table, args);
}
