// JC2 develops pinned by digest: a textured file developed at full size in
// both depths, at a level, at a scale between levels, from an odd region,
// at quarter size and as a thumbnail. Any change in the planes, the white
// balance, a stage or the output steps shows here as a changed digest.
// Each develop runs on one thread and in bands on 2, 3 and 8, with the same
// bytes and the same calls on the host's stream (opens, writes, row
// reports, closes) in the same order.
#include "JC2/jc2Develop.h"
#include "jc2DevelopSupport.h"
#include "jc2TestSupport.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"

#include <gtest/gtest.h>

namespace jc2_tests {
namespace jc2_digest_tests {
namespace {

using namespace jc2_files;
using older_tests::expectDevelopsAsPinned;
using older_tests::region;

TEST(Jc2Digest, DevelopsAsPinned) {
    // Stripes, a ramp and a checker, so that every stage has detail to work
    // on.
    const OlderTrwSpec spec = jc2DevelopSpec();
    HostStream file(jc2File(spec, samplesOf(spec, [](uint32_t x, uint32_t y) {
                                const uint32_t ramp = 700 + 9 * x + 6 * y;
                                const uint32_t stripes = (x / 5 + y / 3) % 3 == 0 ? 700 : 0;
                                const uint32_t checker = ((x ^ y) & 1) * 160;
                                return uint16_t((ramp + stripes + checker) % 4096);
                            })));
    RawRecord *object = nullptr;
    ASSERT_EQ(CreateJC2RawObject(file.stream(), &object), 0);
    expectDevelopsAsPinned(
        {
            {"full size, 8-bit", 0, 4, region(4096), 0xe16634233585adaeull},
            {"full size, 16-bit", 0, 7, region(4096), 0x333346b5cd81882aull},
            {"level 2048", 32, 4, region(2048), 0xe972828effd41aa2ull},
            {"scale 3000, resized", 32, 4, region(3000), 0xdfa0ca9fea3f7b46ull},
            {"odd region at full size", 32, 4, region(4096, 11, 42, 7, 26), 0x1fb3f7eac2d7f7c1ull},
            {"quarter", 256, 4, region(4096), 0x2d4c5dac3244c084ull},
            {"thumbnail", 512, 4, region(4096), 0x35962b018ca51a1aull},
        },
        [&](const older_tests::PinnedDevelop &c, HostStream &out) {
            out.setProgressMode(3);
            out.recordCalls();
            return DevelopJC2(object, c.mode, c.kind, nullptr, out.stream(), c.region, nullptr, 0)
                .number();
        });
    EXPECT_EQ(DisposeJC2RawObject(object), 0);
}

} // namespace
} // namespace jc2_digest_tests
} // namespace jc2_tests
