// One station for the multi-station tests: the catalogue's declaration over one file, and
// records that carry a check value, so that a reader can tell a torn record.
//
// A record: URL:LOCATION = the key text, URL:DESCRIPTION = the value, URL:KEYWORD = eight hex
// digits of a hash over both (a record read with a wrong check value was torn).
#pragma once

#include "tables_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vrx::test {

// Where the stations of the soak test and the stations benchmark work: VRX_STATIONS_DIR (a mount of
// a network file system, for instance), else /tmp. Each run makes a fresh folder inside it.
inline std::string stations_folder()
{
    const char *dir = std::getenv("VRX_STATIONS_DIR");
    return dir && *dir ? dir : "/tmp";
}

inline std::string check_value(std::string_view location, std::string_view value)
{
    uint32_t h = 2166136261u;
    for (std::string_view s : {location, std::string_view("\x01", 1), value})
        for (unsigned char c : s)
            h = (h ^ c) * 16777619u;
    char out[16];
    std::snprintf(out, sizeof out, "%08x", h);
    return out;
}

inline void fill(Declaration &d, std::string_view location, std::string_view value)
{
    d.put(linkary::kLocation, 128, location);
    d.put(linkary::kDescription, 60, value);
    d.put(linkary::kCategory, 15, "soak");
    linkary::put_rating(d, 1);
    d.put(linkary::kKeyword, 10, check_value(location, value));
}

inline bool intact(const Declaration &d)
{
    return d.get(linkary::kKeyword, 10) ==
           check_value(d.get(linkary::kLocation, 128), d.get(linkary::kDescription, 60));
}

} // namespace vrx::test
