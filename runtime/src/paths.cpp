// Path split and join. POSIX paths have no drive: the drive part is always empty. The extension
// starts at the last dot of the final component and keeps the dot, except that a leading dot
// (".profile") belongs to the name.
#include "nxrun/os.h"
#include "nxrun/runtime.h"

namespace nx {

PathParts split_path(std::string_view path)
{
    PathParts parts;
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    parts.directory.assign(path.substr(0, name_start));
    std::string_view file = path.substr(name_start);
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file == "..") {
        parts.name.assign(file);
    } else {
        parts.name.assign(file.substr(0, dot));
        parts.extension.assign(file.substr(dot));
    }
    return parts;
}

std::string join_path(const PathParts &parts)
{
    std::string path = parts.drive + parts.directory;
    if (!path.empty() && path.back() != '/' && !(parts.name.empty() && parts.extension.empty()))
        path += '/';
    if (!parts.extension.empty() && parts.extension.front() != '.')
        return path + parts.name + '.' + parts.extension;
    return path + parts.name + parts.extension;
}

std::string current_drive() { return {}; }

std::string current_directory() { return os::current_directory(); }

} // namespace nx
