// The adapters of the older engines through their fakes: what each engine
// receives (the record byte for byte, the size mode, the region, JB1's
// thumbnail stream), what comes back into the set, JB1's camera-parameter
// run and its parameters stored in the file, the JC thumbnail served from
// the embedded image, and JB1's thumbnail fitting.
#include "adapters/adapters.h"
#include "base/rawObject.h"
#include "base/whiteBalance.h"
#include "developTestSupport.h"
#include "imageTestSupport.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace develop_test {
namespace older_adapters_tests {
namespace {

using kv::develop::adapterFor;

// Raw files of the older generations: TRW files, and for JB1 (whose
// developing data sits in a TIFF-based file's maker note) a TR2 file.
Bytes olderFile(const fixtures::RawFileOptions &options) {
    const uint32_t model = *options.modelId;
    for (uint32_t jb : fixtures::model::kJB1)
        if (model == jb) return fixtures::rawTr2File(options);
    return fixtures::rawTrwFile(options);
}

struct OlderModel {
    uint32_t modelId;
    const char *code;
    int32_t type;
};
constexpr OlderModel kOlderModels[] = {
    {fixtures::model::kJA1[1], "JA1", 1},
    {fixtures::model::kJB1[0], "JB1", 2},
    {fixtures::model::kJC1[0], "JC1", 3},
    {fixtures::model::kJC2[0], "JC2", 3},
};

// Little-endian fields of a record at their offsets.
struct Record {
    Bytes bytes;
    explicit Record(size_t size) : bytes(size, 0) {}
    void i16(size_t at, int16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void i32(size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

Bytes regionBytes(int32_t left, int32_t right, int32_t top, int32_t bottom, int16_t scale) {
    Bytes bytes(22, 0);
    const int32_t words[] = {left, right, top, bottom};
    std::memcpy(&bytes[2], words, sizeof words);
    std::memcpy(&bytes[18], &scale, 2);
    return bytes;
}

class OlderAdaptersTest : public ::testing::Test {
protected:
    FakeEngineScope engines;

    static RawObject older(uint32_t model, std::vector<fixtures::RecordValue> values = {}) {
        return RawObject(olderFile(rawFile(model, std::move(values))));
    }
    // One develop of the edit set through the raw object's adapter.
    static kvlResult develop(DevRawObject *raw, int32_t mode, const DevRegion *region = nullptr,
                             int32_t kind = 4) {
        fakeEngines::setImageSize(64, 48); // small rows: the records are what counts here
        testing_support::HostStream output;
        return adapterFor(raw->engineType)
            ->develop(*raw, raw->edit, mode, kind, region, output.stream())
            .toResult();
    }
};

TEST_F(OlderAdaptersTest, CreationMakesTheEngineObjectFirstAndDisposalUnloadsOnce) {
    for (const OlderModel &m : kOlderModels) {
        SCOPED_TRACE(m.code);
        fakeEngines::reset();
        RawObject raw = older(m.modelId);
        ASSERT_EQ(raw.result(), result::kOk);
        EXPECT_EQ(raw.get()->engineType, m.type);
        const auto calls = fakeEngines::calls(m.code);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].entry, "create");
        if (std::string(m.code) == "JB1") {
            // The camera-parameter run, once for each set it fills: an object
            // of its own, output kind 100.
            ASSERT_EQ(calls.size(), 7u);
            EXPECT_EQ(calls[1].entry, "create");
            EXPECT_EQ(calls[2].entry, "develop");
            EXPECT_EQ(calls[2].outputKind, 100);
            EXPECT_EQ(calls[2].mode, 32);
            EXPECT_EQ(calls[2].stream, nullptr);
            EXPECT_EQ(Bytes(calls[2].region.begin(), calls[2].region.end()), Bytes(22, 0));
            EXPECT_EQ(calls[3].entry, "dispose");
            EXPECT_EQ(calls[3].object, calls[1].object);
        } else {
            EXPECT_EQ(calls.size(), 1u);
        }
        EXPECT_EQ(raw.dispose(), result::kOk);
        EXPECT_EQ(fakeEngines::liveObjects(m.code), 0);
        EXPECT_EQ(fakeEngines::loadCount(m.code), fakeEngines::unloadCount(m.code));
    }
}

TEST_F(OlderAdaptersTest, AMissingEngineFailsCreationAndLeavesNothing) {
    for (const OlderModel &m : kOlderModels) {
        SCOPED_TRACE(m.code);
        engines.hide(fakeEngines::moduleFileName(m.code));
        RawObject raw = older(m.modelId);
        EXPECT_EQ(raw.result(), result::kMissingModule);
        EXPECT_EQ(raw.get(), nullptr);
        // A failing engine creation fails the object too.
        engines.hide("");
        fakeEngines::setCreateStatus(MEM_ALLOC_FAILED);
        EXPECT_EQ(older(m.modelId).result(), result::kAllocFailed);
        fakeEngines::reset();
        EXPECT_EQ(fakeEngines::liveObjects(m.code), 0);
    }
}

// Every item an engine carries set to a value of its own; the whole record
// compared with one written from the table of offsets.
TEST_F(OlderAdaptersTest, EachEngineReceivesItsRecordByteForByte) {
    int16_t curves[24];
    for (int i = 0; i < 24; ++i) curves[i] = int16_t(20 + 7 * i);
    struct Case {
        uint32_t model;
        const char *code;
        std::vector<std::pair<int32_t, intptr_t>> values;
        Record expected;
    };
    Record ja1(284), jc1(288), jc2(290), jb1(186);
    for (Record *r : {&ja1, &jc1, &jc2, &jb1}) r->i16(2, 1);
    ja1.i16(6, 1), ja1.i16(8, 1), ja1.i16(10, -1), ja1.i16(12, -1), ja1.i16(40, 3);
    jc1.i16(6, 1), jc1.i16(8, 1), jc1.i16(10, -1), jc1.i16(12, 3), jc1.i16(14, 1);
    jc1.i16(18, -7), jc1.i16(44, 2);
    jc2.i16(8, -2), jc2.i16(10, 2), jc2.i16(12, 3), jc2.i16(14, -1), jc2.i16(16, 1);
    jc2.i16(20, 5), jc2.i16(46, 9), jc2.i32(58 + 40, 6100);
    jb1.i16(6, 1), jb1.i16(8, 2), jb1.i16(10, 5), jb1.i16(16, 9), jb1.i16(72, 6100);
    std::memcpy(&jb1.bytes[76], curves, sizeof curves);
    jb1.i16(172, -3), jb1.i16(174, 4);
    const Case cases[] = {
        {fixtures::model::kJA1[0],
         "JA1",
         {{KVDEV_WB_MODE, 3},
          {KVDEV_LEVEL_A, 1},
          {KVDEV_MATRIX_LEVEL, -1},
          {KVDEV_LEVEL_B, -1},
          {KVDEV_NEUTRAL, 1}},
         ja1},
        // Level B 2 reaches JC1 as 3.
        {fixtures::model::kJC1[1],
         "JC1",
         {{KVDEV_WB_MODE, 2},
          {KVDEV_EXPOSURE, -7},
          {KVDEV_LEVEL_A, 1},
          {KVDEV_MATRIX_LEVEL, -1},
          {KVDEV_LEVEL_B, 2},
          {KVDEV_TONE_LEVEL, 1},
          {KVDEV_NEUTRAL, 1}},
         jc1},
        // JC2: the colour space - 1, the colour temperature in the white balance.
        {fixtures::model::kJC2[1],
         "JC2",
         {{KVDEV_WB_MODE, 9},
          {KVDEV_COLOR_TEMP, 6100},
          {KVDEV_EXPOSURE, 5},
          {KVDEV_COLOR_SPACE, 2},
          {KVDEV_LEVEL_A, -2},
          {KVDEV_MATRIX_LEVEL, 2},
          {KVDEV_LEVEL_B, 3},
          {KVDEV_TONE_LEVEL, -1},
          {KVDEV_NEUTRAL, 0}},
         jc2},
        {fixtures::model::kJB1[2],
         "JB1",
         {{KVDEV_WB_MODE, 9},
          {KVDEV_COLOR_TEMP, 6100},
          {KVDEV_EXPOSURE, -3},
          {KVDEV_PARAM_PRESET, 4},
          {KVDEV_LEVEL_B, 2},
          {KVDEV_LEVEL_C, 5},
          {KVDEV_NEUTRAL, 1},
          {KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves)}},
         jb1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        fakeEngines::reset();
        RawObject raw = older(c.model);
        ASSERT_EQ(raw.result(), result::kOk);
        for (const auto &[item, value] : c.values) setValue(raw.get(), item, value);
        ASSERT_EQ(develop(raw.get(), 0), result::kOk);
        const auto sent = lastDevelop(c.code);
        EXPECT_EQ(sent.params, c.expected.bytes);
        EXPECT_EQ(sent.mode, 0);
        EXPECT_EQ(sent.reserved, 0u);
        EXPECT_FALSE(sent.cancelGiven);
        EXPECT_EQ(sent.cancelArgument, 0u);
        EXPECT_EQ(sent.thumbnailStream, nullptr);
    }
}

TEST_F(OlderAdaptersTest, SizeModesAndRegions) {
    struct Case {
        int32_t mode;
        kvlResult status;
        int32_t sizeMode; // -1: the engine is not called
    };
    const Case cases[] = {{0, result::kOk, 0},
                          {1, result::kOk, 512},
                          {2, result::kOk, 32},
                          {3, result::kOk, 512},
                          {6, result::kOk, 32},
                          {7, result::kOk, 7},
                          {4, result::kInvalidParameter, -1},
                          {5, result::kInvalidParameter, -1},
                          {8, result::kInvalidParameter, -1}};
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJA1[0]);
    options.width = 1600;
    options.height = 1200;
    RawObject raw(olderFile(options));
    ASSERT_EQ(raw.result(), result::kOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fakeEngines::reset();
        EXPECT_EQ(develop(raw.get(), c.mode), c.status);
        const auto developed = fakeEngines::calls("JA1", "develop");
        if (c.sizeMode < 0) {
            EXPECT_TRUE(developed.empty());
            continue;
        }
        ASSERT_EQ(developed.size(), 1u);
        EXPECT_EQ(developed[0].mode, c.sizeMode);
        EXPECT_EQ(Bytes(developed[0].region.begin(), developed[0].region.end()),
                  regionBytes(0, 1599, 0, 1199, 4096));
    }
    // A caller's region: its bounds and the low 16 bits of its scale.
    const DevRegion region{10, 209, 20, 119, 0x10800, 0, 0};
    ASSERT_EQ(develop(raw.get(), 2, &region), result::kOk);
    const auto sent = lastDevelop("JA1");
    EXPECT_EQ(Bytes(sent.region.begin(), sent.region.end()), regionBytes(10, 209, 20, 119, 0x800));
}

TEST_F(OlderAdaptersTest, JC1DevelopsTheImageSizeOfItsOwn) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJC1[0]);
    options.width = 1000;
    options.height = 700;
    RawObject raw(olderFile(options));
    ASSERT_EQ(raw.result(), result::kOk);
    EXPECT_EQ(+raw.get()->info.image.width, 3072);
    EXPECT_EQ(+raw.get()->info.image.height, 2048);
    EXPECT_EQ(raw.get()->info.imageWidth(), 3072);
    EXPECT_EQ(raw.get()->info.imageHeight(), 2048);
    ASSERT_EQ(develop(raw.get(), 0), result::kOk);
    const auto sent = lastDevelop("JC1");
    EXPECT_EQ(Bytes(sent.region.begin(), sent.region.end()), regionBytes(0, 3071, 0, 2047, 4096));
}

