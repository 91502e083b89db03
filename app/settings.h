// The program's few settings, in an INI file under $XDG_CONFIG_HOME/linkary/ (~/.config/linkary/
// when unset):
//
//   [export]  feedback_address=...          written into the exported page
//   [vorlex]  transaction_control_file=...  sent to the keyed tables as "TCF=" when given
//   [reports] printer=...                   where reports go; empty: a PDF in the start-up folder
//   [sharing] folder_warning=false          no warning about a folder that cannot be shared
//   [check]   timeout_seconds=10            how long Check Locations waits for one server's answer
//
// The runtime keeps the frame's and the browses' geometry and column widths in the same file
// ([windows], see nx::ui::remember_windows_in). Nothing else is read. A missing file or key is an
// empty value.
#pragma once

#include <string>

namespace linkary {

// The wait for one answer of Check Locations, and the range a setting is held to.
inline constexpr double kCheckTimeoutSeconds = 10, kShortestCheckTimeout = 0.1, kLongestCheckTimeout = 300;

struct Settings {
    std::string feedback_address;
    std::string transaction_control_file;
    std::string report_printer;
    double check_timeout_seconds = kCheckTimeoutSeconds;
};

Settings load_settings();
void save_settings(const Settings &settings);
std::string settings_file();  // the INI file's path
bool folder_warning_wanted();  // [sharing] folder_warning, true unless "false", "0" or "off"

} // namespace linkary
