/*
 * Checks how full_file_name turns a given name into an absolute one, with a default or replaced
 * extension, and how extension_of and file_part split a path. The tests on full names run inside a
 * scratch directory, because relative names are resolved against the current directory. Success is
 * 0; 45 refuses the name itself and 3 reports trouble with its directory.
 */
#include "nxkit/file_name.h"
#include "scratch_dir.h"

#include <climits>
#include <unistd.h>

namespace nx::kit {
namespace {

using FullName = test::ScratchDir;

struct Case {
    const char *name;
    const char *extension;
    bool replace;
    const char *expected;   // "~" stands for the current directory
};

// With replace false the extension is added only where the name has none; with replace true it
// takes the place of the old one, and "." then strips it. A leading dot, as in .profile, does not
// start an extension. Empty and "." path parts disappear but ".." stays, and the names under /dev
// come back unchanged.
const Case kCases[] = {
    {"LINKARY", ".VRX", false, "~/LINKARY.VRX"},
    {"data/Linkary", ".VRX", false, "~/data/Linkary.VRX"},
    {"notes.txt", ".VRX", false, "~/notes.txt"},
    {"notes.txt", ".VRX", true, "~/notes.VRX"},
    {"/srv/cat/LINKARY.vrx", ".VRX", false, "/srv/cat/LINKARY.vrx"},
    {"/srv/readme", ".", false, "/srv/readme"},
    {"/srv/readme.md", ".", true, "/srv/readme"},
    {"/srv/readme.md", "", false, "/srv/readme.md"},
    {".profile", ".VRX", false, "~/.profile.VRX"},
    {"./a//b/./c.d", "", false, "~/a/b/c.d"},
    {"../up.x", "", false, "~/../up.x"},
    {"/dev/null", ".VRX", false, "/dev/null"},
    {"/dev/pts/0", ".", true, "/dev/pts/0"},
};

TEST_F(FullName, IsBuiltOnTheCurrentDirectory) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string out, expected = c.expected;
        if (expected[0] == '~') expected = dir + expected.substr(1);
        ASSERT_EQ(full_file_name(c.name, c.extension, c.replace, out), 0);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(FullName, RefusesWhatCannotBeAFileName) {
    // A known value that must survive the calls below: a refused name leaves out as it was.
    std::string out = "untouched";
    EXPECT_EQ(full_file_name("", ".VRX", false, out), 45);
    // The length 3 is given explicitly, since a plain literal would end at the zero byte and pass
    // just "a".
    EXPECT_EQ(full_file_name(std::string("a\0b", 3), "", false, out), 45);
    EXPECT_EQ(full_file_name(std::string(PATH_MAX, 'n'), "", false, out), 45);
    EXPECT_EQ(full_file_name("somedir/", "", false, out), 45);
    // Short enough as given, but its directory part reaches the limit once made absolute.
    std::string deep;
    while (deep.size() < PATH_MAX - 4) deep += "d/";
    // With a PATH_MAX of 4096 the loop stops at 4092 characters, and this makes 4093, still below
    // the limit. Putting the current directory in front takes it over.
    deep += "x";
    ASSERT_LT(deep.size(), size_t(PATH_MAX));
    EXPECT_EQ(full_file_name(deep, "", false, out), 3);
    EXPECT_EQ(out, "untouched");
}

// Removes the directory the process stands in, so that it can't be found any more. A relative name
// then fails with 3, while an absolute one doesn't need the current directory and still works.
TEST_F(FullName, CurrentDirectoryGoneIs3) {
    const std::string gone = dir + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    std::string out;
    EXPECT_EQ(full_file_name("x", "", false, out), 3);
    EXPECT_EQ(full_file_name("/abs/x", "", false, out), 0);
}

TEST(FileParts, ExtensionAndName) {
    EXPECT_EQ(extension_of("/a.b/c"), "");
    EXPECT_EQ(extension_of("/a/c.tar.gz"), ".gz");
    EXPECT_EQ(extension_of("/a/.hidden"), "");
    EXPECT_EQ(file_part("/a/b/c.x"), "c.x");
}

} // namespace
} // namespace nx::kit