// The click point and the coefficients between the set and the record.
TEST_F(OlderAdaptersTest, ClickPointAndStoredCoefficients) {
    RawObject raw = older(fixtures::model::kJC2[0]);
    ASSERT_EQ(raw.result(), result::kOk);
    DevRawObject *r = raw.get();
    const size_t wbAt = 46, wbResult = 58;

    // WB mode -1 without valid coefficients asks for the click: the
    // white-balance run sends the point, a develop none (a point stored
    // outside the click mode is no click, and its develop is refused as
    // one without a point).
    r->edit.wbMode = KVDEV_WB_CLICK;
    r->edit.clickPoint = (300 << 16) | 200;
    r->edit.clickWb = ClickWbBlock{};
    fakeEngines::setWbCoefficients({900, 832, 830, 700});
    Record expected(290);
    expected.i16(2, 1);
    expected.i16(wbAt, -1);
    expected.i16(wbAt + 2, 1);
    expected.i32(wbResult + 40, 5200); // the default colour temperature at capture
    for (const int32_t mode : {0, 7}) {
        SCOPED_TRACE(mode);
        r->edit.clickWb = ClickWbBlock{};
        ASSERT_EQ(develop(r, mode), result::kOk);
        expected.i32(wbAt + 4, mode == 7 ? 300 : 0x7FFF);
        expected.i32(wbAt + 8, mode == 7 ? 200 : 0xFFFF);
        EXPECT_EQ(lastDevelop("JC2").params, expected.bytes);
    }
    // The set takes the gains the engine used, valid for a click.
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    EXPECT_EQ(+r->edit.clickWb.coefficients[0], 900);
    EXPECT_EQ(+r->edit.clickWb.coefficients[3], 700);

    // Valid coefficients are sent as stored gains, and no click point.
    r->edit.clickWb = ClickWbBlock{1, {1000, 1001, 1002, 1003}};
    ASSERT_EQ(develop(r, 0), result::kOk);
    auto sent = lastDevelop("JC2");
    int16_t word;
    int32_t gains[4];
    std::memcpy(&word, &sent.params[wbAt + 2], 2);
    EXPECT_EQ(word, 0);
    std::memcpy(&word, &sent.params[wbResult], 2);
    EXPECT_EQ(word, 1);
    std::memcpy(&word, &sent.params[wbResult + 4], 2);
    EXPECT_EQ(word, 1);
    std::memcpy(gains, &sent.params[wbResult + 6], 16);
    EXPECT_EQ(gains[0], 1000);
    EXPECT_EQ(gains[3], 1003);

    // Mode 7 with a click point computes afresh: the click is sent, no gains.
    ASSERT_EQ(develop(r, 7), result::kOk);
    sent = lastDevelop("JC2");
    std::memcpy(&word, &sent.params[wbAt + 2], 2);
    EXPECT_EQ(word, 1);
    std::memcpy(&word, &sent.params[wbResult], 2);
    EXPECT_EQ(word, 0);

    // Any other WB mode leaves the returned gains invalid.
    r->edit.wbMode = 3;
    ASSERT_EQ(develop(r, 0), result::kOk);
    EXPECT_EQ(+r->edit.clickWb.valid, 0);

    // Without the engine's module the develop fails; nothing is written back.
    engines.hide("dvEngJC2.tvl:DEImg_DevelopJC2");
    r->edit.clickWb = ClickWbBlock{1, {5, 6, 7, 8}};
    r->edit.wbMode = KVDEV_WB_CLICK;
    EXPECT_EQ(develop(r, 0), result::kMissingModule);
    EXPECT_EQ(+r->edit.clickWb.coefficients[0], 5);
}

