#include "nxrun/loader.h"

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace nx {
namespace {

constexpr DriverSpec kKnown[] = {
    {"libnxvrx.so", "VRX_DRVREG", "VORLEX"},
    {"libnxasc.so", "ASC$DRVREG", "ASCII"},
};

std::string program_folder()
{
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    return slash == std::string::npos ? std::string() : buf.substr(0, slash);
}

std::vector<std::string> search_folders()
{
    std::vector<std::string> folders;
    if (const char *env = std::getenv("NXRUN_DRIVER_PATH"); env && *env)
        folders.emplace_back(env);
    if (std::string exe = program_folder(); !exe.empty()) {
        folders.push_back(exe);
        // The installed layout: programs in bin/, the runtime and the drivers in lib/linkary/.
        folders.push_back(exe + "/../lib/linkary");
    }
    return folders;
}

struct Closer {
    void operator()(void *handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, Closer>;

using Registry = std::map<std::string, std::unique_ptr<DriverLibrary>, std::less<>>;

// Loaded libraries by path. The registry lives as long as the process and is never destroyed,
// so that a statement made while the program ends (a global's destructor closing its table)
// still finds its driver; the process's end unmaps the libraries.
Registry &loaded()
{
    static Registry &libraries = *new Registry;
    return libraries;
}

bool fail(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

} // namespace

DriverLibrary::~DriverLibrary() { LibraryHandle(handle_).reset(); }

const DriverSpec *known_driver(std::string_view name)
{
    for (const DriverSpec &spec : kKnown)
        if (spec.dispatch == name)
            return &spec;
    return nullptr;
}

const DriverLibrary *load_driver(const DriverSpec &spec, std::string *error)
{
    if (spec.library.empty() || spec.library.find('/') != std::string_view::npos) {
        fail(error, "invalid driver library name \"" + std::string(spec.library) + "\"");
        return nullptr;
    }
    std::string tried;
    for (const std::string &folder : search_folders()) {
        std::string path = folder + "/" + std::string(spec.library);
        if (auto it = loaded().find(path); it != loaded().end())
            return it->second.get();
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + folder;
            continue;
        }
        LibraryHandle handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!handle) {
            const char *why = ::dlerror();
            fail(error, "cannot load " + path + ": " + (why ? why : "unknown reason"));
            return nullptr;
        }
        const std::string reg_name(spec.registration), entry_name(spec.dispatch);
        auto *reg = static_cast<const DriverRegistration *>(::dlsym(handle.get(), reg_name.c_str()));
        void *entry = ::dlsym(handle.get(), entry_name.c_str());
        if (!reg || !entry) {
            fail(error, path + " is not a file driver: it does not export " + (reg ? entry_name : reg_name));
            return nullptr;
        }
        auto dispatch = reinterpret_cast<DriverDispatch>(entry);
        if (reg->dispatch != dispatch) {
            fail(error, path + " is not a file driver: its " + reg_name + " does not name " + entry_name);
            return nullptr;
        }
        auto library = std::make_unique<DriverLibrary>(path, handle.release(), reg, dispatch);
        const DriverLibrary *result = library.get();
        loaded().emplace(path, std::move(library));
        return result;
    }
    fail(error, "driver library " + std::string(spec.library) + " not found in " + (tried.empty() ? "any folder" : tried));
    return nullptr;
}

const DriverLibrary *load_driver(std::string_view name, std::string *error)
{
    const DriverSpec *spec = known_driver(name);
    if (!spec) {
        fail(error, "unknown file driver \"" + std::string(name) + "\"");
        return nullptr;
    }
    return load_driver(*spec, error);
}

void bind(TableDescriptor &table, const DriverLibrary &driver) { table.dispatch = driver.dispatch(); }

} // namespace nx
