// The definition stream: primitives, chunking and the hard/soft comparison.
#include "definitions.h"

#include <gtest/gtest.h>

#include <functional>

namespace vrx {
namespace {

ChunkSource source_of(const std::vector<std::vector<uint8_t>> &chunks) {
    return [chunks](uint16_t c) -> std::optional<std::vector<uint8_t>> {
        if (c >= chunks.size())
            return std::nullopt;
        return chunks[c];
    };
}

std::vector<std::vector<uint8_t>> stored(const std::vector<uint8_t> &stream) {
    std::vector<std::vector<uint8_t>> out;
    for (auto c : definition_chunks(stream))
        out.emplace_back(c.begin(), c.end());
    return out;
}

TEST(DefinitionStream, Primitives) {
    DefinitionWriter w;
    w.word(0x1234);
    w.byte(7);
    w.string(std::string("ab"));
    w.string(std::string());
    w.string(std::nullopt);
    EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x34, 0x12, 7, 'a', 'b', 0, 0, 0, 0, 1}));

    DefinitionReader r(source_of(stored(w.bytes())));
    EXPECT_EQ(r.word(), 0x1234);
    EXPECT_EQ(r.byte(), 7);
    EXPECT_EQ(r.string(), DefText("ab"));
    EXPECT_EQ(r.string(), DefText(""));
    EXPECT_EQ(r.string(), DefText());
    EXPECT_EQ(r.word(), 0); // past the end: missing chunks read as zeros
}