TEST_F(OlderAdaptersTest, ClickRunOfTheOlderEngines) {
    RawObject raw = older(fixtures::model::kJA1[0]);
    ASSERT_EQ(raw.result(), result::kOk);
    DevRawObject *r = raw.get();
    fakeEngines::setWbCoefficients({810, 832, 832, 790});
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setValue(r, KVDEV_CLICK_WB_POINT, (40 << 16) | 30);
    const auto sent = lastDevelop("JA1");
    EXPECT_EQ(sent.mode, 7);
    int32_t x, y;
    std::memcpy(&x, &sent.params[44], 4);
    std::memcpy(&y, &sent.params[48], 4);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT), KVDEV_VALUE_LIST_END);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    EXPECT_EQ(+r->edit.clickWb.coefficients[0], 810);
    EXPECT_EQ(+r->edit.clickWb.coefficients[3], 790);

    // As shot after the click sends the clicked gains as stored ones.
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    ASSERT_EQ(develop(r, 0), result::kOk);
    const auto asShot = lastDevelop("JA1");
    int16_t stored;
    int32_t gains[4];
    std::memcpy(&stored, &asShot.params[52], 2);
    std::memcpy(gains, &asShot.params[52 + 6], sizeof gains);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(gains[0], 810);
    EXPECT_EQ(gains[3], 790);
}

