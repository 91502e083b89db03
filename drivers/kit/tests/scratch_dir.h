// A fresh directory for a test, made the current directory while the test runs.
#pragma once

#include "nxrun/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nx::kit::test {

// The current directory belongs to the whole process, so tests using this fixture can't run side
// by side in threads of one process.
class ScratchDir : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/nxkit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Must be read before the change below, or there would be nothing to go back to.
        previous_ = os::current_directory();
        ASSERT_EQ(os::set_current_directory(dir), 0);
    }
    void TearDown() override {
        // Step out first, so the process isn't left standing in a deleted directory.
        os::set_current_directory(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
public:
    static void write(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

protected:
    std::string dir;

private:
    std::string previous_;
};

} // namespace nx::kit::test
