#include "folder_warning.h"

#include "dictionary.h"
#include "settings.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"
#include "nxrun/shared_folder.h"
#include "nxui/dialogs.h"

#include <filesystem>

namespace linkary {

void warn_about_catalogue_folder() {
    if (nx::folder_warning_silenced() || !folder_warning_wanted())
        return;
    const std::filesystem::path file(nx::Table(LINKARY).name());
    const std::string folder = file.is_absolute() ? file.parent_path().string() : nx::current_directory();
    const std::string text = nx::shared_folder_warning(folder);
    if (text.empty())
        return;
    nx::ui::message(text, "Shared Folder", nx::ui::Icon::Exclamation, nx::ui::kOk, nx::ui::kOk);
}

} // namespace linkary
