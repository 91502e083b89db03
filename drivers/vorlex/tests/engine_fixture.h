// Shared helpers of the engine's tests: a scratch folder, byte strings, open modes.
#pragma once

#include "engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vrx::test {

inline constexpr uint16_t kReadWriteShared = kAccessReadWrite | kShareDenyNone | kCreate;
inline constexpr uint16_t kReadShared = kAccessRead | kShareDenyNone;
inline constexpr uint16_t kExclusive = kAccessReadWrite | kShareDenyAll | kCreate;

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vrxengine-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline Bytes bytes(std::string_view s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }
inline std::vector<uint8_t> vec(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string str(Bytes b) { return {b.begin(), b.end()}; }

inline uint64_t disk_size(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::file_size(path, ec);
}

// A file's bytes, and a file made of bytes (for tests that patch what the engine wrote).
inline std::vector<uint8_t> load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void save(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Opens a file for one test and checks the open worked.
inline FileUse open_file(const std::string &path, uint16_t mode = kReadWriteShared, std::string_view owner = {})
{
    FileUse use;
    EXPECT_EQ(use.open(path, owner, mode), 0) << path;
    return use;
}

// Inserts key=value pairs in one operation and commits.
inline void put_all(VrxFile &f, const std::vector<std::pair<std::string, std::string>> &items)
{
    f.leave_read_mode();
    for (auto &[k, v] : items)
        f.insert(bytes(k), bytes(v));
    EXPECT_EQ(f.enter_read_mode(), 0);
}

} // namespace vrx::test
