// The converted lines of a load, kept in memory and, past the bound, in the temporary file: every
// line comes back as it was kept, read in order (as the passes read them) and out of order (as
// the duplicate check reads earlier lines), lines that straddle the file's read blocks too.
#include "converted_lines.h"
#include "json.h"
#include "schema_json.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr const char *kSchema = R"({"table": "NAMES", "fields": [
    {"label": "N:NAME", "type": "string", "offset": 0, "length": 40}],
  "memos": [{"label": "N:NOTE", "size": 700}]})";

TEST(ConvertedLines, EveryLineComesBackFromMemoryAndFromTheTemporaryFile)
{
    std::string why;
    const auto json = vrxtool::parse_json(kSchema, why);
    ASSERT_TRUE(json) << why;
    const auto schema = vrxtool::schema_from_json(*json, why);
    ASSERT_TRUE(schema) << why;
    vrxtool::Declaration decl(schema->definition, "LINES.VRX", "", false);
    std::mt19937 rng(5);
    // Some lines compress (blank memos), most do not (random letters): 6,000 lines of a few
    // hundred bytes make some MiB, several of the file's read blocks.
    std::vector<std::vector<uint8_t>> images;
    for (const size_t bound : {size_t(1) << 30, size_t(4096)}) {
        SCOPED_TRACE("kept in memory up to " + std::to_string(bound) + " bytes");
        vrxtool::ConvertedLines lines(bound);
        images.clear();
        for (size_t i = 0; i < 6000; ++i) {
            decl.clear();
            const std::string name = "line " + std::to_string(i);
            std::copy(name.begin(), name.end(), decl.record().begin());
            const auto memo = decl.memo(0);
            for (size_t k = 0, n = i % 5 == 0 ? 0 : rng() % memo.size(); k < n; ++k)
                memo[k] = uint8_t('a' + rng() % 26);
            std::vector<uint8_t> image(decl.record().begin(), decl.record().end());
            image.insert(image.end(), memo.begin(), memo.end());
            images.push_back(std::move(image));
            ASSERT_TRUE(lines.keep(decl, i + 1, why)) << why;
        }
        auto expect_line = [&](size_t i) {
            decl.clear();
            ASSERT_TRUE(lines.restore(i, decl, why)) << why;
            std::vector<uint8_t> image(decl.record().begin(), decl.record().end());
            image.insert(image.end(), decl.memo(0).begin(), decl.memo(0).end());
            EXPECT_EQ(image, images[i]) << "line " << i;
            EXPECT_EQ(lines.number(i), i + 1);
        };
        ASSERT_EQ(lines.size(), images.size());
        for (size_t i = 0; i < lines.size(); ++i)
            expect_line(i);
        for (int k = 0; k < 200; ++k)
            expect_line(rng() % lines.size());
    }
}

} // namespace
