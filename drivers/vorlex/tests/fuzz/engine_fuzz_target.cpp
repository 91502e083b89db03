// Fuzz target: page decoding, run-length expansion, and whole files read through the engine and
// the checker. The first input byte chooses: even, the rest is one page slot; odd, the rest is a
// file. Only reading paths run: damaged input must end in DamagedFile or a report, never in a
// crash, a stop or a loop.
#include "engine.h"
#include "page_image.h"
#include "run_length.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void fuzz_page(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> slot(data, data + size);
    const size_t rounded = std::min<size_t>((size + 255) / 256 * 256, vrx::kLargestSlot);
    slot.resize(std::max<size_t>(rounded, 256), vrx::kSlack);
    vrx::DecodedPage decoded;
    const uint64_t home = slot.size() >= 4 ? (uint64_t{slot[0]} | uint64_t{slot[1]} << 8 | uint64_t{slot[2]} << 16 | uint64_t{slot[3]} << 24) : 0;
    (void)vrx::decode_image(slot, home, decoded);
    std::vector<uint8_t> out;
    (void)vrx::expand(std::span<const uint8_t>(data, size), size * 4, out);
}

void fuzz_file(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/vrx-fuzz-" + std::to_string(getpid()) + ".VRX";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    vrx::FileUse f;
    if (f.open(path, {}, vrx::kAccessRead | vrx::kShareDenyNone) == 0) {
        try {
            // Lookups first, while the pages are read for them only (scanned, not decoded).
            for (size_t i = 0; i + 8 <= size && i < 64; i += 8)
                (void)f->find(std::span<const uint8_t>(data + i, 1 + data[i] % 8));
        } catch (const vrx::DamagedFile &) {
        }
        f->end_operation();
        try {
            std::vector<uint8_t> at;
            int steps = 0;
            for (const vrx::Item *x = f->next(at); x && steps < 100000; x = f->next(at), ++steps)
                at.assign(x->key().begin(), x->key().end());
            (void)f->find(at);
            (void)f->previous(at);
        } catch (const vrx::DamagedFile &) {
        }
        f->end_operation();
        (void)vrx::check_file(*f.get());
        f->end_operation();
    }
    f.reset();
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        fuzz_page(data + 1, size - 1);
    else
        fuzz_file(data + 1, size - 1);
    return 0;
}
