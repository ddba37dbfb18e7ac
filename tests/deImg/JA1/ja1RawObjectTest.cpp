// The JA1 raw object's state: two objects developed in turn each keep the
// black and statistics of their own plane, a develop that finds its plane
// cached uses the values measured on it (even after the stream was
// replaced), an unfocus drops both, and WB modes without a rule are
// refused before anything is decoded.
#include "JA1/ja1RawObject.h"

#include "ja1PlaneSupport.h"
#include "records/engineStatus.h"

#include <gtest/gtest.h>

#include <memory>

namespace ja1_tests {
namespace {

// 128 x 24, crop (4, 2) to (123, 21), mask (0, 0) to (2, 23): columns 0
// and 1 of rows 0 to 22, twelve even and eleven odd rows.
const SensorWords kSensor = {34, 128, 24, 0, 0, 4, 2, 123, 21, 0, 0, 2, 23};

// A grey scene (each colour's light 100) behind a mask of the given
// levels by colour (G1, R, B, G2).
Bytes fileWithMask(std::array<uint16_t, 4> mask) {
    const OlderTrwSpec spec = ja1Spec(kSensor, simpleCodesRecord());
    return ja1File(
        spec, [=](uint32_t x, uint32_t y) { return x < 2 ? mask[colourAt(x, y)] : uint16_t(468); });
}

const Bytes &fileA() {
    static const Bytes f = fileWithMask({400, 300, 400, 400});
    return f;
}
const Bytes &fileB() {
    static const Bytes f = fileWithMask({300, 400, 500, 300});
    return f;
}

struct ObjectDeleter {
    void operator()(RawRecord *r) const { EXPECT_EQ(DisposeJA1RawObject(r), 0); }
};
using Object = std::unique_ptr<RawRecord, ObjectDeleter>;

Object create(HostStream &host) {
    RawRecord *r = nullptr;
    EXPECT_EQ(CreateJA1RawObject(host.stream(), &r), 0);
    return Object(r);
}

// Parameters that ask for the automatic white balance.
EngineDevParamsJA1 automatic() {
    EngineDevParamsJA1 p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.wbMode = 0;
    return p;
}

using Gains = std::array<int32_t, 4>;
Gains gainsOf(const EngineDevParamsJA1 &p) {
    return {p.wb.gains[0], p.wb.gains[1], p.wb.gains[2], p.wb.gains[3]};
}

// The automatic gains of a fresh object on the file.
Gains freshGains(const Bytes &file) {
    HostStream host(file);
    Object o = create(host);
    EngineDevParamsJA1 p = automatic();
    EXPECT_EQ(DevelopWhiteBalance(o.get(), &p), 0);
    EXPECT_EQ(int32_t{p.wb.valid}, 1);
    return gainsOf(p);
}

// The black sums by colour (G1, R, B, G2) of the two files.
const std::array<uint32_t, 4> kSumsA = {12 * 400, 12 * 300, 11 * 400, 11 * 400};
const std::array<uint32_t, 4> kSumsB = {12 * 300, 12 * 400, 11 * 500, 11 * 300};

TEST(Ja1RawObject, ObjectsDevelopedInTurnKeepTheirOwnValues) {
    HostStream hostA(fileA()), hostB(fileB());
    Object a = create(hostA), b = create(hostB);
    kvlStream *planeA = nullptr, *planeB = nullptr;
    const PlaneMeasurement *m = nullptr;
    {
        DevelopPlanes planes(*a);
        ASSERT_EQ(planes.full(true, &planeA, &m), 0);
        EXPECT_EQ(m->black.sum, kSumsA);
    }
    {
        DevelopPlanes planes(*b);
        ASSERT_EQ(planes.full(true, &planeB, &m), 0);
        EXPECT_EQ(m->black.sum, kSumsB);
        EXPECT_EQ(m->black.count, (std::array<uint32_t, 4>{12, 12, 11, 11}));
    }
    // A's develop after B's decode finds A's plane and A's values.
    DevelopPlanes again(*a);
    kvlStream *plane = nullptr;
    ASSERT_EQ(again.full(false, &plane, &m), 0);
    EXPECT_EQ(plane, planeA);
    EXPECT_EQ(m->black.sum, kSumsA);
    EXPECT_GT(m->statistics.classes[3].count, 0);

    const Gains expectedA = freshGains(fileA()), expectedB = freshGains(fileB());
    EXPECT_NE(expectedA, expectedB); // the blacks differ by colour
    for (int turn = 0; turn < 2; ++turn) {
        EngineDevParamsJA1 pa = automatic(), pb = automatic();
        ASSERT_EQ(DevelopWhiteBalance(a.get(), &pa), 0);
        ASSERT_EQ(DevelopWhiteBalance(b.get(), &pb), 0);
        EXPECT_EQ(gainsOf(pa), expectedA) << turn;
        EXPECT_EQ(gainsOf(pb), expectedB) << turn;
    }
}

TEST(Ja1RawObject, CachedPlaneDevelopsWithItsOwnValues) {
    const Gains expectedA = freshGains(fileA()), expectedB = freshGains(fileB());
    HostStream hostA(fileA()), hostB(fileB());
    Object o = create(hostA);
    {
        DevelopPlanes planes(*o);
        kvlStream *plane = nullptr;
        const PlaneMeasurement *m = nullptr;
        ASSERT_EQ(planes.full(true, &plane, &m), 0);
    }
    // The stream is replaced; the cached plane and its values stay, and
    // nothing is read from the new stream.
    ASSERT_EQ(ReplaceStreamOfJA1Raw(o.get(), hostB.stream()), 0);
    EngineDevParamsJA1 p = automatic();
    ASSERT_EQ(DevelopWhiteBalance(o.get(), &p), 0);
    EXPECT_EQ(gainsOf(p), expectedA);
    EXPECT_EQ(hostB.calls(Call::Read), 0);

    // Unfocused, the object drops its plane with its values and its record:
    // the next develop reads and decodes the new file.
    ASSERT_EQ(UnFocusJA1RawObject(o.get()), 0);
    EXPECT_EQ(o->fullPlane, nullptr);
    EXPECT_EQ(o->record, nullptr);
    p = automatic();
    ASSERT_EQ(DevelopWhiteBalance(o.get(), &p), 0);
    EXPECT_EQ(gainsOf(p), expectedB);
    EXPECT_EQ(o->fullPlane, nullptr); // a white-balance develop keeps no plane
}

TEST(Ja1RawObject, ModesWithoutARuleAreRefusedBeforeDecoding) {
    // The file's mode at capture (record 0x102A byte 14) is 0x1031.
    struct Case {
        const char *name;
        int16_t valid, wbMode, wbValid;
        bool nullParams;
    };
    const Case cases[] = {
        {"mode 7", 1, 7, 0, false},
        {"mode 7 with valid gains (cleared for mode 7)", 1, 7, 1, false},
        {"mode -2", 1, -2, 0, false},
        {"the camera's mode", 1, -10, 0, false},
        {"a record not valid takes the camera's mode", 0, 2, 0, false},
        {"no record", 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(fileA());
        Object o = create(host);
        host.resetCalls();
        EngineDevParamsJA1 p = automatic();
        p.valid = c.valid;
        p.wbMode = c.wbMode;
        p.wb.valid = c.wbValid;
        p.levelA = 2;
        EXPECT_EQ(DevelopWhiteBalance(o.get(), c.nullParams ? nullptr : &p), status::BadArgument);
        EXPECT_EQ(host.calls(Call::Read), 0);
        EXPECT_EQ(host.calls(Call::Open), 0);
        EXPECT_EQ(int32_t{p.wb.valid}, 0);
        if (c.valid != 1 && !c.nullParams) {
            EXPECT_EQ(int32_t{p.wbMode}, -10); // written into the caller's record
            EXPECT_EQ(int32_t{p.levelA}, -10);
        }
    }
    // A mode with a rule and valid gains keeps them.
    HostStream host(fileA());
    Object o = create(host);
    EngineDevParamsJA1 p = automatic();
    p.wbMode = 6;
    p.wb.valid = 1;
    p.wb.gains[0] = 999;
    ASSERT_EQ(DevelopWhiteBalance(o.get(), &p), 0);
    EXPECT_EQ(int32_t{p.wb.gains[0]}, 999);
}

} // namespace
} // namespace ja1_tests
