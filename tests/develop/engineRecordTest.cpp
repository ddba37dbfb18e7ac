// What an engine receives from a develop: the region and the whole develop
// record, byte for byte, and what comes back into the parameter set.
#include "adapters/engineAdapter.h"
#include "base/rawObject.h"
#include "base/whiteBalance.h"
#include "developTestSupport.h"
#include "styleFixtures.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <cstring>

namespace develop_test {
namespace {

using kv::develop::adapterFor;

// Little-endian fields of the develop record, written at the offsets the
// engines read them from (the record's 6-byte head comes first).
struct Record {
    Bytes bytes = Bytes(8342, 0);
    void i16(size_t at, int16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void word(size_t blockAt, int32_t v) { std::memcpy(&bytes[6 + blockAt], &v, 4); }
    int32_t word(size_t blockAt) const {
        int32_t v;
        std::memcpy(&v, &bytes[6 + blockAt], 4);
        return v;
    }
};

Bytes regionBytes(int16_t version, int32_t left, int32_t right, int32_t top, int32_t bottom,
                  int32_t scale) {
    Bytes bytes(22);
    std::memcpy(&bytes[0], &version, 2);
    const int32_t words[] = {left, right, top, bottom, scale};
    std::memcpy(&bytes[2], words, sizeof words);
    return bytes;
}

class EngineRecordTest : public ::testing::Test {
protected:
    FakeEngineScope engines;

    // One develop of the edit set through the raw object's adapter.
    static kvlResult develop(DevRawObject *raw, int32_t mode, const DevRegion *region = nullptr,
                             int32_t kind = 4) {
        testing_support::HostStream output;
        return kv::develop::adapterFor(raw->engineType)
            ->develop(*raw, raw->edit, mode, kind, region, output.stream())
            .toResult();
    }
};

TEST_F(EngineRecordTest, RegionIsTheWholeImageUnlessTheCallerGivesOne) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJE2);
    options.width = 3504;
    options.height = 2336;
    RawObject raw(options);
    ASSERT_EQ(raw.result(), result::kOk);
    ASSERT_EQ(develop(raw.get(), 0), result::kOk);
    auto sent = lastDevelop("JE2");
    EXPECT_EQ(Bytes(sent.region.begin(), sent.region.end()),
              regionBytes(2, 0, 3503, 0, 2335, 4096));

