// JC1 develops pinned by digest: a textured file developed at full size in
// both depths, at a scale between levels, at a level and as a thumbnail.
// The digests were taken from the engine as it stood before its code was
// shared with the other older engines; any change in a stage, the flow or
// the plane rules shows here as a changed digest. Each develop runs on one
// thread and in bands on 2, 3 and 8, with the same bytes and the same calls
// on the host's stream (opens, writes, row reports, closes) in the same
// order.
#include "deImg.h"
#include "hostStream.h"
#include "jc1Files.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"

#include <gtest/gtest.h>

namespace {

using older_tests::expectDevelopsAsPinned;
using older_tests::region;
using testing_support::HostStream;
using namespace jc1_files;

// Stripes, a ramp and a checker, so every stage has detail to work on.
Jc1File texturedFile() {
    Jc1File f;
    f.sample = [](uint32_t x, uint32_t y) {
        const uint32_t ramp = 800 + 6 * x + 3 * y;
        const uint32_t stripes = (x / 7 + y / 5) % 3 == 0 ? 900 : 0;
        const uint32_t checker = ((x ^ y) & 1) * 180;
        return uint16_t((ramp + stripes + checker) % 4096);
    };
    f.wbMode = 2;
    f.presets[2] = {1100, 832, 840, 700};
    return f;
}

TEST(Jc1Digest, DevelopsAsPinned) {
    DEImgRawObject *object = nullptr;
    HostStream file(jc1File(texturedFile()));
    ASSERT_EQ(DEImg_CreateJC1RawObject(file.stream(), &object), 0);
    expectDevelopsAsPinned(
        {
            {"full size, 8-bit", 0, 4, region(4096), 0x787eca644073f8aeull},
            {"full size, 16-bit", 0, 7, region(4096), 0x95bf6b56a4a73a97ull},
            {"scale 3000, resized", 32, 4, region(3000), 0xef6a5404f82083b4ull},
            {"level 2048", 32, 4, region(2048), 0xe377e098ca5ef240ull},
            {"quarter", 256, 4, region(4096), 0xbb8ac185baf90310ull},
            {"thumbnail", 512, 4, region(4096), 0xffeff0daeaaddc66ull},
        },
        [&](const older_tests::PinnedDevelop &c, HostStream &out) {
            out.setProgressMode(3);
            out.recordCalls();
            EngineDevParamsJC1 p{};
            p.valid = 1;
            p.wbMode = -10;
            p.exposure = 3;
            return DEImg_DevelopJC1(object, c.mode, 0, c.kind, &p, out.stream(), c.region, nullptr,
                                    0);
        });
    EXPECT_EQ(DEImg_DisposeJC1RawObject(object), 0);
}

} // namespace
