// Binds the program's table descriptors to their drivers' dispatch entries at start-up.
#pragma once

#include <string>

namespace linkary {

// Loads VORLEX and ASCII and binds every descriptor of the data dictionary. False, with the
// reason in `error`, when a driver library is missing or broken.
bool bind_tables(std::string &error);

} // namespace linkary
