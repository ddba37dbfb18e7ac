// The bytes the JE2 and JE1 engines develop, pinned as digests: full size
// in 8 and 16 bits, the reduced scales (each decimation body), a region and
// the thumbnail frame, of the pattern files of the engines' own tests; and
// those of the JF1, JD2 and JD1 engines at full size in 8 and 16 bits, at
// 1/8 and as the thumbnail frame, of pattern files of their generations. A
// change to the engine core that is meant to keep every develop as it was
// keeps every digest, on one thread and in row bands alike, at every lane
// set the processor runs.
#include "coreEngineFiles.h"
#include "deImg.h"
#include "developThreads.h"
#include "hostStream.h"
#include "je2TestSupport.h"
#include "laneSets.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace develop_digest_tests {
using je2test::Bytes;
using namespace core_engine_files;

namespace {

// The thread counts every digest holds at: one thread, and bands of two,
// three and eight workers.
constexpr const char *kThreadCounts[] = {"1", "2", "3", "8"};

// FNV-1a over the row count and every row's length and bytes.
uint64_t digestOf(const std::vector<Bytes> &rows) {
    uint64_t h = 0xCBF29CE484222325u;
    const auto mix = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3u;
        }
    };
    mix(rows.size(), 8);
    for (const Bytes &row : rows) {
        mix(row.size(), 8);
        for (uint8_t b : row) mix(b, 1);
    }
    return h;
}

struct Case {
    const char *name;
    int32_t mode;
    EngineRegion region;
    int32_t kind;
    int32_t wbMode;
    uint64_t je2, je1;
};

TEST(DevelopDigest, JeEnginesDevelopThePinnedBytes) {
    const Bytes files[2] = {je2test::je2PatternFile(), je2test::je1PatternFile()};
    const auto whole = [](int32_t scale) { return je2test::region(0, 0, 0, 0, scale); };
    const Case cases[] = {
        {"full size", 0, whole(4096), 4, 0, 0x83d2ba93eeeb7c0du, 0xd9c56ce77d4ec3b4u},
        {"full size, preset white balance", 0, whole(4096), 4, 3, 0x83d2ba93eeeb7c0du,
         0xf98d639c788ac815u},
        {"full size, 16-bit", 0, whole(4096), 7, 0, 0xa33f4cbc41b9f118u, 0xef0332009714ed47u},
        {"region, margin crop", 2, je2test::region(10, 29, 5, 8), 4, 0, 0x6c63c8f14c1e1d41u,
         0xc68a5e08a12942aeu},
        {"half", 0, whole(2048), 4, 0, 0xaf99708960d2ac53u, 0x5ef33bad9e553d27u},
        {"quarter", 0, whole(1024), 4, 0, 0xeacb3daa135bdc9au, 0x6fa45d43d1da74bfu},
        {"scale 3000", 0, whole(3000), 4, 0, 0x5eff6a83f1598425u, 0xbbbdc9cdeeecf118u},
        {"eighth", 0, whole(512), 4, 0, 0x1323f2fcf5a20b52u, 0x3366dc5f502b9548u},
        {"thumbnail", 1, whole(4096), 4, 0, 0xf1761c28ba2292c2u, 0xa9c68244ecf1730du},
    };
    const Entries engines[2] = {kJe2, kJe1};
    testing_support::atEveryDevelopLaneSet([&] {
        for (const char *threads : kThreadCounts) {
            const testing_support::DevelopThreads setting(threads);
            for (const Case &c : cases) {
                for (int e = 0; e < 2; ++e) {
                    SCOPED_TRACE(std::string(c.name) + (e == 0 ? " (JE2)" : " (JE1)") +
                                 ", threads " + threads);
                    testing_support::HostStream file(files[e]);
                    DEImgRawObject *object = nullptr;
                    ASSERT_EQ(engines[e].create(file.stream(), &object), 0);
                    // The eighth twice: the second develop from the kept planes.
                    for (int pass = 0; pass < (c.region.scale == 512 ? 2 : 1); ++pass) {
                        je2test::Output out;
                        auto params = je2test::params();
                        params->block.wbMode = c.wbMode;
                        ASSERT_EQ(engines[e].develop(object, c.mode, c.region, c.kind, params.get(),
                                                     out.stream()),
                                  0);
                        const uint64_t digest = digestOf(out.writes());
                        EXPECT_EQ(digest, e == 0 ? c.je2 : c.je1)
                            << std::hex << "0x" << digest << " rows " << std::dec
                            << out.writes().size();
                    }
                    EXPECT_EQ(engines[e].dispose(object), 0);
                }
            }
        }
    });
}

struct NewerCase {
    const char *name;
    int32_t mode;
    int32_t scale;
    int32_t kind;
    uint64_t jf1, jd2, jd1;
};

TEST(DevelopDigest, JfAndJdEnginesDevelopThePinnedBytes) {
    const Bytes files[3] = {jf1PatternFile(), jd2PatternFile(), jd1PatternFile()};
    const Entries engines[3] = {kJf1, kJd2, kJd1};
    const char *names[3] = {" (JF1)", " (JD2)", " (JD1)"};
    const NewerCase cases[] = {
        {"full size", 0, 4096, 4, 0xdd4ea6cb6511be7du, 0x08230c3e89e97a38u, 0x5584e86f9e7b7e09u},
        {"full size, 16-bit", 0, 4096, 7, 0xf86848cbc5ce13d5u, 0x2f2bf94881e8370bu,
         0x7152c3ab531b4176u},
        {"eighth", 0, 512, 4, 0xd271c06eac6bea9du, 0xb628918070010c4cu, 0x33f481f8d78b5d7fu},
        {"thumbnail", 1, 4096, 4, 0xb61d492d45867e68u, 0x5e2f01c95500e60cu, 0x653a1eba2bec0188u},
    };
    testing_support::atEveryDevelopLaneSet([&] {
        for (const char *threads : kThreadCounts) {
            const testing_support::DevelopThreads setting(threads);
            for (const NewerCase &c : cases) {
                for (int e = 0; e < 3; ++e) {
                    SCOPED_TRACE(std::string(c.name) + names[e] + ", threads " + threads);
                    testing_support::HostStream file(files[e]);
                    DEImgRawObject *object = nullptr;
                    ASSERT_EQ(engines[e].create(file.stream(), &object), 0);
                    // The eighth twice: the second develop from the kept planes.
                    for (int pass = 0; pass < (c.scale == 512 ? 2 : 1); ++pass) {
                        je2test::Output out;
                        auto params = newerParams();
                        ASSERT_EQ(engines[e].develop(object, c.mode,
                                                     je2test::region(0, 0, 0, 0, c.scale), c.kind,
                                                     params.get(), out.stream()),
                                  0);
                        const uint64_t digest = digestOf(out.writes());
                        const uint64_t pinned[3] = {c.jf1, c.jd2, c.jd1};
                        EXPECT_EQ(digest, pinned[e]) << std::hex << "0x" << digest << " rows "
                                                     << std::dec << out.writes().size();
                    }
                    EXPECT_EQ(engines[e].dispose(object), 0);
                }
            }
        }
    });
}

} // namespace
} // namespace develop_digest_tests