// A click whose white balance comes back with a zero coefficient is refused
// when it is made, on every engine: 0x05000060, no click point, the block
// not valid. A click run that fails keeps its own status.
TEST_F(OlderAdaptersTest, AClickWithoutFourCoefficientsIsRefusedOnEveryEngine) {
    std::vector<std::pair<const char *, Bytes>> files;
    for (const OlderModel &m : kOlderModels)
        files.emplace_back(m.code, olderFile(rawFile(m.modelId)));
    for (const NewerModel &m : kNewerModels)
        files.emplace_back(m.code, fixtures::rawTr2File(rawFile(m.modelId)));
    for (const auto &[code, file] : files) {
        SCOPED_TRACE(code);
        RawObject raw(file);
        ASSERT_EQ(raw.result(), result::kOk);
        DevRawObject *r = raw.get();
        setValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK);
        fakeEngines::setWbCoefficients({0, 1024, 1024, 0});
        EXPECT_EQ(KVDevelopSetParamValue(r, KVDEV_CLICK_WB_POINT, (10 << 16) | 8),
                  result::kInvalidParameter);
        EXPECT_EQ(lastDevelop(code).mode, 7);
        EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_CLICK_WB_POINT), KVDEV_VALUE_LIST_END);
        EXPECT_EQ(+r->edit.clickWb.valid, 0);

        fakeEngines::setWbCoefficients({900, 1024, 1024, 800});
        fakeEngines::setDevelopStatus(2);
        EXPECT_EQ(KVDevelopSetParamValue(r, KVDEV_CLICK_WB_POINT, (10 << 16) | 8), 0x05000002u);
        fakeEngines::setDevelopStatus(0);
        setValue(r, KVDEV_CLICK_WB_POINT, (10 << 16) | 8);
        EXPECT_EQ(+r->edit.clickWb.valid, 1);
    }
}

