// The application's own files: LINKARY.VRX and CATEGORIES.VRX made through the program's data
// dictionary and the driver, then seen, checked, rebuilt, packed, backed up and restored with
// vrx. The restored catalogue opens again with the program's declaration.
#include "vrx_process.h"

#include "dictionary.h"
#include "json.h"

#include "nxrun/decimal.h"
#include "nxrun/files.h"
#include "nxrun/loader.h"
#include "nxrun/runtime.h"

#include <cstring>

using namespace vrxtest;

namespace {

struct Link {
    const char *location, *description, *category;
    int rating;
    const char *keyword, *siteinfo;
};

const Link kLinks[] = {
    {"http://example.org/", "Example", "Reference", 7, "sample", "The example domain."},
    {"https://news.example.com/", "News", "News", 9, "daily", ""},
    {"ftp://files.example.net/pub/", "Files", "Reference", 3, "archive", "Mirrors\nand more"},
    {"", "no location yet", "News", 0, "", ""},
};

class ApplicationFiles : public VrxTest {
protected:
    void SetUp() override
    {
        VrxTest::SetUp();
        std::string why;
        const nx::DriverLibrary *driver = nx::load_driver("VORLEX", &why);
        ASSERT_NE(driver, nullptr) << why;
        nx::bind(linkary::LINKARY, *driver);
        nx::bind(linkary::CATEGORIES, *driver);
        in_folder([&] { make_files(); });
    }
    void TearDown() override
    {
        std::filesystem::current_path(start_);
        VrxTest::TearDown();
    }
    const std::filesystem::path start_ = std::filesystem::current_path();

    // The descriptors name their files relative to the current directory, as the program does.
    template <typename F> void in_folder(F &&f)
    {
        const auto before = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        f();
        std::filesystem::current_path(before);
    }

    void make_files()
    {
        using namespace linkary;
        nx::Table cats(CATEGORIES), links(LINKARY);
        for (nx::Table *t : {&cats, &links}) {
            t->create();
            ASSERT_EQ(nx::Table::error(), 0);
            t->open(0x42);
            ASSERT_EQ(nx::Table::error(), 0);
        }
        for (const char *c : {"Reference", "News"}) {
            put_string(CategoriesRecord, cat::CATEGORY, c);
            cats.add();
            ASSERT_EQ(nx::Table::error(), 0);
        }
        for (const Link &l : kLinks) {
            put_string(LinkaryRecord, url::LOCATION, l.location);
            put_string(LinkaryRecord, url::DESCRIPTION, l.description);
            put_string(LinkaryRecord, url::CATEGORY, l.category);
            ASSERT_TRUE(nx::Decimal::from_integer(l.rating).pack(
                std::span(LinkaryRecord).subspan(url::RATING.offset, url::RATING.width), 0, url::kRatingDigits));
            put_string(LinkaryRecord, url::KEYWORD, l.keyword);
            std::span<char> memo = siteinfo_buffer();
            std::fill(memo.begin(), memo.end(), ' ');
            std::memcpy(memo.data(), l.siteinfo, std::strlen(l.siteinfo));
            links.add();
            ASSERT_EQ(nx::Table::error(), 0);
        }
        cats.close();
        links.close();
    }
};

TEST_F(ApplicationFiles, SeenCheckedRebuiltPacked)
{
    EXPECT_EQ(vrx({"tables", "LINKARY.VRX"}).out, "UNNAMED\n");
    EXPECT_EQ(vrx({"tables", "CATEGORIES"}).out, "UNNAMED\n"); // the driver's default extension

    std::string why;
    const auto schema = vrxtool::parse_json(vrx({"schema", "LINKARY.VRX"}).out, why);
    ASSERT_TRUE(schema) << why;
    EXPECT_EQ(schema->find("record_length")->text(), "215");
    std::vector<std::string> labels, keys;
    for (const vrxtool::Json &f : schema->find("fields")->items())
        labels.push_back(f.find("label")->text() + " " + f.find("type")->text() + " " + f.find("offset")->text());
    EXPECT_EQ(labels, (std::vector<std::string>{"URL:LOCATION string 0", "URL:DESCRIPTION string 128",
                                                 "URL:CATEGORY string 188", "URL:RATING decimal 203",
                                                 "URL:KEYWORD string 205"}));
    for (const vrxtool::Json &k : schema->find("keys")->items())
        keys.push_back(k.find("label")->text() + " " + k.find("flags")->text());
    EXPECT_EQ(keys, (std::vector<std::string>{"URL:K_LOCATION 6", "URL:K_CATEGORY 5", "URL:K_RATING 5",
                                               "URL:K_KEYWORD 5"}));
    EXPECT_EQ(schema->find("memos")->dump(), R"([{"label": "URL:SITEINFO", "size": 500, "raw": false}])");

    const std::vector<std::string> rows = lines_of(vrx({"dump", "LINKARY.VRX"}).out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], R"({"recno": 2, "URL:LOCATION": "http://example.org/", "URL:DESCRIPTION": "Example", )"
                       R"("URL:CATEGORY": "Reference", "URL:RATING": 7, "URL:KEYWORD": "sample", )"
                       R"("URL:SITEINFO": "The example domain."})");
    // Rating order, then location; the blank location is absent from the location key only.
    auto order = [&](const char *key) {
        std::string s;
        for (const std::string &l : lines_of(vrx({"dump", "LINKARY.VRX", "--key", key}).out))
            s += l.substr(10, l.find(',') - 10) + " ";
        return s;
    };
    EXPECT_EQ(order("URL:K_RATING"), "5 4 2 3 ");
    EXPECT_EQ(order("URL:K_LOCATION"), "4 2 3 ");
    EXPECT_EQ(order("URL:K_CATEGORY"), "5 3 4 2 ");

