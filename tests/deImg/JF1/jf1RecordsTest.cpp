// The JF1 engine's develop-information record and its holder of camera
// records: property records filed at this engine's offsets (the camera
// records in their larger slots, none for the file's own develop
// parameters), payloads longer and shorter than their slots; and the read
// of a JF1 raw file at creation by a holder made from this engine's
// profile, which keeps the ISO speed, takes the black levels from this
// engine's place in the camera record and unpacks the packed colour data by
// this engine's layout.
#include "JF1/jf1Records.h"

#include "JF1/jf1Profile.h"
#include "core/camParamHolder.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes record(uint16_t id, const Bytes &payload) {
    Bytes b(6 + payload.size());
    const uint32_t length = uint32_t(payload.size());
    std::memcpy(b.data(), &id, 2);
    std::memcpy(b.data() + 2, &length, 4);
    std::copy(payload.begin(), payload.end(), b.begin() + 6);
    return b;
}

Bytes counting(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i + i / 253);
    return b;
}

uint32_t u32At(const jf1::DevInfoRecord &r, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, r.bytes + at, 4);
    return v;
}

TEST(Jf1DevInfoRecord, RecordsAreFiledAtThisEnginesOffsets) {
    auto r = std::make_unique<jf1::DevInfoRecord>();
    kvlStream *sink = core::makeDevInfoSink(r.get());
    ASSERT_NE(sink, nullptr);
    const Bytes camera = counting(1592 + 40, 3); // longer than its slot
    const Bytes packed = counting(100, 5);       // far shorter than its slot
    const Bytes iso = {0x90, 0x01};
    const Bytes colorSpace = {2, 0};
    const Bytes params = counting(400, 9); // the file's develop parameters
    const struct {
        Bytes bytes;
        uint32_t countAfter;
    } writes[] = {
        {record(67, camera), 1}, {record(68, packed), 2},     {record(71, params), 2},
        {record(12, iso), 3},    {record(57, colorSpace), 4},
    };
    for (const auto &w : writes) {
        uint32_t length = uint32_t(w.bytes.size());
        int32_t err = 0x55;
        sink->Write(sink->context, w.bytes.data(), &length, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(u32At(*r, 26784), w.countAfter);
    }
    EXPECT_EQ(core::disposeDevInfoSink(sink), 0);

    // Each record stands whole, head included, at its offset, cut to its slot.
    EXPECT_EQ(Bytes(r->bytes + 2952 + 6, r->bytes + 2952 + 6 + 1592),
              Bytes(camera.begin(), camera.begin() + 1592));
    EXPECT_EQ(u32At(*r, 2952 + 2), 1632u); // the length the record claimed
    EXPECT_EQ(Bytes(r->bytes + 4550 + 6, r->bytes + 4550 + 106), packed);
    EXPECT_EQ(r->payload(68).size(), 22220u);
    EXPECT_EQ(r->payload(68).u8(100), 0); // the rest of the slot as it was
    EXPECT_EQ(r->payload(12).u16(0), 400);
    EXPECT_EQ(r->payload(57).u16(0), 2);
    EXPECT_EQ(r->bytes[26776], 57);
    // Record 71 has no slot: no byte of the record holds its payload.
    EXPECT_FALSE(r->payload(71).present());
    EXPECT_EQ(std::search_n(r->bytes, r->bytes + jf1::kDevInfoRecordSize, 16, 0xEE),
              r->bytes + jf1::kDevInfoRecordSize);
    // The slots of the JE engines' ids before the camera records are theirs.
    EXPECT_EQ(jf1::kDevInfoLayout.slot(70)->offset, core::kDevInfoLayout.slot(70)->offset);
    EXPECT_EQ(jf1::kDevInfoLayout.slot(21)->size, 8);
}

struct Holder {
    core::RawInfoBlock info;
    std::unique_ptr<core::CCamParamHolder> holder = core::CCamParamHolder::Create(
        &info, *jf1::kProfile.recordSizes, jf1::kProfile.camParamLayout);
};

TEST(Jf1RawInfo, TheReadKeepsTheCameraRecordsIsoSpeedAndBlackLevels) {
    const fixtures::RawFileOptions options = fixtures::jf1DevelopOptions(fixtures::model::kJF1[0]);
    testing_support::HostStream file(fixtures::rawTr2File(options));
    Holder h;
    ASSERT_TRUE(h.holder);
    ASSERT_TRUE(h.holder->ReadRawInfo(file.stream()).ok());

    EXPECT_EQ(h.info.isoSpeed, 100);
    EXPECT_EQ(h.info.blackLevels[0], 510);
    EXPECT_EQ(h.info.blackLevels[3], 513);
    const Bytes &camera = options.recordBytes.at(67);
    const Bytes &packed = options.recordBytes.at(68);
    EXPECT_EQ(Bytes(h.info.cameraRecord, h.info.cameraRecord + 1592), camera);
    EXPECT_EQ(Bytes(h.info.packedColorData, h.info.packedColorData + 22220), packed);
    // Unpacked by this engine's layout: the interpolation kernel code of the
    // fixture (4582.0-9) and the V-APC mode of selector B 1 (20714.0-2).
    EXPECT_EQ(h.holder->unpacked()[35], 24);
    EXPECT_EQ(h.holder->unpacked()[13435], 6);
    const uint16_t *tone = h.holder->GetInverseToneTable();
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone[255], 16 * 255);
}

TEST(Jf1RawInfo, AFileWithoutCameraRecordsUnpacksToTheConstants) {
    fixtures::RawFileOptions options = fixtures::jf1DevelopOptions(fixtures::model::kJF1[1]);
    options.recordBytes.erase(67);
    options.recordBytes.erase(68);
    options.isoSpeed.reset();
    testing_support::HostStream file(fixtures::rawTr2File(options));
    Holder h;
    ASSERT_TRUE(h.holder->ReadRawInfo(file.stream()).ok());
    EXPECT_EQ(h.info.isoSpeed, 0);
    EXPECT_EQ(h.info.blackLevels[0], 0);
    const int16_t *u = h.holder->unpacked();
    EXPECT_EQ(u[130], 2);
    EXPECT_EQ(u[12116], 512);
    EXPECT_EQ(u[35], 0);
    EXPECT_EQ(u[13435], 0);
}

} // namespace