TEST_F(OlderAdaptersTest, JB1SendsAndTakesThreeGains) {
    RawObject raw = older(fixtures::model::kJB1[1]);
    ASSERT_EQ(raw.result(), result::kOk);
    DevRawObject *r = raw.get();
    r->edit.wbMode = KVDEV_WB_AS_SHOT;
    // The engine's own report goes without gains, the set's flag unchanged.
    r->edit.clickWb = ClickWbBlock{1, {700, 512, 513, 900}};
    ASSERT_EQ(develop(r, 0), result::kOk);
    uint16_t words[3];
    int16_t stored;
    std::memcpy(&stored, &lastDevelop("JB1").params[14], 2);
    EXPECT_EQ(stored, 0);
    std::memcpy(words, &lastDevelop("JB1").params[24], 6);
    for (uint16_t w : words) EXPECT_EQ(w, 0);

    // A host's coefficients go as stored gains.
    r->edit.clickWb = ClickWbBlock{1, {700, 512, 513, 900}};
    r->edit.wbOrigin = kv::develop::WbOrigin::Host;
    ASSERT_EQ(develop(r, 0), result::kOk);
    const auto sent = lastDevelop("JB1");
    std::memcpy(&stored, &sent.params[14], 2);
    EXPECT_EQ(stored, 1);
    std::memcpy(words, &sent.params[24], 6);
    EXPECT_EQ(words[0], 700);
    EXPECT_EQ(words[1], 512);
    EXPECT_EQ(words[2], 900);
    std::memcpy(words, &sent.params[48], 6);
    for (uint16_t w : words) EXPECT_EQ(w, 512);
    // The fake keeps stored gains: the set holds (a, b, b, d).
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    EXPECT_EQ(+r->edit.clickWb.coefficients[1], 512);
    EXPECT_EQ(+r->edit.clickWb.coefficients[2], 512);
    EXPECT_EQ(+r->edit.clickWb.coefficients[3], 900);
}

