// The JD1 reading of maker-note tag 4: its first 42 values, entries beyond
// what the file holds reading as 0, and nothing kept from 42 on; the tags
// are written by the fixtures' TR2 writer.
#include "JD1/jd1ShotValues.h"

#include "hostStream.h"
#include "rawObjectFixtures.h"
#include "support/kvlStreamCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

using namespace kv::img;

namespace {

std::unique_ptr<core::RawInfoBlock> readFrom(const std::map<uint16_t, uint16_t> &settings) {
    fixtures::RawFileOptions options;
    options.shotSettings = settings;
    testing_support::HostStream file(fixtures::rawTr2File(options));
    auto info = std::make_unique<core::RawInfoBlock>();
    std::fill(std::begin(info->shot), std::end(info->shot), uint16_t{0xEEEE});
    int32_t err = 0;
    kvlStreamOpen(file.stream(), 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(jd1::readShotValues(file.stream(), *info).ok());
    kvlStreamClose(file.stream(), &err);
    return info;
}

TEST(Jd1ShotValues, TheFirst42ValuesAndZerosForWhatTheFileLacks) {
    // A tag of 34 values: entries 34 to 41 are not in the file.
    const auto shortTag = readFrom({{2, 0xFFFD}, {5, 443}, {33, 7}});
    EXPECT_EQ(shortTag->shot[2], 0xFFFD);
    EXPECT_EQ(shortTag->shot[5], 443);
    EXPECT_EQ(shortTag->shot[33], 7);
    for (size_t k = 34; k < core::kShotValues; ++k) EXPECT_EQ(shortTag->shot[k], 0) << k;
    // A tag of 60 values: only the first 42 are read.
    const auto longTag = readFrom({{2, 12}, {41, 5}, {42, 6}, {59, 9}});
    EXPECT_EQ(longTag->shot[2], 12);
    EXPECT_EQ(longTag->shot[41], 5);
    for (size_t k = 42; k < core::kShotValues; ++k) EXPECT_EQ(longTag->shot[k], 0) << k;
}

TEST(Jd1ShotValues, AFileThatIsNoRawFileReadsAsZeros) {
    testing_support::HostStream file(std::vector<uint8_t>(64, 0x42));
    auto info = std::make_unique<core::RawInfoBlock>();
    std::fill(std::begin(info->shot), std::end(info->shot), uint16_t{0xEEEE});
    int32_t err = 0;
    kvlStreamOpen(file.stream(), 1, &err);
    EXPECT_TRUE(jd1::readShotValues(file.stream(), *info).ok());
    kvlStreamClose(file.stream(), &err);
    for (uint16_t v : info->shot) EXPECT_EQ(v, 0);
}

} // namespace
