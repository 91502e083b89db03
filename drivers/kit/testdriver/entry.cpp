// The test driver library's two exports: its registration record and its dispatch entry.
#include "test_driver.h"

#include "nxkit/dispatch.h"

extern "C" NX_DRIVER_EXPORT int32_t TESTDRV(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    return nx::kit::dispatch(nx::kit::testdriver::definition(), code, table, args);
}

namespace {
constexpr uint8_t kCapabilities[] = {4, NX_OP_OPEN, NX_OP_CLOSE, NX_OP_SEND, NX_OP_NAME,
                                     1, NX_FL_STRING};
}

extern "C" NX_DRIVER_EXPORT const DriverRegistration TST_DRVREG = {
    "TESTDRV", "NXTESTDRV", "Kit test driver", "Kit Test Driver 1.0", TESTDRV, 0x00000001, {},
    sizeof(nx::kit::FieldInfo), sizeof(nx::kit::testdriver::TestKey),
    sizeof(nx::kit::testdriver::TestMemo), sizeof(nx::kit::testdriver::TestTable), {},
    kCapabilities};

const DriverRegistration &nx::kit::testdriver::registration() { return TST_DRVREG; }