    const DevRegion region{10, 209, 20, 119, 2048, 0, 0};
    ASSERT_EQ(develop(raw.get(), 2, &region), result::kOk);
    sent = lastDevelop("JE2");
    EXPECT_EQ(Bytes(sent.region.begin(), sent.region.end()),
              regionBytes(2, 10, 209, 20, 119, 2048));
    EXPECT_EQ(sent.mode, 2);
    EXPECT_EQ(sent.outputKind, 4);
}

// Sets every item a generation lists to a value of its own, develops, and
// compares the whole record with one written from the table of offsets.
TEST_F(EngineRecordTest, EachGenerationSendsItsFieldsAtTheirOffsets) {
    struct Case {
        uint32_t model;
        const char *code;
    };
    for (const Case &c : {Case{fixtures::model::kJD1, "JD1"}, Case{fixtures::model::kJE1, "JE1"},
                          Case{fixtures::model::kJF1[0], "JF1"}}) {
        SCOPED_TRACE(c.code);
        fakeEngines::reset();
        RawObject raw(rawFile(c.model));
        ASSERT_EQ(raw.result(), result::kOk);
        DevRawObject *r = raw.get();
        const bool jd = c.code[1] == 'D', je = c.code[1] == 'E', jf = c.code[1] == 'F';
        setValue(r, KVDEV_WB_MODE, 9);
        setValue(r, KVDEV_COLOR_TEMP, 6100);
        setValue(r, KVDEV_WB_SHIFT_CROSS, -3);
        setValue(r, KVDEV_WB_SHIFT_TEMP, 4);
        setValue(r, KVDEV_EXPOSURE, -7);
        setValue(r, KVDEV_LEVEL_A, 1);
        setValue(r, KVDEV_LEVEL_B, 2);
        setValue(r, KVDEV_NEUTRAL, 1);
        if (jd) setValue(r, KVDEV_PARAM_PRESET, 3); // tone 0, matrix 2, colour space 1
        if (!jd) {
            setValue(r, KVDEV_MATRIX_LEVEL, -1);
            setValue(r, KVDEV_TONE_LEVEL, 2);
            setValue(r, KVDEV_COLOR_SPACE, 2);
        }
        if (je) {
            setValue(r, KVDEV_STYLE_MODE, 0);
        }
        uint16_t curves[75] = {};
        if (jd) {
            for (int k = 0; k < 3; ++k) {
                curves[25 * k] = 3;
                for (int p = 0; p < 6; ++p)
                    curves[25 * k + 1 + p] = static_cast<uint16_t>(40 * k + p);
            }
            setValue(r, KVDEV_TONE_CURVES, reinterpret_cast<intptr_t>(curves));
        }
        ASSERT_EQ(develop(r, 0), result::kOk);

        Record expected;
        expected.i16(2, 1);
        expected.word(0, 1);  // neutral
        expected.word(4, 1);  // a develop record
        expected.word(28, 9); // WB mode
        expected.word(32, KVDEV_VALUE_LIST_END);
        expected.word(36, 6100);
        expected.word(40, -3);
        expected.word(44, 4);
        expected.word(52, 1);
        expected.word(72, 2);
        expected.word(80, -7);
        if (jd) {
            expected.word(56, 3);
            expected.word(60, 1);
            expected.word(64, 0);
            expected.word(68, 2);
            for (int k = 0; k < 3; ++k) {
                expected.word(92 + 100 * k, 3);
                for (int p = 0; p < 6; ++p) expected.word(96 + 100 * k + 4 * p, 40 * k + p);
            }
        } else {
            expected.word(60, 2);
            expected.word(64, 2);
            expected.word(68, -1);
        }
        if (jf) {
            expected.word(400, 0); // the LookSet of a file that names none
        }
        const auto call = lastDevelop(c.code);
        ASSERT_EQ(call.params.size(), 8342u);
        // A file without a style block has no 3D table: none is lent (624
        // stays 0), and the whole record is as written.
        EXPECT_EQ(call.params, expected.bytes);
    }
}

TEST_F(EngineRecordTest, AsShotSendsTheSubstituteModeAndKeepsTheClickBlockValid) {
    RawObject raw(rawFile(fixtures::model::kJD2));
    DevRawObject *r = raw.get();
    r->edit.asShotSubstitute = 0x12340005;
    r->edit.clickWb = ClickWbBlock{0, {800, 832, 832, 900}};
    r->edit.wbOrigin = kv::develop::WbOrigin::Host;
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    ASSERT_EQ(develop(r, 0), result::kOk);
    EXPECT_EQ(Record{lastDevelop("JD2").params}.word(28), 5);
    EXPECT_EQ(Record{lastDevelop("JD2").params}.word(8), 1);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);