TEST_F(OlderAdaptersTest, JB1ThumbnailsTakeTheFilesStripByteSwapped) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJB1[0]);
    Bytes strip(168 * 112 * 6);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = uint8_t(i * 7 + i / 256);
    options.thumbnailStrip = strip;
    options.thumbnailWidth = 168;
    options.thumbnailHeight = 112;
    RawObject raw(olderFile(options));
    ASSERT_EQ(raw.result(), result::kOk);
    for (int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(develop(raw.get(), mode), result::kOk);
        const auto sent = lastDevelop("JB1");
        EXPECT_EQ(sent.mode, 512);
        ASSERT_NE(sent.thumbnailStream, nullptr);
        Bytes swapped = strip;
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(sent.thumbnail, swapped);
    }
    // Other modes pass no stream.
    ASSERT_EQ(develop(raw.get(), 0), result::kOk);
    EXPECT_EQ(lastDevelop("JB1").thumbnailStream, nullptr);
    // Without the develop entry the stream is let go again.
    engines.hide("dvEngJB1.tvl:DEImg_DevelopJB1");
    EXPECT_EQ(develop(raw.get(), 1), result::kMissingModule);
    engines.hide("");

    // A file without a thumbnail strip: the extraction's status, no develop.
    RawObject trw(fixtures::rawTrwFile(rawFile(fixtures::model::kJB1[0])));
    ASSERT_EQ(trw.result(), result::kOk);
    fakeEngines::reset();
    EXPECT_EQ(develop(trw.get(), 1), testing_support::result::kInvalidParameter);
    EXPECT_TRUE(fakeEngines::calls("JB1", "develop").empty());
}

