// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace nx::text::testing {

// Gives a test a private directory that lives as long as the object, with helpers that write and
// read whole files byte for byte.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so the template has to be a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "nxasc-XXXXXX").string();
        if (char *p = mkdtemp(tmpl.data()))
            path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, while the other object still used it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string &path, std::string_view bytes) {
    // Binary mode keeps CR LF and Ctrl-Z exactly as the test gives them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace nx::text::testing