    setValue(r, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
    ASSERT_EQ(develop(r, 0), result::kOk);
    EXPECT_EQ(Record{lastDevelop("JD2").params}.word(28), 9);
    EXPECT_EQ(+r->edit.clickWb.valid, 0);
}

TEST_F(EngineRecordTest, AWhiteBalanceRunWithAClickPointAsksForFreshCoefficients) {
    RawObject raw(rawFile(fixtures::model::kJE2));
    DevRawObject *r = raw.get();
    r->edit.clickWb = ClickWbBlock{1, {1, 2, 3, 4}};
    r->edit.wbOrigin = kv::develop::WbOrigin::Host;
    r->edit.clickPoint = 100 << 16 | 50;
    ASSERT_EQ(develop(r, 7), result::kOk);
    EXPECT_EQ(Record{lastDevelop("JE2").params}.word(8), 0);
    r->edit.clickPoint = KVDEV_VALUE_LIST_END;
    r->edit.clickWb.valid = 1;
    r->edit.wbOrigin = kv::develop::WbOrigin::Host;
    ASSERT_EQ(develop(r, 7), result::kOk);
    EXPECT_EQ(Record{lastDevelop("JE2").params}.word(8), 1);
}

TEST_F(EngineRecordTest, StylesWithLevelsOfTheirOwnSendMatrixAndToneZero) {
    RawObject je(rawFile(fixtures::model::kJE2));
    setValue(je.get(), KVDEV_MATRIX_LEVEL, 2);
    setValue(je.get(), KVDEV_TONE_LEVEL, -2);
    setValue(je.get(), KVDEV_STYLE_MODE, 5);
    ASSERT_EQ(develop(je.get(), 0), result::kOk);
    EXPECT_EQ(Record{lastDevelop("JE2").params}.word(68), 0);
    EXPECT_EQ(Record{lastDevelop("JE2").params}.word(64), 0);
    EXPECT_EQ(Record{lastDevelop("JE2").params}.word(48), 5);

    RawObject jf(rawFile(fixtures::model::kJF1[1]));
    setValue(jf.get(), KVDEV_MATRIX_LEVEL, 3);
    setValue(jf.get(), KVDEV_TONE_LEVEL, -3);
    setValue(jf.get(), KVDEV_LOOKSET, 134);
    jf.get()->edit.matrixLevel = 3; // whatever the set holds
    ASSERT_EQ(develop(jf.get(), 0), result::kOk);
    const Record sent{lastDevelop("JF1").params};
    EXPECT_EQ(sent.word(68), 0);
    EXPECT_EQ(sent.word(64), 0);
    EXPECT_EQ(sent.word(400), 134);
    EXPECT_EQ(sent.word(996), 134);
}

TEST_F(EngineRecordTest, ClickPointRunsTheEngineAndKeepsItsCoefficients) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJD1);
    options.width = 600;
    options.height = 400;
    RawObject raw(options);
    DevRawObject *r = raw.get();
    fakeEngines::setImageSize(600, 400);
    fakeEngines::setWbCoefficients({11, 22, 33, 44});
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setValue(r, KVDEV_CLICK_WB_POINT, (600 - 5) << 16 | 10);
    const auto call = lastDevelop("JD1");
    EXPECT_EQ(call.mode, 7);
    EXPECT_EQ(call.outputKind, 4);
    EXPECT_EQ(call.stream, nullptr);
    EXPECT_EQ(Record{call.params}.word(32), (600 - 20) << 16 | 10);
    EXPECT_EQ(+r->edit.clickPoint, KVDEV_VALUE_LIST_END);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    EXPECT_EQ(+r->edit.clickWb.coefficients[0], 11);
    EXPECT_EQ(+r->edit.clickWb.coefficients[3], 44);

    // As shot after the click keeps the clicked coefficients and sends them.
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
    EXPECT_EQ(+r->edit.clickWb.valid, 1);
    ASSERT_EQ(develop(r, 0), result::kOk);
    const Record asShot{lastDevelop("JD1").params};
    EXPECT_EQ(asShot.word(8), 1);
    EXPECT_EQ(asShot.word(12), 11);
    EXPECT_EQ(asShot.word(24), 44);

    // With another white balance the point is only stored, and the block no longer holds.
    setValue(r, KVDEV_WB_MODE, KVDEV_WB_COLOR_TEMP);
    const size_t develops = fakeEngines::calls("JD1", "develop").size();
    setValue(r, KVDEV_CLICK_WB_POINT, 30 << 16 | 40);
    EXPECT_EQ(fakeEngines::calls("JD1", "develop").size(), develops);
    EXPECT_EQ(+r->edit.clickPoint, 30 << 16 | 40);
    EXPECT_EQ(+r->edit.clickWb.valid, 0);
}

TEST_F(EngineRecordTest, ClickClampStaysInsideATinyImage) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJE1);
    options.width = 12;
    options.height = 8;
    RawObject raw(options);
    fakeEngines::setImageSize(12, 8);
    setValue(raw.get(), KVDEV_WB_MODE, KVDEV_WB_CLICK);
    setValue(raw.get(), KVDEV_CLICK_WB_POINT, 11 << 16 | 7);
    EXPECT_EQ(Record{lastDevelop("JE1").params}.word(32), 0);
}

TEST_F(EngineRecordTest, WhiteBalanceCoefficientsComeBackBigEndian) {
    RawObject raw(rawFile(fixtures::model::kJF1[1]));
    fakeEngines::setWbCoefficients({0x0102, 0x0304, 0x10506, 0x0708});
    uint8_t buffer[512];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, buffer),
              result::kOk);
    EXPECT_EQ(lastDevelop("JF1").mode, 8);
    const uint8_t head[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(buffer, head, 8));
    for (size_t i = 8; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;

    // Setting them reads the caller's buffer and leaves it as it was.
    uint8_t given[8] = {0x7F, 0xFE, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30};
    const Bytes before(given, given + 8);
    setValue(raw.get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given));
    EXPECT_EQ(Bytes(given, given + 8), before);
    EXPECT_EQ(+raw.get()->edit.clickWb.valid, 1);
    EXPECT_EQ(+raw.get()->edit.clickWb.coefficients[0], 0x7FFE);
    EXPECT_EQ(+raw.get()->edit.clickWb.coefficients[1], 16);
}

