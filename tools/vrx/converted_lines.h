// The input lines of a load, converted: each one's record and memo buffers, run-length coded one
// after the other (a JSON value a line would take several times the memory, and converting it
// again for every pass the time). Up to 64 MiB they stay in memory; beyond that they go
// to an unnamed temporary file and are read back in large blocks, so that a load of millions of
// records does not hold them all.
#pragma once

#include "declaration.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vrxtool {

class ConvertedLines {
public:
    static constexpr size_t kInMemory = size_t(64) << 20;
    // `in_memory`: the bytes kept in memory before the temporary file takes over.
    explicit ConvertedLines(size_t in_memory = kInMemory) : in_memory_(in_memory) {}

    size_t size() const { return lines_.size(); }
    size_t number(size_t i) const { return lines_[i].number; }

    // Keeps what the buffers of `from` hold now as input line `number`. False with the reason
    // when the temporary file cannot take it.
    bool keep(Declaration &from, size_t number, std::string &error);
    // Puts line i into the buffers of `into` (a declaration of the same definition). False with
    // the reason when the temporary file cannot be read.
    bool restore(size_t i, Declaration &into, std::string &error);

private:
    struct Line {
        uint64_t at;
        size_t number;
        uint32_t size;
        bool coded; // run-length coded, else as it was
    };
    struct CloseFile {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    bool spill(std::string &error);
    const uint8_t *fetch(const Line &l, std::string &error);

    size_t in_memory_;
    std::vector<Line> lines_;
    std::vector<uint8_t> store_;  // in memory: everything; spilled: what is not written yet
    uint64_t written_ = 0;        // bytes in the temporary file
    std::unique_ptr<std::FILE, CloseFile> file_;
    std::vector<uint8_t> window_; // spilled: a block read back
    uint64_t window_at_ = 0;
    std::vector<uint8_t> image_, coded_;
};

} // namespace vrxtool