// JB1 stores the reflected set in records 39 to 42 of its file, and a raw
// object made over the file afterwards reads them back as its reflected set.
TEST_F(OlderAdaptersTest, JB1StoresItsParametersInTheFile) {
    const auto jb1File = [](bool complete) {
        fixtures::RawFileOptions options = rawFile(fixtures::model::kJB1[0]);
        options.values = {{34, 16, 3}, {34, 18, 4800}, {34, 20, 2}, {34, 4, 1}, {34, 6, 2},
                          {39, 2, 0},  {40, 0, 0},     {41, 0, 0},  {42, 0, 0}};
        if (!complete) options.values.pop_back();
        return olderFile(options);
    };
    RawObject raw(jb1File(true));
    ASSERT_EQ(raw.result(), result::kOk);
    DevRawObject *r = raw.get();
    uint8_t coefficients[512] = {};
    kvlPutU32BE(coefficients + 0, 610);
    kvlPutU32BE(coefficients + 4, 512);
    kvlPutU32BE(coefficients + 8, 720);
    int16_t curves[24];
    for (int i = 0; i < 24; ++i) curves[i] = int16_t(10 * i + 1);
    setValue(r, KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(coefficients));
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setValue(r, KVDEV_EXPOSURE, -6);
    setValue(r, KVDEV_PARAM_PRESET, 4);
    setValue(r, KVDEV_LEVEL_B, 5);
    setValue(r, KVDEV_LEVEL_C, 0);
    setValue(r, KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(curves));
    ASSERT_EQ(KVDevelopReflectParamValues(r, KVDEV_REFLECT_EDIT_TO_REFLECTED), result::kOk);
    // A set without a colour temperature stores the camera's, and keeps its own.
    r->reflected.colorTemperature = 0;
    ASSERT_EQ(KVDevelopWriteDevParamToRawEx(r, raw.stream().stream()), result::kOk);
    EXPECT_EQ(+r->reflected.colorTemperature, 0);

    RawObject again(raw.stream().data());
    ASSERT_EQ(again.result(), result::kOk);
    DevRawObject *a = again.get();
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_WB_MODE), KVDEV_WB_CLICK);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_EXPOSURE), -6);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_PARAM_PRESET), 4);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_COLOR_SPACE), 2);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_LEVEL_B), 5);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_LEVEL_C), 0);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_COLOR_TEMP), 4800);
    EXPECT_EQ(valueOf(a, KVDEV_SET_REFLECTED, KVDEV_CLICK_WB_POINT), KVDEV_VALUE_LIST_END);
    EXPECT_EQ(+a->reflected.clickWb.valid, 1);
    EXPECT_EQ(+a->reflected.clickWb.coefficients[0], 610);
    EXPECT_EQ(+a->reflected.clickWb.coefficients[2], 512);
    EXPECT_EQ(+a->reflected.clickWb.coefficients[3], 720);
    EXPECT_EQ(0, std::memcmp(a->reflected.curvePoints, curves, sizeof curves));
    // The camera's own settings are untouched.
    EXPECT_EQ(valueOf(a, KVDEV_SET_AT_CAPTURE, KVDEV_WB_MODE), 3);
    EXPECT_EQ(valueOf(a, KVDEV_SET_AT_CAPTURE, KVDEV_PARAM_PRESET), 2);

    // A file without one of the records is refused and left as it was.
    RawObject partial(jb1File(false));
    ASSERT_EQ(partial.result(), result::kOk);
    const Bytes before = partial.stream().data();
    EXPECT_EQ(KVDevelopWriteDevParamToRawEx(partial.get(), partial.stream().stream()),
              result::kCorrupt);
    EXPECT_EQ(partial.stream().data(), before);
    // JA1 and JC keep nothing in their files.
    RawObject jc = older(fixtures::model::kJC2[0]);
    EXPECT_EQ(KVDevelopWriteDevParamToRawEx(jc.get(), jc.stream().stream()), result::kNotSupported);
}

