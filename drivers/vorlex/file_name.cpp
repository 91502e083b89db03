// POSIX form of the name rules: there are no drives, so a relative name is made absolute against
// the current directory; "." and ".." segments and repeated slashes are folded lexically so that
// two spellings of one file meet in the registry. Letter case is kept.
#include "file_name.h"

#include "nxrun/os.h"

#include <climits>
#include <vector>

namespace vrx {
namespace {

std::string normalise(const std::string &absolute)
{
    std::vector<std::string_view> parts;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

} // namespace

int resolve_name(std::string_view name, ResolvedName &out)
{
    std::string_view file = name;
    out.table = std::string(kDefaultTable);
    if (const size_t sep = name.find(kTableSeparator); sep != std::string_view::npos) {
        file = name.substr(0, sep);
        out.table = std::string(name.substr(sep + kTableSeparator.size()));
    }
    if (file.size() >= PATH_MAX)
        return 45;

    std::string path;
    if (!file.empty() && file.front() == '/') {
        path = std::string(file);
    } else {
        const std::string cwd = nx::os::current_directory();
        if (cwd.empty())
            return 3;
        path = cwd;
        if (path.back() != '/')
            path += '/';
        if (path.size() + file.size() >= PATH_MAX)
            return 3;
        path += file;
    }

    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > slash + 1;
    if (!has_extension && !path.empty() && path.back() != '/')
        path += kDefaultExtension;
    out.full_path = normalise(path);
    return 0;
}

} // namespace vrx
