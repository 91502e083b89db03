// A second station for the form tests: another process on the same table files. It finds the
// location given as its first argument and sets its description to the second one, or deletes the
// record when the second argument is "--delete".
#include "dictionary.h"
#include "driver_binding.h"

#include "nxrun/files.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    using namespace linkary;
    if (argc != 3)
        return 2;
    std::string why;
    if (!bind_tables(why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 3;
    }
    nx::Table links(LINKARY);
    if (links.open(0x42) != 0 && nx::Table::error() != 0)
        return 4;
    clear_linkary(LinkaryRecord, siteinfo_buffer());
    put_string(LinkaryRecord, url::LOCATION, argv[1]);
    links.get(url::K_LOCATION);
    if (nx::Table::error() != 0)
        return 5;
    if (std::string(argv[2]) == "--delete") {
        links.erase();
    } else {
        put_string(LinkaryRecord, url::DESCRIPTION, argv[2]);
        links.put();
    }
    const int put_error = nx::Table::error();
    links.close();
    return put_error == 0 ? 0 : 6;
}
