// OPENWITHCHECKS (the states are pictured in the header).
#include "open_with_checks.h"

#include "dictionary.h"
#include "messages.h"
#include "show_warning.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"

namespace linkary {
namespace {

enum Code { kOk = 0, kNotFound = 2, kKeysNeedRebuilding = 46, kDefinitionDiffers = 47, kAlreadyOpen = 52 };

bool opened(int code) { return code == kOk || code == kAlreadyOpen; }

// A file statement answers its result; whether it worked is the error code it leaves.
int open_shared(nx::Table &table) {
    table.open(kOpenShared);
    return nx::Table::error();
}

enum Kind { kInvalidFile = 1, kInvalidKey = 2, kKeyRebuildError = 3, kCreationError = 4, kCreatedOpenError = 5,
            kFileAccessError = 30 };

} // namespace

std::string file_name(TableDescriptor &file) {
    if (&file == &TEXTFILE)
        return std::string(get_text(TextFileName));
    // Asking the driver is a file statement of its own and clears the error state, which the
    // message about to be shown must still describe: keep it across the call.
    const int code = nx::error_code();
    TableDescriptor *in_error = nx::error_file();
    const int driver_code = nx::driver_error_code();
    const std::string driver_text = nx::driver_error_text();
    std::string name = nx::Table(file).name();
    nx::set_error(code, in_error);
    nx::set_driver_error(driver_code, driver_text);
    return name;
}

void open_with_checks(TableDescriptor &file) {
    nx::Table table(file);
    int code = open_shared(table);
    if (opened(code))
        return;
    switch (code) {
    case kNotFound:
        table.create();
        if (nx::Table::error() != kOk)
            show_warning(kCreationError, file_name(file));
        if (!opened(open_shared(table)))
            show_warning(kCreatedOpenError, file_name(file));
        return;
    case kDefinitionDiffers:
        show_warning(kInvalidFile, file_name(file));
        break;
    case kKeysNeedRebuilding:
        show_warning(kInvalidKey, file_name(file));  // ends the program on No
        table.build();
        if (nx::Table::error() != kOk)
            show_warning(kKeyRebuildError, file_name(file));
        code = open_shared(table);
        break;
    default:
        break;
    }
    if (opened(code))
        return;
    show_warning(kFileAccessError, file_name(file));
    end_with("Disk Error");
}

} // namespace linkary
