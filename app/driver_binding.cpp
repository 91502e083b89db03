#include "driver_binding.h"

#include "dictionary.h"

#include "nxrun/loader.h"

namespace linkary {

bool bind_tables(std::string &error) {
    for (const TableBinding &b : table_bindings()) {
        std::string why;
        const nx::DriverLibrary *driver = nx::load_driver(b.driver, &why);
        if (!driver) {
            error = std::string("the ") + b.driver + " driver for " + b.label + " cannot be loaded: " + why;
            return false;
        }
        nx::bind(*b.table, *driver);
    }
    return true;
}

} // namespace linkary