    for (const char *f : {"LINKARY.VRX", "CATEGORIES.VRX"}) {
        Outcome r = vrx({"check", f});
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(vrx({"build", f}).rc, 0);
        EXPECT_EQ(vrx({"pack", f}).rc, 0);
        r = vrx({"check", f});
        EXPECT_EQ(r.rc, 0) << r.out;
    }

    // Both tables copied into one archive file, one renamed there.
    EXPECT_EQ(vrx({"copy", "LINKARY.VRX", "ARCHIVE.VRX\\!LINKS"}).rc, 0);
    EXPECT_EQ(vrx({"copy", "CATEGORIES.VRX", "ARCHIVE.VRX\\!CATEGORIES"}).rc, 0);
    EXPECT_EQ(vrx({"rename", "ARCHIVE.VRX\\!LINKS", "\\!LINKS2026"}).rc, 0);
    EXPECT_EQ(vrx({"tables", "ARCHIVE.VRX"}).out, "CATEGORIES\nLINKS2026\n");
    EXPECT_EQ(lines_of(vrx({"dump", "ARCHIVE.VRX\\!LINKS2026", "--key", "URL:K_LOCATION"}).out).size(), 3u);
    const Outcome r = vrx({"check", "ARCHIVE.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
}

TEST_F(ApplicationFiles, BackedUpAndRestored)
{
    write_file(path("linkary.schema.json"), vrx({"schema", "LINKARY.VRX"}).out);
    const std::string backup = vrx({"dump", "LINKARY.VRX"}).out;
    write_file(path("linkary.jsonl"), backup);
    std::filesystem::rename(path("LINKARY.VRX"), path("OLD.VRX"));

    Outcome r = vrx({"load", "LINKARY.VRX", "--schema", "linkary.schema.json"}, backup);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string restored;
    for (const std::string &l : lines_of(vrx({"dump", "LINKARY.VRX"}).out))
        restored += l + "\n";
    EXPECT_EQ(restored, backup);
    EXPECT_EQ(vrx({"check", "LINKARY.VRX"}).rc, 0);

    // The program opens the restored catalogue with its own declaration and finds by its keys.
    in_folder([] {
        using namespace linkary;
        nx::Table links(LINKARY);
        links.open(0x42);
        ASSERT_EQ(nx::Table::error(), 0);
        EXPECT_EQ(links.records(), 4u);
        put_string(LinkaryRecord, url::LOCATION, "FTP://FILES.EXAMPLE.NET/PUB/");
        links.get(url::K_LOCATION);
        ASSERT_EQ(nx::Table::error(), 0);
        EXPECT_EQ(get_string(LinkaryRecord, url::DESCRIPTION), "Files");
        EXPECT_EQ(std::string_view(siteinfo_buffer().data(), 16), "Mirrors\nand more");
        links.close();
    });
}

TEST_F(ApplicationFiles, SafeBesideARunningProgram)
{
    using namespace linkary;
    // The program holds the catalogue open as it does while it runs (read-write, deny none).
    std::filesystem::current_path(dir_);
    nx::Table links(LINKARY);
    links.open(0x42);
    ASSERT_EQ(nx::Table::error(), 0);

    EXPECT_EQ(vrx({"tables", "LINKARY.VRX"}).rc, 0);
    EXPECT_EQ(vrx({"schema", "LINKARY.VRX"}).rc, 0);
    Outcome r = vrx({"check", "LINKARY.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(lines_of(vrx({"dump", "LINKARY.VRX"}).out).size(), 4u);

    // What the program adds, vrx sees; what vrx loads, the program sees.
    put_string(LinkaryRecord, url::LOCATION, "gopher://old.example/");
    links.add();
    ASSERT_EQ(nx::Table::error(), 0);
    EXPECT_EQ(lines_of(vrx({"dump", "LINKARY.VRX"}).out).size(), 5u);
    write_file(path("linkary.schema.json"), vrx({"schema", "LINKARY.VRX"}).out);
    r = vrx({"load", "LINKARY.VRX", "--schema", "linkary.schema.json"}, "{\"URL:LOCATION\": \"https://new.example/\"}\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(links.records(), 6u);
    // The program's own rules hold for what vrx loads: a location differing only in case is a
    // duplicate, and nothing of that load arrives.
    r = vrx({"load", "LINKARY.VRX", "--schema", "linkary.schema.json"},
            "{\"URL:LOCATION\": \"https://other.example/\"}\n{\"URL:LOCATION\": \"HTTPS://NEW.EXAMPLE/\"}\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: stdin: line 2: error 40: Creates Duplicate Key URL:K_LOCATION; nothing loaded\n");
    EXPECT_EQ(links.records(), 6u);
    links.close();
    r = vrx({"check", "LINKARY.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
}

} // namespace
