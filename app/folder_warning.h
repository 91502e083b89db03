// The warning about a catalogue folder that cannot be shared between computers (a file system
// that keeps byte-range locks on each computer, nxrun/shared_folder.h): a message box, once per
// run, naming the folder and the reason. LINKARY_NO_FOLDER_WARNING=1 or the setting
// [sharing] folder_warning=false silences it.
#pragma once

#include <string>

namespace linkary {

// Shows the warning for the folder of the open table LINKARY (the frame asks once, at start).
void warn_about_catalogue_folder();

} // namespace linkary
