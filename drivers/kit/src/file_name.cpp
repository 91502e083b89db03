// Full file names on POSIX (rules in file_name.h).
#include "nxkit/file_name.h"

#include "nxrun/os.h"

#include <climits>
#include <vector>

namespace nx::kit {

namespace {

// Builds absolute file names purely from text, asking the system only for the current directory. A
// relative name is put under that directory, cleaned of redundant components, then given or
// stripped of an extension. Errors are 45 for an unusable name and 3 for a directory problem, and
// the output is written only on success.
constexpr size_t kPathLimit = PATH_MAX;   // a name must be shorter than this

bool is_device(std::string_view name) { return name.starts_with("/dev/"); }

// Joins `dir` and `name`, dropping "." components and empty ones (repeated slashes).
std::string normalise(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        // ".." is kept: removing it as text could name another file when the component before it
        // is a symbolic link.
        if (!part.empty() && part != ".") parts.push_back(part);
        i = slash + 1;
    }
    std::string out;
    for (std::string_view p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

} // namespace

std::string_view file_part(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension_of(std::string_view path) {
    std::string_view name = file_part(path);
    size_t dot = name.rfind('.');
    // A leading dot belongs to the name: ".profile" has no extension, while "data." has the
    // extension ".".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

int full_file_name(std::string_view name, std::string_view default_extension, bool replace_extension,
                   std::string &out) {
    if (name.empty() || name.find('\0') != std::string_view::npos || name.size() >= kPathLimit)
        return 45;
    if (is_device(name)) {
        out = name;
        return 0;
    }

    std::string absolute;
    if (name.front() == '/') {
        absolute = name;
    } else {
        std::string here = os::current_directory();
        if (here.empty()) return 3;
        absolute = here + "/" + std::string(name);
    }
    // Noted before normalising, which drops the trailing slash.
    const bool names_directory = absolute.back() == '/';
    std::string full = normalise(absolute);

    std::string_view file = file_part(full);
    if (file.empty() || names_directory) return 45;   // a directory is not a file name
    const size_t directory_length = full.size() - file.size();
    if (directory_length >= kPathLimit) return 3;

    const std::string_view own = extension_of(full);
    // "" and "." both add nothing, but differ when replacing: "a.txt" stays as it is with "", and
    // becomes "a" with ".".
    const bool none = default_extension.empty() || default_extension == ".";
    if (replace_extension && !default_extension.empty()) {
        // `own` is a view into `full`, so only its length is used here, before the string changes.
        full.resize(full.size() - own.size());
        if (!none) full += default_extension;
    } else if (own.empty() && !none) {
        full += default_extension;
    }
    // Checked again because the directory and the extension may have lengthened the name.
    if (full.size() >= kPathLimit) return 45;
    out = std::move(full);
    return 0;
}

} // namespace nx::kit