TEST(DefinitionStream, Chunking) {
    struct Case {
        size_t length;
        std::vector<size_t> chunks;
    } cases[] = {
        {10, {10}}, {511, {511}}, {512, {512, 0}}, {513, {512, 1}}, {1024, {512, 512, 0}}, {1500, {512, 512, 476}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> s(c.length, 0xAB);
        std::vector<size_t> got;
        for (auto ch : definition_chunks(s))
            got.push_back(ch.size());
        EXPECT_EQ(got, c.chunks) << c.length;
    }
}

TEST(DefinitionStream, ReaderCrossesChunksAndAcceptsAMissingEmptyChunk) {
    std::vector<uint8_t> s;
    for (int i = 0; i < 512; ++i)
        s.push_back(uint8_t(i));
    auto chunks = stored(s);
    chunks.pop_back(); // the empty final chunk is missing
    DefinitionReader r(source_of(chunks));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(r.byte(), uint8_t(i));
    EXPECT_EQ(r.byte(), 0);
}

Definition sample() {
    Definition d;
    d.record_length = 20;
    d.fields = {
        {0x12, 0, std::string("T:NAME"), 1, 15, 0, 0, 15, std::string("@s15"), 0, 0},
        {0x0A, 15, std::string("T:RATING"), 1, 2, 0, 1, 0, std::nullopt, 2, 0},
        {0x06, 16, std::string("T:OVER"), 1, 4, 1, 2, 0, std::nullopt, 0, 0},
    };
    d.memos = {{std::nullopt, std::string("T:NOTES"), 500, 0}};
    d.keys = {{std::nullopt, std::string("T:K_NAME"), 0x06, {{0, 0}}},
              {std::nullopt, std::string("T:K_RATING"), 0x05, {{1, 1}, {0, 0}}}};
    return d;
}

TEST(DefinitionStream, WriteThenReadGivesTheSameDefinition) {
    const Definition d = sample();
    DefinitionReader r(source_of(stored(write_definition(d))));
    Definition back = read_definition(r);
    EXPECT_EQ(compare_definition(back, d), DefinitionMatch::Same);
    EXPECT_EQ(back.fields[0].picture, DefText("@s15"));
    EXPECT_EQ(back.fields[1].param1, 2);
    EXPECT_EQ(back.memos[0].name, DefText());
    EXPECT_EQ(back.keys[1].components[0].descending, 1);
}

TEST(DefinitionStream, StreamLayoutOfASmallDefinition) {
    Definition d;
    d.record_length = 4;
    d.fields = {{0x06, 0, std::string("X"), 1, 4, 0, 0, 0, std::nullopt, 0, 0}};
    const std::vector<uint8_t> want = {1, 0, 4, 0, 1, 0, 0, 0, 0, 0, // version, length, counts
                                       0x06, 0, 0, 'X', 0, 1, 0, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(write_definition(d), want);
}

TEST(DefinitionStream, HardAndSoftDifferences) {
    struct Case {
        const char *what;
        void (*change)(Definition &);
        DefinitionMatch want;
    } cases[] = {
        {"nothing", [](Definition &) {}, DefinitionMatch::Same},
        {"field label", [](Definition &d) { d.fields[0].label = "T:OTHER"; }, DefinitionMatch::Soft},
        {"picture", [](Definition &d) { d.fields[0].picture = "@s10"; }, DefinitionMatch::Soft},
        {"text length", [](Definition &d) { d.fields[0].text_length = 9; }, DefinitionMatch::Soft},
        {"decimal places", [](Definition &d) { d.fields[1].param2 = 1; }, DefinitionMatch::Soft},
        {"memo size", [](Definition &d) { d.memos[0].size = 1000; }, DefinitionMatch::Soft},
        {"memo flags", [](Definition &d) { d.memos[0].flags = 2; }, DefinitionMatch::Soft},
        {"key name absent vs empty", [](Definition &d) { d.keys[0].name = std::string(); }, DefinitionMatch::Soft},
        {"key label", [](Definition &d) { d.keys[1].label = "x"; }, DefinitionMatch::Soft},
        {"version", [](Definition &d) { d.version = 2; }, DefinitionMatch::Hard},
        {"record length", [](Definition &d) { d.record_length = 21; }, DefinitionMatch::Hard},
        {"field offset", [](Definition &d) { d.fields[1].offset = 14; }, DefinitionMatch::Hard},
        {"field size", [](Definition &d) { d.fields[0].size = 14; }, DefinitionMatch::Hard},
        {"field type", [](Definition &d) { d.fields[2].type = 0x07; }, DefinitionMatch::Hard},
        {"element count", [](Definition &d) { d.fields[2].elements = 2; }, DefinitionMatch::Hard},
        {"overlay flag", [](Definition &d) { d.fields[2].overlay = 0; }, DefinitionMatch::Hard},
        {"field count", [](Definition &d) { d.fields.pop_back(); }, DefinitionMatch::Hard},
        {"memo count", [](Definition &d) { d.memos.clear(); }, DefinitionMatch::Hard},
        {"key count", [](Definition &d) { d.keys.pop_back(); }, DefinitionMatch::Hard},
        {"key flags", [](Definition &d) { d.keys[0].flags = 0x04; }, DefinitionMatch::Hard},
        {"component field", [](Definition &d) { d.keys[1].components[1].field = 2; }, DefinitionMatch::Hard},
        {"component direction", [](Definition &d) { d.keys[1].components[0].descending = 0; }, DefinitionMatch::Hard},
        {"component count", [](Definition &d) { d.keys[1].components.pop_back(); }, DefinitionMatch::Hard},
        {"soft then hard", [](Definition &d) { d.fields[0].label = "Q"; d.keys[0].flags = 0; }, DefinitionMatch::Hard},
    };
    const Definition declared = sample();
    for (const Case &c : cases) {
        Definition s = sample();
        c.change(s);
        EXPECT_EQ(compare_definition(s, declared), c.want) << c.what;
    }
}

TEST(DefinitionStream, CompareStopsReadingAtTheFirstHardDifference) {
    Definition s = sample();
    s.record_length = 99;
    auto chunks = stored(write_definition(s));
    int fetched = 0;
    DefinitionReader r([&](uint16_t c) -> std::optional<std::vector<uint8_t>> {
        ++fetched;
        return c < chunks.size() ? std::optional(chunks[c]) : std::nullopt;
    });
    EXPECT_EQ(compare_definition(r, sample()), DefinitionMatch::Hard);
    EXPECT_EQ(fetched, 1);
}

TEST(DefinitionStream, MissingStreamIsAHardDifference) {
    DefinitionReader r(source_of({}));
    EXPECT_EQ(compare_definition(r, sample()), DefinitionMatch::Hard);
}

// Every count is kept somewhere narrower than a size_t: the last count that fits is accepted,
// the first that does not is refused before anything is written.
TEST(DefinitionStream, CountsThatDoNotFitWhereTheyAreKeptAreRefused) {
    struct Bound {
        const char *what;
        size_t last;
        std::function<void(Definition &, size_t)> make;
    };
    const Bound bounds[] = {
        {"fields", 65535, [](Definition &d, size_t n) { d.fields.resize(n); }},
        {"memos", 255, [](Definition &d, size_t n) { d.memos.resize(n); }},
        {"keys", 240, [](Definition &d, size_t n) { d.keys.resize(n); }},
        {"components of a key", 255,
         [](Definition &d, size_t n) { d.keys.assign(1, DefKey{{}, {}, 0, std::vector<DefComponent>(n)}); }},
    };
    for (const Bound &b : bounds) {
        for (size_t n : {b.last, b.last + 1, size_t{256} + b.last}) {
            Definition d;
            b.make(d, n);
            EXPECT_EQ(check_definition_counts(d), n <= b.last ? 0 : 47) << n << " " << b.what;
        }
    }
}

} // namespace
} // namespace vrx