// A coefficient query answers coefficients or an error, never zeros with
// status 0, on every engine with the item: a parameter-only object without
// coefficients (no engine object computes any) and a file whose engine
// reports a zero gain answer 0x05000060, and so does a coefficient file
// written from them; coefficients a host gave a parameter-only object are
// answered as given.
TEST_F(EngineRecordTest, ACoefficientQueryNeverAnswersZeros) {
    const struct {
        const char *name;
        uint32_t model;
        bool jb1; // three 32-bit words, else four 16-bit ones
    } models[] = {{"JD1", fixtures::model::kJD1, false},
                  {"JD2", fixtures::model::kJD2, false},
                  {"JF1", fixtures::model::kJF1[1], false},
                  {"JB1", fixtures::model::kJB1[0], true}};
    for (const auto &m : models) {
        SCOPED_TRACE(m.name);
        uint8_t buffer[512];
        RawObject plural = RawObject::plural(m.model);
        ASSERT_EQ(plural.result(), result::kOk);
        EXPECT_EQ(KVDevelopGetParamValue(plural.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, buffer),
                  result::kInvalidParameter);
        testing_support::HostStream file;
        EXPECT_EQ(KVDevelopWriteParamValueFile(plural.get(), KVDEV_WB_COEFS, file.stream()),
                  result::kInvalidParameter);

        uint8_t given[512] = {};
        if (m.jb1) {
            kvlPutU32BE(given + 0, 700);
            kvlPutU32BE(given + 4, 512);
            kvlPutU32BE(given + 8, 900);
        } else {
            for (int i = 0; i < 4; ++i) kvlPutU16BE(given + 2 * i, uint16_t(900 + i));
        }
        setValue(plural.get(), KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(given));
        ASSERT_EQ(KVDevelopGetParamValue(plural.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, buffer),
                  result::kOk);
        EXPECT_EQ(std::memcmp(buffer, given, m.jb1 ? 12 : 8), 0);

        RawObject raw(rawFile(m.model));
        ASSERT_EQ(raw.result(), result::kOk);
        fakeEngines::setWbCoefficients({0, 1024, 1024, 0});
        EXPECT_EQ(KVDevelopGetParamValue(raw.get(), KVDEV_SET_EDIT, KVDEV_WB_COEFS, buffer),
                  result::kInvalidParameter);
    }
}

TEST_F(EngineRecordTest, JF1LendsItsTablesByHandleForOneCall) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[0]);
    fixtures::StyleBlockSpec spec;
    spec.presets.fill(fixtures::pelkoPattern(5));
    options.styleBlock = fixtures::styleDataBlock(spec);
    RawObject raw(options);
    DevRawObject *r = raw.get();
    setValue(r, KVDEV_LOOKSET, 129);
    ASSERT_EQ(develop(r, 0), result::kOk);
    auto call = lastDevelop("JF1");
    ASSERT_TRUE(call.lookTable.has_value());
    EXPECT_EQ(call.lookTable->size(), 3u * 729u);
    EXPECT_FALSE(call.externalLookSet.has_value());
    EXPECT_EQ(kvParseResolveAddress(static_cast<uint32_t>(Record{call.params}.word(624))), nullptr);

    // As shot, the external record travels with its 16-bit words turned around.
    r->edit.lookSet = KVDEV_WB_AS_SHOT;
    r->edit.externalLookSetRecord[0] = 0x12;
    r->edit.externalLookSetRecord[1] = 0x34;
    ASSERT_EQ(develop(r, 0), result::kOk);
    call = lastDevelop("JF1");
    ASSERT_TRUE(call.externalLookSet.has_value());
    EXPECT_EQ((*call.externalLookSet)[0], 0x34);
    EXPECT_EQ((*call.externalLookSet)[1], 0x12);
}

TEST_F(EngineRecordTest, PluralObjectsDoNotCallTheEngine) {
    RawObject plural = RawObject::plural(fixtures::model::kJE2);
    EXPECT_EQ(develop(plural.get(), 0), result::kOk);
    EXPECT_TRUE(fakeEngines::calls().empty());
}

