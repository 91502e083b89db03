/*
 * Checks that split_path and join_path undo each other, that join_path supplies missing
 * separators, and that the current directory can be read, changed and restored.
 */
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

TEST(Paths, SplitAndJoin)
{
    const struct {
        const char *path, *directory, *name, *extension;
    } cases[] = {
        {"/home/a/LINKARY.VRX", "/home/a/", "LINKARY", ".VRX"},
        {"LINKARY.VRX", "", "LINKARY", ".VRX"},
        {"LINKARY", "", "LINKARY", ""},
        {"dir/archive.tar.gz", "dir/", "archive.tar", ".gz"},
        {"/home/a/.profile", "/home/a/", ".profile", ""}, // a leading dot belongs to the name
        {"/home/a.b/file", "/home/a.b/", "file", ""},      // a dot in a folder is not an extension
        {"name.", "", "name", "."},
        {"/", "/", "", ""},
        {"..", "", "..", ""},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        PathParts p = split_path(c.path);
        EXPECT_EQ(p.drive, "") << c.path;
        EXPECT_EQ(p.directory, c.directory) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
        // Joining must give back the exact input, which is why "name." yields the extension "."
        // and not an empty one.
        EXPECT_EQ(join_path(p), c.path);
    }
}

TEST(Paths, JoinAddsTheSeparators)
{
    // A missing slash or dot is added, one already there is not doubled, and an empty name adds
    // neither.
    EXPECT_EQ(join_path({"", "/tmp", "a", "txt"}), "/tmp/a.txt");
    EXPECT_EQ(join_path({"", "/tmp/", "a", ".txt"}), "/tmp/a.txt");
    EXPECT_EQ(join_path({"", "/tmp", "", ""}), "/tmp");
}

TEST(Paths, CurrentDirectory)
{
    EXPECT_EQ(current_drive(), "");
    // The current directory belongs to the whole process, so it is kept here and set again below
    // for the tests that follow.
    std::string here = current_directory();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front(), '/');
    ASSERT_EQ(os::set_current_directory("/"), 0);
    EXPECT_EQ(current_directory(), "/");
    EXPECT_EQ(os::set_current_directory("/no/such/folder"), 2);
    ASSERT_EQ(os::set_current_directory(here), 0);
    EXPECT_EQ(os::current_directory(), here);
}

} // namespace
} // namespace nx
