// The browser profiles on this computer whose bookmarks can be imported, found under the user's
// home folder (HOME, and XDG_CONFIG_HOME for the Chromium family):
//
//   Firefox    ~/.mozilla/firefox/*/places.sqlite, and the same under the snap
//              (~/snap/firefox/common/.mozilla/firefox) and the flatpak
//              (~/.var/app/org.mozilla.firefox/.mozilla/firefox); the profile's name is the one
//              profiles.ini gives its folder, else the folder's name
//   Chromium   <config>/chromium, google-chrome, BraveSoftware/Brave-Browser, microsoft-edge,
//              vivaldi: every profile folder holding a Bookmarks file; the name is the one the
//              browser's "Local State" gives the folder, else the folder's name
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkary {

struct BrowserProfile {
    std::string browser;   // "Firefox", "Chromium", "Google Chrome", "Brave", "Microsoft Edge", "Vivaldi"
    std::string name;      // the profile's name
    std::string path;      // its places.sqlite or Bookmarks file
    int64_t bookmarks = 0; // how many it holds; -1 when it cannot be read
};

// Browsers in the order above, the profiles of each in the order of their folders' names.
std::vector<BrowserProfile> find_browser_profiles();

} // namespace linkary
