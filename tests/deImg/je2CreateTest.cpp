// Creation of a JE2 engine object over fixture files: what the develop-
// information read keeps, the black levels, the refused model, the file
// without its sensor size, and the statuses of failing reads. Every object
// made is disposed of, whatever its creation answered.
#include "core/rawInfo.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using fixtures::RecordValue;
using je2test::Bytes;
using je2test::Engine;
using testing_support::Call;
using testing_support::HostStream;
namespace sensor = kv::img::core::sensor;

namespace {

Bytes u16Bytes(std::initializer_list<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

TEST(Je2Create, KeepsTheFilesRecordsAndShotSettings) {
    fixtures::RawFileOptions o = je2test::je2Options();
    // Shot settings beyond the 34 values of the published tag read: the user
    // levels (46 to 48), style mode (73) and tone level (75) at capture.
    o.shotSettings = {{2, 3}, {7, 4}, {46, 1}, {47, 0xFFFE}, {48, 2}, {73, 5}, {75, 0xFFFF}};
    o.values = {{32, 2, 0x1234}, {34, 4, 0x0567}, {69, 42, 0x7777}, {70, 606, 0x0A0B}, {57, 0, 2}};
    o.orientation = 6; // 90 degrees
    o.makerNoteEntries = {fixtures::wordsEntry(0x000C, 4, {0x01020304})};
    o.modelName = "Kivra Delta 10"; // the parser writes record 14 for this model group
    Engine engine(je2test::je2File(o));
    ASSERT_EQ(engine.createStatus(), 0);
    ASSERT_NE(engine.handle(), nullptr);
    EXPECT_FALSE(engine.file().isOpen());
    const kv::img::core::RawInfoBlock &info = engine.object().info;

    EXPECT_EQ(info.modelId, fixtures::model::kJE2);
    EXPECT_EQ(info.image.width, 56u);
    EXPECT_EQ(info.image.height, 44u);
    EXPECT_EQ(info.image.orientation, 90);
    EXPECT_NE(info.image.bitsPerPixel, 0u);
    EXPECT_EQ(std::memcmp(&info.savedImage, &info.image, sizeof info.image), 0);
    EXPECT_EQ(info.firmwareWord, 0x01020304u);
    EXPECT_EQ(info.colorSpace, 2);

    EXPECT_EQ(info.shot[2], 3);
    EXPECT_EQ(info.shot[7], 4);
    EXPECT_EQ(info.shot[46], 1);
    EXPECT_EQ(info.shot[47], 0xFFFE);
    EXPECT_EQ(info.shot[48], 2);
    EXPECT_EQ(info.shot[73], 5);
    EXPECT_EQ(info.shot[75], 0xFFFF);
    EXPECT_EQ(info.shot[42], info.imageKind);
    EXPECT_EQ(info.shot[78], 0); // beyond what the file holds

    const Bytes sensorBytes = fixtures::sensorRecord({});
    EXPECT_EQ(std::memcmp(info.sensor.data(), sensorBytes.data(), 34), 0);
    EXPECT_EQ(info.savedSensor, info.sensor);
    EXPECT_EQ(info.sensor[sensor::Width], 64);
    EXPECT_EQ(info.sensor[sensor::CropBottom], 45);

    EXPECT_EQ(Bytes(info.cameraRecord, info.cameraRecord + 1164), o.recordBytes[67]);
    EXPECT_EQ(Bytes(info.packedColorData, info.packedColorData + 5352), o.recordBytes[68]);
    EXPECT_EQ(Bytes(info.styleOptions + 2, info.styleOptions + 4), u16Bytes({0x1234}));
    EXPECT_EQ(Bytes(info.wbAtCapture + 4, info.wbAtCapture + 6), u16Bytes({0x0567}));
    EXPECT_EQ(Bytes(info.record69 + 42, info.record69 + 44), u16Bytes({0x7777}));
    EXPECT_EQ(Bytes(info.toneCurves + 606, info.toneCurves + 608), u16Bytes({0x0A0B}));

    EXPECT_EQ(+info.mainImage.compression, 7);
    EXPECT_NE(+info.mainImage.stripOffset, 0u);
    EXPECT_EQ(+info.mainImage.cfaPattern, 3u);
    EXPECT_EQ(+info.mainImage.sliceCount, 2u);

    const uint16_t *tone = engine.object().camParams().GetInverseToneTable();
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone[255], 16 * 255);
}

TEST(Je2Create, PackedColorDataKeepsItsBitFields) {
    fixtures::RawFileOptions o = je2test::je2Options();
    // Fields over a counting pattern: a 6-bit field at byte 194, a single bit
    // at 369.0, a 10-bit signed field at 72 (-3), a whole word at 274.
    o.recordBytes[68] = fixtures::packedColorData(
        std::nullopt, {{194, 0, 5, 0x2A}, {369, 0, 0, 1}, {72, 0, 9, 0x3FD}, {274, 0, 15, 0xBEEF}});
    Engine engine(je2test::je2File(o));
    ASSERT_EQ(engine.createStatus(), 0);
    const uint8_t *packed = engine.object().info.packedColorData;
    auto word = [&](uint32_t at) { return uint16_t(packed[at] | packed[at + 1] << 8); };
    EXPECT_EQ(word(194), 0xCEEA); // 0xCECD of the pattern, its low six bits 0x2A
    EXPECT_EQ(word(369) & 1, 1);
    EXPECT_EQ(word(72) & 0x3FF, 0x3FD);
    EXPECT_EQ(word(274), 0xBEEF);
    EXPECT_EQ(engine.object().camParams().GetInverseToneTable()[9], 0);

    // The colour data of a JE2 camera that develops, with a field over it.
    o.recordBytes[68] = fixtures::je2ColorData(std::nullopt, {{4130, 0, 15, 77}});
    Engine je2(je2test::je2File(o));
    const uint8_t *data = je2.object().info.packedColorData;
    auto at = [&](uint32_t byte) { return uint16_t(data[byte] | data[byte + 1] << 8); };
    EXPECT_EQ(at(200) & 0x3FF, 24); // interpolation kernel code
    EXPECT_EQ(at(194) & 0x3F, 8);   // vertical kernel code
    EXPECT_EQ(at(276) & 7, 6);      // V-APC horizontal mode
    EXPECT_EQ(at(3050), 3000);      // first calibration temperature
    EXPECT_EQ(at(3050 + 26), 5000);
    EXPECT_EQ(at(4130), 77);       // the first style value, as given
    EXPECT_EQ(at(4130 + 14), 128); // the next entry's
    EXPECT_EQ(at(4834), 128);      // the style numerator
}

TEST(Je2Create, BlackLevelsFromTheCameraRecordInTheDecodersOrder) {
    struct Case {
        uint32_t model;
        uint32_t cfa;
        std::array<uint16_t, 4> kept, decoder;
    } cases[] = {
        {fixtures::model::kJE2, 1, {510, 511, 512, 513}, {510, 512, 511, 513}},
        {fixtures::model::kJE2, 2, {510, 511, 512, 513}, {512, 510, 513, 511}},
        {fixtures::model::kJE2, 3, {510, 511, 512, 513}, {511, 513, 510, 512}},
        {fixtures::model::kJE2, 4, {510, 511, 512, 513}, {513, 511, 512, 510}},
        {fixtures::model::kJE2, 9, {510, 511, 512, 513}, {510, 512, 511, 513}},
        // This model's levels are 128 whatever its camera record says.
        {fixtures::model::kJE1, 3, {128, 128, 128, 128}, {128, 128, 128, 128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " code " << c.cfa);
        fixtures::RawFileOptions o = je2test::je2Options();
        o.modelId = c.model;
        o.cfaPattern = c.cfa;
        Engine engine(je2test::je2File(o));
        ASSERT_EQ(engine.createStatus(), 0);
        const kv::img::core::RawInfoBlock &info = engine.object().info;
        const std::array<uint16_t, 4> kept = {info.blackLevels[0], info.blackLevels[1],
                                              info.blackLevels[2], info.blackLevels[3]};
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(kv::img::core::decoderBlackLevels(info), c.decoder);
    }
}

TEST(Je2Create, RefusesTheOneModelAndAFileWithoutItsSensorSize) {
    auto withName = [](const std::string &name) {
        fixtures::RawFileOptions o = je2test::je2Options();
        o.modelName = name;
        return je2test::je2File(o);
    };
    fixtures::RawFileOptions noSensor = je2test::je2Options();
    noSensor.recordBytes.erase(66);
    fixtures::RawFileOptions zeroSensor = je2test::je2Options();
    zeroSensor.recordBytes[66] = fixtures::sensorRecord({0, 0});
    fixtures::RawFileOptions noCameraRecords = je2test::je2Options();
    noCameraRecords.recordBytes.erase(67);
    noCameraRecords.recordBytes.erase(68);
    fixtures::RawFileOptions noCalibration = je2test::je2Options();
    noCalibration.recordBytes.erase(67);
    // The white balance of a develop: 96 from an object whose creation
    // refused its file; without the camera record the fallback gains; without
    // the colour tables as well, 1 from their style lookup.
    const struct {
        const char *name;
        Bytes file;
        int32_t status;
        int32_t developed;
    } cases[] = {
        {"refused model", withName("Tavex ORV-8ZX"), 96, 0},
        {"the name in other case", withName("Tavex orv-8ZX"), 0, 0},
        {"a longer name", withName("Tavex ORV-8ZX2"), 0, 0},
        {"no sensor record", je2test::je2File(noSensor), 96, 96},
        {"a 0 x 0 sensor", je2test::je2File(zeroSensor), 96, 96},
        {"no camera record", je2test::je2File(noCalibration), 0, 0},
        {"no camera records", je2test::je2File(noCameraRecords), 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(c.file);
        EXPECT_EQ(engine.createStatus(), c.status);
        ASSERT_NE(engine.handle(), nullptr); // disposed of by Engine
        auto params = je2test::params();
        EXPECT_EQ(DEImg_DevelopJE2(engine.handle(), DEIMG_MODE_WB_ONLY, je2test::region(0, 0, 0, 0),
                                   4, params.get(), nullptr),
                  c.developed);
    }
    Engine bare(je2test::je2File(noCameraRecords));
    const kv::img::core::RawInfoBlock &info = bare.object().info;
    EXPECT_EQ(Bytes(info.cameraRecord, info.cameraRecord + 1164), Bytes(1164, 0));
    EXPECT_EQ(info.blackLevels[0], 0);
}

TEST(Je2Create, StreamAndParseFailures) {
    // Open and close errors of the file end the read with them.
    for (Call call : {Call::Open, Call::Close}) {
        HostStream file(je2test::je2File());
        file.failCall(call, 1, 0x1234);
        DEImgRawObject *object = nullptr;
        EXPECT_EQ(DEImg_CreateJE2RawObject(file.stream(), &object), 0x1234);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(DEImg_DisposeJE2RawObject(object), 0);
    }
    // A file stream without Open and Close is read all the same.
    {
        HostStream file(je2test::je2File());
        file.drop(Call::Open);
        file.drop(Call::Close);
        DEImgRawObject *object = nullptr;
        EXPECT_EQ(DEImg_CreateJE2RawObject(file.stream(), &object), 0);
        EXPECT_EQ(kv::img::core::fromHandle(object)->info.sensor[sensor::Width], 64);
        EXPECT_EQ(DEImg_DisposeJE2RawObject(object), 0);
    }
    // Not a camera file: the raw strip cannot be located; its status.
    {
        Engine engine(fixtures::unparseableRawFile());
        EXPECT_NE(engine.createStatus(), 0);
        EXPECT_EQ(engine.createStatus() >> 24, KVL_COMPONENT_PARSE);
        ASSERT_NE(engine.handle(), nullptr);
    }
    // A stream without Seek: the parse's own status (Read, Seek, Tell missing).
    {
        HostStream file(je2test::je2File());
        file.drop(Call::Seek);
        DEImgRawObject *object = nullptr;
        EXPECT_EQ(DEImg_CreateJE2RawObject(file.stream(), &object), int32_t(0x04000060));
        EXPECT_EQ(DEImg_DisposeJE2RawObject(object), 0);
    }
    DEImgRawObject *object = reinterpret_cast<DEImgRawObject *>(1);
    EXPECT_EQ(DEImg_CreateJE2RawObject(nullptr, &object), 96);
    EXPECT_EQ(object, nullptr);
    HostStream file(je2test::je2File());
    EXPECT_EQ(DEImg_CreateJE2RawObject(file.stream(), nullptr), 96);
}

} // namespace

namespace {

// Every call of the file stream failed in turn: creation answers a failure
// (the host's error or a status of the parsing library), leaves the stream
// closed, and hands out an object to dispose of. Reads in 3-byte pieces read
// the same information as whole ones.
TEST(Je2Create, EveryFileStreamFailureIsReported) {
    const Bytes file = je2test::je2File();
    kv::img::core::RawInfoBlock clean;
    Bytes cleanCameraRecord;
    {
        Engine engine(file);
        ASSERT_EQ(engine.createStatus(), 0);
        clean = engine.object().info;
        cleanCameraRecord.assign(clean.cameraRecord, clean.cameraRecord + 1164);
    }
    {
        HostStream pieces(file);
        pieces.setReadPiece(3);
        DEImgRawObject *object = nullptr;
        EXPECT_EQ(DEImg_CreateJE2RawObject(pieces.stream(), &object), 0);
        const kv::img::core::RawInfoBlock &info = kv::img::core::fromHandle(object)->info;
        EXPECT_EQ(std::memcmp(info.shot, clean.shot, sizeof clean.shot), 0);
        EXPECT_EQ(info.sensor, clean.sensor);
        EXPECT_EQ(Bytes(info.cameraRecord, info.cameraRecord + 1164), cleanCameraRecord);
        EXPECT_EQ(std::memcmp(&info.mainImage, &clean.mainImage, sizeof clean.mainImage), 0);
        EXPECT_FALSE(pieces.isOpen());
        EXPECT_EQ(DEImg_DisposeJE2RawObject(object), 0);
    }
    constexpr int32_t kInjected = 0x5A5A;
    for (Call call : {Call::Open, Call::Read, Call::Seek, Call::Tell, Call::Close}) {
        for (int k = 1;; ++k) {
            HostStream host(file);
            host.failCall(call, k, kInjected);
            DEImgRawObject *object = nullptr;
            const int32_t status = DEImg_CreateJE2RawObject(host.stream(), &object);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(DEImg_DisposeJE2RawObject(object), 0);
            if (host.calls(call) < k) break;
            SCOPED_TRACE(testing::Message() << "call " << int(call) << " #" << k);
            EXPECT_NE(status, 0);
            EXPECT_TRUE(!host.isOpen() || call == Call::Close);
        }
    }
}

} // namespace
