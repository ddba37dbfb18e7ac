// Engines whose records have sizes of their own: the object's holder is made
// for the sizes the engine's stages give, the raw information is read through
// the stages into the engine's develop-information record, and the develop
// record's used bytes reach the develop whole, the margin-crop path
// included.
#include "core/developRequest.h"
#include "hostStream.h"
#include "nodeHarness.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace record_sizes_tests {

using namespace kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

// Two invented engines: one with records smaller than JE's and a 206-byte
// develop record, one with larger records that works on the whole develop
// record. Both place the black levels at u16 elements 166 to 169 of the
// camera record, which only the larger one holds.
constexpr uint32_t kBlackLevelsAt = 2 * 166;
constexpr DevInfoSlot kSmallSlots[] = {{66, 0, 40}, {67, 40, 106}, {68, 146, 606}};
constexpr DevInfoLayout kSmallLayout = devInfoLayout<kSmallSlots, 756, 752>();
constexpr EngineRecordSizes kSmall{kSmallLayout, 64, 100, 600, 206, kBlackLevelsAt};

constexpr DevInfoSlot kLargeSlots[] = {{66, 0, 40}, {67, 40, 1606}, {68, 1646, 6006}};
constexpr DevInfoLayout kLargeLayout = devInfoLayout<kLargeSlots, 7656, 7652>();
constexpr EngineRecordSizes kLarge{kLargeLayout,  9000, 1600, 6000, sizeof(EngineDevParams),
                                   kBlackLevelsAt};
static_assert(recordSizesFit(kSmall) && recordSizesFit(kLarge), "both engines' sizes fit");

constexpr uint32_t kBlockSize = sizeof(EngineDevParamBlock);

// Both engines' layout of the packed colour data: its first word.
constexpr PackedFieldSpec kFirstWord[] = {field::U(0, 0, 0, 15)};

Bytes counting(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i + i / 251);
    return b;
}

// Stages of an engine of the given sizes: each develop phase only answers 0;
// the pipeline run keeps what the develop records held.
class SizedStages final : public nodeHarness::IdleStages {
public:
    explicit SizedStages(const EngineRecordSizes &sizes) : sizes_(sizes) {}

    const EngineRecordSizes *RecordSizes() const override { return &sizes_; }
    PackedLayout CamParamLayout() const override { return kFirstWord; }
    Status ReadRawInfo(CEngineRawObject &object, kvlStream *file) override {
        ++reads;
        return DevelopStages::ReadRawInfo(object, file);
    }
    Status CalcWhiteBalance(CEngineRawObject &, DevelopContext &, EngineDevParamBlock &block,
                            kvlStream *, const PlaneGeometry &, const CfaColorMap &) override {
        const auto *w = reinterpret_cast<const uint8_t *>(&block);
        working.assign(w, w + kBlockSize);
        return {};
    }
    Status BuildPipeline(CEngineRawObject &, DevelopContext &develop,
                         const PipelineRequest &) override {
        const auto *r = reinterpret_cast<const uint8_t *>(develop.resolvedBlock);
        resolved.assign(r, r + kBlockSize);
        const EngineRegion region = *develop.region; // the record is packed
        developedColumns = {int32_t{region.left}, int32_t{region.right}};
        return {};
    }

    int reads = 0;
    Bytes working, resolved;
    std::pair<int32_t, int32_t> developedColumns;

private:
    EngineRecordSizes sizes_;
};

struct SizesCase {
    const char *name;
    const EngineRecordSizes &sizes;
};

void PrintTo(const SizesCase &c, std::ostream *os) { *os << c.name; }

class RecordSizes : public ::testing::TestWithParam<SizesCase> {};

