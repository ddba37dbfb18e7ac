// JB1 develops pinned by digest: the first model's textured file developed
// at full size in both depths, at the reduced levels, at a scale between
// levels, from an odd region, and the thumbnail from its stream. Any change
// in the planes, the line pass, its stages or the output steps shows here
// as a changed digest.
#include "deImg.h"
#include "jb1SensorFiles.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace jb1_tests {
namespace jb1_digest_tests {
namespace {

using older_tests::PinnedDevelop;
using older_tests::region;
using testing_support::HostStream;

// Develops each case on one raw object and compares its digest, on each of
// the thread counts; every count logs the opens, writes, progress reports
// and closes of the first.
void expectPinned(const std::vector<PinnedDevelop> &cases,
                  std::initializer_list<const char *> threadCounts = {"1"}) {
    // The thumbnail's stream: 168 x 112 pixels of R, G, B samples.
    std::vector<uint16_t> samples(168 * 112 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(200 + (i * 7) % 3001);
    fixtures::Bytes thumbnailBytes(samples.size() * 2);
    std::memcpy(thumbnailBytes.data(), samples.data(), thumbnailBytes.size());

    HostStream file(e01File().bytes), thumbnail(thumbnailBytes);
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(DEImg_CreateJB1RawObject(file.stream(), &object), 0);
    older_tests::expectDevelopsAsPinned(
        cases,
        [&](const PinnedDevelop &c, HostStream &out) {
            out.recordTransfers();
            return DEImg_DevelopJB1(object, c.mode == 512 ? thumbnail.stream() : nullptr, c.mode,
                                    c.kind, nullptr, out.stream(), c.region, nullptr, 0);
        },
        threadCounts);
    EXPECT_EQ(DEImg_DisposeJB1RawObject(object), 0);
}

// The full-size images one a test: each takes a while under the
// sanitizers.
TEST(Jb1Digest, FullSizeEightBitAsPinned) {
    expectPinned({{"full size, 8-bit", 0, 4, region(4096), 0x59a3b790e1d6232cull}});
}

TEST(Jb1Digest, FullSizeSixteenBitAsPinned) {
    expectPinned({{"full size, 16-bit", 0, 7, region(4096), 0x6758161f989f8726ull}});
}

TEST(Jb1Digest, RegionsLevelsAndThumbnailAsPinned) {
    expectPinned({
        {"odd region at full size", 0, 4, region(4096, 301, 520, 47, 146), 0xc8dba6901c1ff46dull},
        {"level 2048", 32, 4, region(2048), 0x883957b2e76d55fcull},
        {"scale 1500, resized", 32, 4, region(1500), 0x484186f4fc7722a1ull},
        {"level 512", 32, 4, region(512), 0x8b55253158f5ab8dull},
        {"thumbnail", 512, 4, region(4096), 0x3a3207b36d68fb98ull},
    });
}

TEST(Jb1Digest, BandsOnEveryThreadCountAsPinned) {
    // Regions, reduced levels, 16-bit rows and the thumbnail, each split
    // into several bands: the one-thread bytes and host calls.
    expectPinned(
        {
            {"odd region at full size", 0, 4, region(4096, 301, 520, 47, 146),
             0xc8dba6901c1ff46dull},
            {"16-bit region at full size", 0, 7, region(4096, 301, 520, 47, 146), 0},
            {"level 2048", 32, 4, region(2048), 0x883957b2e76d55fcull},
            {"level 512", 32, 4, region(512), 0x8b55253158f5ab8dull},
            {"scale 1500, resized", 32, 4, region(1500), 0x484186f4fc7722a1ull},
            {"thumbnail", 512, 4, region(4096), 0x3a3207b36d68fb98ull},
        },
        {"1", "2", "3", "8"});
}

} // namespace
} // namespace jb1_digest_tests
} // namespace jb1_tests
