// The keyed-file driver's registration record (export 1, VRX_DRVREG), its definition for the kit
// and its dispatch entry (export 2, VORLEX). Nothing else leaves the library.
#include "registration.h"

#include "import_file.h"
#include "operations.h"

#include "nxkit/dispatch.h"

namespace vrx {
namespace {

// One byte n, then the n operation codes the runtime may issue (in this order); one byte m, then
// the m field types the driver stores.
constexpr uint8_t kCapabilities[] = {
    60, 1, 4, 2, 5, 3, 6, 52, 14, 7, 8, 9, 10, 11, 12, 57, 13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    65, 25, 26, 27, 28, 61, 62, 31, 30, 54, 32, 33, 66, 67, 36, 37, 38, 63, 64, 40, 60, 41, 42, 43, 44,
    47, 45, 46, 48, 49, 56, 50, 58,
    14, 0x01, 0x02, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
};
static_assert(sizeof kCapabilities == 1 + 60 + 1 + 14);

} // namespace
} // namespace vrx

extern "C" NX_DRIVER_EXPORT int32_t VORLEX(uint16_t code, TableDescriptor *table, const uint8_t *args);

extern "C" NX_DRIVER_EXPORT const DriverRegistration VRX_DRVREG = {
    "VORLEX",
    "NXVRX.DLL",
    "Linkary project, keyed-file driver",
    "Vorlex (VRX) Driver 1.00",
    VORLEX,
    0x00BDEFB9,
    {0x00, 0x00, 0xFA, 0xFF, 0xF9, 0x00, 0xFA, 0x04, 0xF0, 0xFF, 0x00, 0xFA},
    static_cast<uint16_t>(sizeof(nx::kit::FieldInfo)),
    static_cast<uint16_t>(sizeof(vrx::KeyInfo)),
    static_cast<uint16_t>(sizeof(vrx::MemoInfo)),
    static_cast<uint16_t>(sizeof(vrx::VrxTable)),
    {},
    vrx::kCapabilities,
};

namespace vrx {
namespace {

nx::kit::DriverDefinition make_definition() {
    nx::kit::DriverDefinition d;
    d.name = "VORLEX";
    d.registration = &VRX_DRVREG;
    d.field_rules = nx::kit::vorlex_field_rules();
    d.limits = {64000, 240, 255};
    d.key_info_size = sizeof(KeyInfo);
    d.default_extension = kDefaultExtension;
    d.make_table = nx::kit::make_table_of<VrxTable>;
    d.build_keys = build_keys;
    d.build_memos = build_memos;
    d.discard_keys = discard_keys;
    d.discard_memos = discard_memos;
    d.handlers = kVorlexHandlers;
    d.open = open_handler;
    for (uint8_t &v : d.opened_values)
        v = 1;
    d.import_file = import_file;
    d.validate_file = validate_file;
    d.option = send_option;
    return d;
}

} // namespace

const nx::kit::DriverDefinition &vorlex_definition() {
    static const nx::kit::DriverDefinition d = make_definition();
    return d;
}

} // namespace vrx

extern "C" int32_t VORLEX(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    return nx::kit::dispatch(vrx::vorlex_definition(), code, table, args);
}
