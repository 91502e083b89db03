/*
 * Loads driver libraries at run time and checks what callers get back: a DriverLibrary, or null
 * with the reason in the error string. A DriverSpec gives the library name and the two symbols to
 * look for; a loaded driver is then bound to a TableDescriptor, and calls on a Table over that
 * descriptor reach it. The search order test expects the driver libraries beside the test program.
 */
#include "nxrun/files.h"
#include "nxrun/loader.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nx {
namespace {

DriverSpec spec(std::string_view library) { return {library, "TEST_DRVREG", "TESTDRV"}; }

TEST(Loader, LoadsADriverAndBindsDescriptors)
{
    // The good driver must export both symbols, and the name in its registration must match the
    // entry name.
    std::string error;
    const DriverLibrary *driver = load_driver(spec("libnxtest_good_driver.so"), &error);
    ASSERT_NE(driver, nullptr) << error;
    EXPECT_STREQ(driver->registration().name, "TESTDRV");
    DriverDispatch registered = driver->registration().dispatch; // a packed field: read it by value
    EXPECT_EQ(registered, driver->dispatch());
    EXPECT_EQ(load_driver(spec("libnxtest_good_driver.so")), driver); // loaded once

    TableDescriptor table{};
    bind(table, *driver);
    // The expected answer contains the operation code, so a match shows that the code reached the
    // bound driver unchanged.
    EXPECT_EQ(Table(table).call(NX_OP_RECORDS), 1000 + NX_OP_RECORDS);
}

TEST(Loader, RefusesLibrariesThatAreNotDrivers)
{
    // Reasons are fragments searched for in the message. The "../" name is refused for its form,
    // not reported as "not found".
    const struct {
        const char *library, *reason;
    } cases[] = {
        {"libnxtest_no_exports.so", "does not export TEST_DRVREG"},
        {"libnxtest_no_dispatch.so", "does not export TESTDRV"},
        {"libnxtest_wrong_entry.so", "does not name TESTDRV"},
        {"libnxtest_missing.so", "not found"},
        {"../libnxtest_good_driver.so", "invalid driver library name"},
        {"", "invalid driver library name"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_EQ(load_driver(spec(c.library), &error), nullptr) << c.library;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.library << ": " << error;
    }
}

TEST(Loader, KnownDriversByName)
{
    ASSERT_NE(known_driver("VORLEX"), nullptr);
    EXPECT_EQ(known_driver("VORLEX")->library, "libnxvrx.so");
    EXPECT_EQ(known_driver("VORLEX")->registration, "VRX_DRVREG");
    EXPECT_EQ(known_driver("ASCII")->registration, "ASC$DRVREG");
    EXPECT_EQ(known_driver("ASCII")->library, "libnxasc.so");
    std::string error;
    EXPECT_EQ(load_driver("DBASE", &error), nullptr);
    EXPECT_NE(error.find("unknown file driver"), std::string::npos);
}

TEST(Loader, LooksInTheDriverPathFirst)
{
    test::TempDir dir;
    // Taken from the running program's link, so the working directory does not matter.
    std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::copy_file(here / "libnxtest_good_driver.so", dir.file("libnxtest_elsewhere.so"));
    { std::ofstream(dir.file("libnxtest_garbage.so")) << "not a library"; }
    ::setenv("NXRUN_DRIVER_PATH", dir.path().c_str(), 1);
    // Results are collected first and checked after the variable is unset, because a failing
    // ASSERT returns at once and would leave it set for later tests.
    std::string error, garbage;
    EXPECT_EQ(load_driver(spec("libnxtest_garbage.so"), &garbage), nullptr);
    const DriverLibrary *driver = load_driver(spec("libnxtest_elsewhere.so"), &error);
    // Libraries next to the program are still found when the path does not have them.
    const DriverLibrary *beside = load_driver(spec("libnxtest_good_driver.so"), &error);
    ::unsetenv("NXRUN_DRIVER_PATH");
    // The full path in the message shows that the file was found there and failed at loading.
    EXPECT_NE(garbage.find("cannot load " + dir.file("libnxtest_garbage.so")), std::string::npos) << garbage;
    ASSERT_NE(driver, nullptr) << error;
    EXPECT_EQ(driver->path(), dir.file("libnxtest_elsewhere.so"));
    ASSERT_NE(beside, nullptr) << error;
    EXPECT_EQ(beside->path(), (here / "libnxtest_good_driver.so").string());
}

} // namespace
} // namespace nx