TEST_F(EngineRecordTest, AMissingDevelopEntryLeavesTheSetAlone) {
    RawObject raw(rawFile(fixtures::model::kJE2));
    DevRawObject *r = raw.get();
    r->edit.clickWb = ClickWbBlock{0, {5, 6, 7, 8}};
    r->edit.wbMode = KVDEV_WB_CLICK;
    engines.hide("dvEngJE2.tvl:DEImg_DevelopJE2");
    EXPECT_EQ(develop(r, 0), result::kMissingModule);
    EXPECT_EQ(+r->edit.clickWb.valid, 0);
    EXPECT_EQ(+r->edit.clickWb.coefficients[0], 5);
}

TEST_F(EngineRecordTest, AFailingDevelopStillReturnsTheEnginesBlock) {
    RawObject raw(rawFile(fixtures::model::kJE2));
    fakeEngines::setDevelopStatus(131);
    fakeEngines::setWbCoefficients({9, 8, 7, 6});
    raw.get()->edit.wbMode = KVDEV_WB_CLICK;
    EXPECT_EQ(develop(raw.get(), 7), 0x05000083u);
    EXPECT_EQ(+raw.get()->edit.clickWb.coefficients[0], 9);
    EXPECT_EQ(+raw.get()->edit.clickWb.valid, 1);
}

// Every develop hands the engine's block back, valid as shot; a block the
// engine reported itself goes to the next develop not valid, so the same
// settings send the same record again, in image develops and white-balance
// runs alike. Zeros are never valid, and a mode sent as the click's sends
// the block as it stands.
TEST_F(EngineRecordTest, TheEnginesReportComesBackAndGoesOutNotValid) {
    for (const uint32_t model : {fixtures::model::kJE2, fixtures::model::kJD2}) {
        fixtures::RawFileOptions options = rawFile(model);
        options.width = 64; // a small image: the fake writes its rows
        options.height = 48;
        RawObject raw(options);
        fakeEngines::setImageSize(64, 48);
        DevRawObject *r = raw.get();
        const char *engine = model == fixtures::model::kJE2 ? "JE2" : "JD2";
        fakeEngines::setWbCoefficients({0, 8, 7, 6});
        setValue(r, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        ASSERT_EQ(develop(r, 0), result::kOk);
        EXPECT_EQ(+r->edit.clickWb.valid, 0); // a zero is no coefficient
        EXPECT_EQ(+r->edit.clickWb.coefficients[1], 8);

        fakeEngines::setWbCoefficients({9, 8, 7, 6});
        ASSERT_EQ(develop(r, 0), result::kOk);
        const Bytes first = lastDevelop(engine).params;
        EXPECT_EQ(Record{first}.word(8), 0);
        EXPECT_EQ(+r->edit.clickWb.valid, 1);
        EXPECT_EQ(+r->edit.clickWb.coefficients[0], 9);
        ASSERT_EQ(develop(r, 0), result::kOk);
        EXPECT_EQ(Record{lastDevelop(engine).params}.word(8), 0);
        EXPECT_EQ(Record{lastDevelop(engine).params}.word(12), 9);
        EXPECT_EQ(+r->edit.clickWb.valid, 1);
        for (int32_t mode : {7, 8}) {
            ASSERT_EQ(develop(r, mode), result::kOk);
            EXPECT_EQ(Record{lastDevelop(engine).params}.word(8), 0) << mode;
        }
        // A preset develop hands back its coefficients, not valid.
        setValue(r, KVDEV_WB_MODE, 3);
        fakeEngines::setWbCoefficients({5, 4, 3, 2});
        ASSERT_EQ(develop(r, 0), result::kOk);
        EXPECT_EQ(+r->edit.clickWb.valid, 0);
        EXPECT_EQ(+r->edit.clickWb.coefficients[0], 5);

        // WB mode -1, also as the substitute of the as-shot mode, sends
        // the engine's report as it stands.
        setValue(r, KVDEV_WB_MODE, KVDEV_WB_CLICK);
        r->edit.clickWb.valid = 1;
        ASSERT_EQ(develop(r, 0), result::kOk);
        EXPECT_EQ(Record{lastDevelop(engine).params}.word(8), 1);
        r->edit.wbMode = KVDEV_WB_AS_SHOT;
        r->edit.asShotSubstitute = -1;
        ASSERT_EQ(develop(r, 0), result::kOk);
        EXPECT_EQ(Record{lastDevelop(engine).params}.word(8), 1);
        EXPECT_EQ(Record{lastDevelop(engine).params}.word(28), 0xFFFF);
    }
}

} // namespace
} // namespace develop_test
