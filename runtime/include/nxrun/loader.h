// The driver loader: finds a driver library by its file name, loads it once for the process and
// binds table descriptors to its dispatch entry.
//
// A library is looked for in the folder named by NXRUN_DRIVER_PATH when that is set, then in the
// folder of the running program (/proc/self/exe); never through the dynamic linker's own search.
// A driver library exports two symbols: export 1, its registration record (a DriverRegistration
// data symbol, "VRX_DRVREG", "ASC$DRVREG"), and export 2, its dispatch entry ("VORLEX",
// "ASCII"). A library without both, or whose record names another entry, is refused.
// Libraries stay loaded until the process ends.
#pragma once

#include "nxrun/contract.h"

#include <string>
#include <string_view>

namespace nx {

struct DriverSpec {
    std::string_view library;      // file name without a folder: "libnxvrx.so"
    std::string_view registration; // export 1: "VRX_DRVREG"
    std::string_view dispatch;     // export 2: "VORLEX"
};

// The two drivers of this system by registered name ("VORLEX", "ASCII"); null for another name.
const DriverSpec *known_driver(std::string_view name);

class DriverLibrary {
public:
    const std::string &path() const { return path_; }
    const DriverRegistration &registration() const { return *registration_; }
    DriverDispatch dispatch() const { return dispatch_; }

    DriverLibrary(std::string path, void *handle, const DriverRegistration *reg, DriverDispatch dispatch)
        : path_(std::move(path)), handle_(handle), registration_(reg), dispatch_(dispatch) {}
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

private:
    std::string path_;
    void *handle_;
    const DriverRegistration *registration_;
    DriverDispatch dispatch_;
};

// Loads the library of `spec` (once; later calls answer the same object). On failure answers
// null and, when `error` is given, a text that says why.
const DriverLibrary *load_driver(const DriverSpec &spec, std::string *error = nullptr);
// By registered name: load_driver(*known_driver(name)).
const DriverLibrary *load_driver(std::string_view name, std::string *error = nullptr);

// Binds the descriptor to the driver's dispatch entry.
void bind(TableDescriptor &table, const DriverLibrary &driver);

} // namespace nx
