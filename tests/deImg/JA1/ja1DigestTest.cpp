// JA1 develops pinned by digest: a textured file developed with computed
// gains at full size in both depths, at a level, at a scale between levels,
// from an odd region, at quarter size and as a thumbnail. Any change in the
// planes, the white balance, the core or the output steps shows here as a
// changed digest. Every thread count writes the same bytes, with the same
// opens, writes, progress reports and closes, in the same order.
#include "JA1/ja1Develop.h"
#include "ja1DevelopSupport.h"
#include "ja1PlaneSupport.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"

#include <gtest/gtest.h>

namespace ja1_tests {
namespace ja1_digest_tests {
namespace {

using older_tests::expectDevelopsAsPinned;
using older_tests::region;

// 320 x 240, crop (8, 4) to (311, 235), a mask of 128s in columns 0 to 3;
// stripes, a ramp and a checker, so that every stage has detail to work on.
const Bytes &texturedFile() {
    static const Bytes f =
        ja1File(developableSpec(ja1Spec({34, 320, 240, 0, 0, 8, 4, 311, 235, 0, 0, 4, 239},
                                        simpleCodesRecord())),
                [](uint32_t x, uint32_t y) {
                    if (x < 4) return uint16_t(128);
                    const uint32_t ramp = 300 + 5 * x + 4 * y;
                    const uint32_t stripes = (x / 7 + y / 5) % 3 == 0 ? 600 : 0;
                    const uint32_t checker = ((x ^ y) & 1) * 150;
                    return uint16_t((ramp + stripes + checker) % 4096);
                });
    return f;
}

TEST(Ja1Digest, DevelopsAsPinned) {
    HostStream file(texturedFile());
    RawRecord *object = nullptr;
    ASSERT_EQ(CreateJA1RawObject(file.stream(), &object), 0);
    expectDevelopsAsPinned(
        {
            {"full size, 8-bit", 0, 4, region(4096), 0xa07858a4549e73d2ull},
            {"full size, 16-bit", 0, 7, region(4096), 0x26bc0f56cedd4886ull},
            {"level 2048", 32, 4, region(2048), 0x6306d13c65dad64aull},
            {"scale 3000, resized", 32, 4, region(3000), 0x7ca38844f4c06f57ull},
            {"odd region at full size", 32, 4, region(4096, 41, 140, 21, 70),
             0xc462ad334e8daf3dull},
            {"quarter", 256, 4, region(4096), 0x5aa7e77a40d8bd14ull},
            {"thumbnail", 512, 4, region(4096), 0x350f009501250e62ull},
        },
        [&](const older_tests::PinnedDevelop &c, HostStream &out) {
            out.recordTransfers();
            return DevelopJA1(object, c.mode, c.kind, nullptr, out.stream(), c.region);
        });
    EXPECT_EQ(DisposeJA1RawObject(object), 0);
}

} // namespace
} // namespace ja1_digest_tests
} // namespace ja1_tests