TEST_P(RecordSizes, HolderAndDevelopRecordFollowTheEngine) {
    const EngineRecordSizes &sizes = GetParam().sizes;
    const Bytes camera = counting(1600, 3);
    const Bytes packed = counting(6000, 5);
    fixtures::RawFileOptions options = fixtures::jeDevelopOptions(fixtures::model::kJE2);
    options.recordBytes[67] = camera;
    options.recordBytes[68] = packed;
    testing_support::HostStream file(fixtures::rawTr2File(options));
    SizedStages stages(sizes);

    DEImgRawObject *handle = nullptr;
    ASSERT_EQ(createRawObject(file.stream(), &handle, stages), 0);
    ASSERT_NE(handle, nullptr);
    CEngineRawObject &object = *fromHandle(handle);
    EXPECT_EQ(stages.reads, 1);
    CCamParamHolder &holder = object.camParams();
    EXPECT_EQ(holder.sizes().unpackedParams, sizes.unpackedParams);
    EXPECT_EQ(object.usedDevelopRecord(), sizes.usedDevelopRecord);

    // Each record as far as the engine's size and slot hold it.
    const RawInfoBlock &info = object.info;
    EXPECT_EQ(Bytes(info.cameraRecord, info.cameraRecord + sizes.cameraRecord),
              Bytes(camera.begin(), camera.begin() + sizes.cameraRecord));
    EXPECT_EQ(Bytes(info.packedColorData, info.packedColorData + sizes.packedColorData),
              Bytes(packed.begin(), packed.begin() + sizes.packedColorData));
    // The inverse tone table closes the engine's packed record.
    const uint16_t *tone = holder.GetInverseToneTable();
    ASSERT_NE(tone, nullptr);
    const uint32_t toneAt = sizes.packedColorData - 512;
    EXPECT_EQ(tone[0], packed[toneAt] | packed[toneAt + 1] << 8);
    EXPECT_EQ(tone[255], packed[toneAt + 510] | packed[toneAt + 511] << 8);
    // Black levels only where the camera record holds them (u16 166 to 169).
    const uint16_t firstBlack =
        sizes.cameraRecord >= 340 ? uint16_t(camera[332] | camera[333] << 8) : 0;
    EXPECT_EQ(info.blackLevels[0], firstBlack);
    // The walk stays inside the engine's unpacked array.
    EXPECT_EQ(uint16_t(holder.unpacked()[0]), packed[0] | packed[1] << 8);

    // A region develop at full scale takes the margin-crop path.
    auto params = std::make_unique<EngineDevParams>();
    params->valid = 1;
    const Bytes block = counting(kBlockSize, 9);
    std::memcpy(&params->block, block.data(), kBlockSize);
    params->block.clickWb = ClickWbBlock{};
    EngineRegion region{};
    region.version = 2;
    region.left = 8;
    region.right = 39;
    region.top = 4;
    region.bottom = 19;
    region.scale = 4096;
    testing_support::HostStream output;
    ASSERT_EQ(developRequest(handle, 2, region, DEIMG_OUTPUT_RGB8, params.get(), output.stream()),
              0);
    // The margin-crop path: four columns more on either side.
    EXPECT_EQ(stages.developedColumns, (std::pair<int32_t, int32_t>{4, 43}));
    // Bytes 100 on are set by no step of the request: the used ones arrive as
    // the caller gave them, the rest as zeros.
    const uint32_t used = sizes.usedDevelopRecord - 6;
    for (const Bytes *copy : {&stages.working, &stages.resolved}) {
        ASSERT_EQ(copy->size(), kBlockSize);
        EXPECT_EQ(Bytes(copy->begin() + 100, copy->begin() + used),
                  Bytes(block.begin() + 100, block.begin() + used));
        EXPECT_EQ(Bytes(copy->begin() + used, copy->end()), Bytes(kBlockSize - used, 0));
    }
    EXPECT_EQ(disposeRawObject(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(InventedEngines, RecordSizes,
                         ::testing::Values(SizesCase{"smaller than JE", kSmall},
                                           SizesCase{"larger than JE", kLarge}),
                         [](const auto &info) { return info.index == 0 ? "Small" : "Large"; });

TEST(RecordSizesFit, HolderRefusesSizesItCannotHold) {
    RawInfoBlock info;
    const EngineRecordSizes noToneTable{kSmallLayout, 64, 100, 511, 206, kBlackLevelsAt};
    const EngineRecordSizes noHead{kSmallLayout, 64, 100, 600, 5, kBlackLevelsAt};
    const EngineRecordSizes pastTheRecord{kSmallLayout,  64, 100, 600, sizeof(EngineDevParams) + 1,
                                          kBlackLevelsAt};
    for (const EngineRecordSizes &s : {noToneTable, noHead, pastTheRecord}) {
        EXPECT_FALSE(recordSizesFit(s));
        EXPECT_EQ(CCamParamHolder::Create(&info, s), nullptr);
        EXPECT_EQ(info.cameraRecord, nullptr);
    }
    EXPECT_NE(CCamParamHolder::Create(&info, kSmall), nullptr);
}

TEST(RecordSizesFit, StagesWithoutRecordsMakeNoObject) {
    class NoRecords final : public nodeHarness::IdleStages {
        const EngineRecordSizes *RecordSizes() const override { return nullptr; }
    } stages;
    EXPECT_EQ(CEngineRawObject::Create(nullptr, stages), nullptr);
}

} // namespace

} // namespace record_sizes_tests
