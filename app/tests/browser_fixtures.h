// Browser profile files made by the tests, shaped as the browsers write them: a places.sqlite with
// the tables and columns the import reads, a Chromium Bookmarks file with its roots, and a home
// folder holding profiles where the browsers keep them.
#pragma once

#include "bookmark_stores.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace linkary::testing {

// What the fixtures hold, in the browser's order, as the readers give them back.
std::vector<Bookmark> places_bookmarks();       // after the latest change when `with_wal`
std::vector<Bookmark> chromium_bookmarks();

// A browser still running on its places file: the database stays open, in WAL mode and with the
// exclusive lock a running Firefox takes, and its last bookmark lives only in places.sqlite-wal.
class RunningPlaces {
public:
    explicit RunningPlaces(const std::string &path);
    ~RunningPlaces();
    RunningPlaces(const RunningPlaces &) = delete;
    RunningPlaces &operator=(const RunningPlaces &) = delete;

private:
    sqlite3 *db_ = nullptr;
};

// The places file, closed (no WAL left beside it). `extra` more bookmarks in the menu's folder
// "Work" (the benchmark's large profile).
void write_places(const std::string &path, int extra = 0);
void write_chromium_bookmarks(const std::string &path);

// A home folder: Firefox (profiles.ini naming its profile "default-release") and a snap Firefox;
// Google Chrome with "Local State" naming "Default" "Person 1", and Chromium's "Profile 1".
struct FakeHome {
    std::string firefox, snap_firefox, chrome, chromium;  // the files
};
FakeHome write_fake_home(const std::string &home);

} // namespace linkary::testing
