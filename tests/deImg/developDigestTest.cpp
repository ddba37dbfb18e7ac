// The bytes the JE2 and JE1 engines develop, pinned as digests: full size
// in 8 and 16 bits, the reduced scales (each decimation body), a region and
// the thumbnail frame, of the pattern files of the engines' own tests. A
// change to the engine core that is meant to keep every develop as it was
// keeps every digest.
#include "deImg.h"
#include "hostStream.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using je2test::Bytes;

namespace {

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

struct Entries {
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
};
constexpr Entries kJe2{DEImg_CreateJE2RawObject, DEImg_DevelopJE2, DEImg_DisposeJE2RawObject};
constexpr Entries kJe1{DEImg_CreateJE1RawObject, DEImg_DevelopJE1, DEImg_DisposeJE1RawObject};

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
    for (const Case &c : cases) {
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(std::string(c.name) + (e == 0 ? " (JE2)" : " (JE1)"));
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
                    << std::hex << "0x" << digest << " rows " << std::dec << out.writes().size();
            }
            EXPECT_EQ(engines[e].dispose(object), 0);
        }
    }
}

} // namespace