// A JC thumbnail whose set equals the camera's comes from the embedded
// image, without the engine; a changed set goes to the engine.
TEST_F(OlderAdaptersTest, JCThumbnailsAtTheCamerasSettingsComeFromTheEmbeddedImage) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJC2[1]);
    options.embeddedJpeg = encodeJpeg(quadrants(320, 240), 320, 240);
    RawObject raw(olderFile(options));
    ASSERT_EQ(raw.result(), result::kOk);
    fakeEngines::setImageSize(64, 48);
    testing_support::HostStream output;
    DevRegion region{0, 0, 0, 0, 4096, 0, 0};
    ASSERT_EQ(KVDevelopEx(raw.get(), 1, 4, &region, output.stream()), result::kOk);
    EXPECT_TRUE(fakeEngines::calls("JC2", "develop").empty());
    ASSERT_EQ(output.data().size(), 160u * 120 * 3);
    // The quadrants, scaled by two: red at the top left, white at the bottom right.
    const uint8_t *topLeft = &output.data()[(30 * 160 + 40) * 3];
    EXPECT_GT(topLeft[0], 150);
    EXPECT_LT(topLeft[1], 80);
    const uint8_t *bottomRight = &output.data()[(90 * 160 + 120) * 3];
    EXPECT_GT(bottomRight[2], 150);
    EXPECT_GT(bottomRight[1], 150);

    // 16-bit rows are not in the embedded image: the engine develops them.
    testing_support::HostStream wide;
    ASSERT_EQ(KVDevelopEx(raw.get(), 3, 7, &region, wide.stream()), result::kOk);
    ASSERT_EQ(fakeEngines::calls("JC2", "develop").size(), 1u);
    EXPECT_EQ(lastDevelop("JC2").mode, 512);

    setValue(raw.get(), KVDEV_EXPOSURE, 5);
    ASSERT_EQ(KVDevelopReflectParamValues(raw.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    testing_support::HostStream developed;
    ASSERT_EQ(KVDevelopEx(raw.get(), 1, 4, &region, developed.stream()), result::kOk);
    EXPECT_EQ(fakeEngines::calls("JC2", "develop").size(), 2u);
}

// The JB1 thumbnail, 168 x 112, shrunk by 1.05 into the middle of a
// 160 x 120 frame; the frame's other rows (or columns) are left.
TEST_F(OlderAdaptersTest, FitJb1ThumbnailIntoTheFrame) {
    Bytes source(168 * 112 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i % 251);
    const auto pixel = [](const Bytes &image, uint32_t width, uint32_t x, uint32_t y) {
        return Bytes(&image[(size_t{y} * width + x) * 3], &image[(size_t{y} * width + x) * 3 + 3]);
    };
    for (bool rotated : {false, true}) {
        SCOPED_TRACE(rotated);
        testing_support::HostStream stream(source);
        Bytes frame(57600, 0xAA);
        ASSERT_EQ(kv::develop::fitJb1Thumbnail(stream.stream(), rotated, frame.data(),
                                               uint32_t(frame.size()))
                      .toResult(),
                  result::kOk);
        const uint32_t frameWidth = rotated ? 120 : 160, sourceWidth = rotated ? 112 : 168;
        for (uint32_t edge : {0u, 6u, 113u, 119u}) {
            const uint32_t x = rotated ? edge : 5, y = rotated ? 5 : edge;
            EXPECT_EQ(pixel(frame, frameWidth, x, y), Bytes(3, 0xAA)) << edge;
        }
        // Destination 20 past the first written row or column reads source 21.
        const uint32_t x = rotated ? 7 + 20 : 20, y = rotated ? 20 : 7 + 20;
        EXPECT_EQ(pixel(frame, frameWidth, x, y), pixel(source, sourceWidth, 21, 21));
        // The last row and column written take the source's 110 and 166 (or
        // the rotated form's 110 and 166).
        const uint32_t lastX = rotated ? 112 : 159, lastY = rotated ? 159 : 112;
        EXPECT_EQ(pixel(frame, frameWidth, lastX, lastY),
                  pixel(source, sourceWidth, rotated ? 110 : 166, rotated ? 166 : 110));
    }
    Bytes frame(57600);
    testing_support::HostStream shortSource(Bytes(1000, 1));
    EXPECT_EQ(
        kv::develop::fitJb1Thumbnail(shortSource.stream(), false, frame.data(), 57600).toResult(),
        0x050000A7u);
    EXPECT_FALSE(shortSource.isOpen());
    testing_support::HostStream full(source);
    EXPECT_EQ(kv::develop::fitJb1Thumbnail(full.stream(), false, frame.data(), 57599).toResult(),
              result::kInvalidLength);
    full.drop(testing_support::Call::Close);
    EXPECT_EQ(kv::develop::fitJb1Thumbnail(full.stream(), false, frame.data(), 57600).toResult(),
              result::kInvalidParameter);
}

} // namespace
} // namespace older_adapters_tests
} // namespace develop_test
