// The raw line caches: a plane's layout in its "Cash" stream, plane sets made
// whole or not at all, a cached stage moving its caches with its lines, and
// the raw loader over strips from the test-side lossless writer: black
// levels in the order of the CFA code, the plane kept until released, and
// every failure reported with nothing kept.
#include "core/cashHolder.h"

#include "core/imgProcCached.h"
#include "core/sourceStreamReader.h"
#include "hostStream.h"
#include "losslessJpegWriter.h"
#include "nodeHarness.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace cash_holder_tests {

using namespace kv::img::core;
using testing_support::Call;
using testing_support::HostStream;

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<uint16_t>;

// Reads n bytes at an offset through the stream's callbacks.
Bytes readStream(kvlStream *s, uint32_t offset, uint32_t n) {
    int32_t err = 0;
    s->Seek(s->context, KVL_SEEK_SET, int32_t(offset), &err);
    EXPECT_EQ(err, 0);
    Bytes bytes(n);
    uint32_t length = n;
    s->Read(s->context, bytes.data(), &length, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(length, n);
    return bytes;
}

// Lines of 20000 samples: 40000 bytes each, beyond a 16-bit pitch. The plane
// starts 10 lines into its zero-filled block, with 10 lines after it; the
// stream reaches the whole block.
TEST(CashBuffer, LinesSitBetweenMarginsOfTenLines) {
    Status status;
    std::unique_ptr<CCashBuffer> plane = CCashBuffer::Create({0, 19999, 5, 7}, 2, &status);
    ASSERT_TRUE(plane) << status.number();
    EXPECT_EQ(plane->Pitch(), 40000);
    EXPECT_EQ(plane->BlockSize(), 23u * 40000);
    EXPECT_EQ(kvlMemStreamSize(plane->Materialize()), 23u * 40000);
    uint8_t *block = plane->Block();
    EXPECT_EQ(plane->FirstLinePointer(), block + 400000);
    EXPECT_TRUE(std::all_of(block, block + 23 * 40000, [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(plane->SeekLine(7).number(), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(plane->LinePointer(0)), block + 480000);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(plane->LinePointer(-12)), block);
    EXPECT_EQ(plane->NextLine().number(), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(plane->LinePointer(-1)), block + 480000);
    // What is written through a line pointer is read through the stream:
    // the end of line 6, the plane's second.
    (void)plane->SeekLine(6);
    plane->LinePointer(0)[19999] = 0xBEEF;
    EXPECT_EQ(readStream(plane->Materialize(), 12 * 40000 - 2, 2), (Bytes{0xEF, 0xBE}));
}

// A plane that cannot be had fails, and a set with one such plane fails as a
// whole; the sizes are formed in 64 bits, never wrapped into a small block.
TEST(CashBuffer, PlanesAndSetsThatCannotBeHad) {
    struct Case {
        PlaneExtent extent;
        int32_t bytesPerColumn;
        int32_t status;
    };
    const Case cases[] = {
        {{0, -1, 0, 9}, 2, 96},           // no columns
        {{0, 9, 5, 4}, 2, 96},            // no lines
        {{0, 9, 0, 9}, 0, 96},            // no bytes a column
        {{0, 65535, 0, 65535}, 2, 3},     // 8.6 GB
        {{0, 32767, 0, 32767}, 4, 3},     // 4 GiB + 2.6 MB: wraps to a small u32
        {{-65536, 65535, 0, 8000}, 2, 3}, // 2.1 GB: beyond the 1 GiB of a memory stream
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extent.lastColumn);
        Status status;
        EXPECT_FALSE(CCashBuffer::Create(c.extent, c.bytesPerColumn, &status));
        EXPECT_EQ(status.number(), c.status);
        status = {};
        EXPECT_FALSE(CCashPlaneSet::Create(c.extent, c.bytesPerColumn, &status));
        EXPECT_EQ(status.number(), c.status);
    }
    Status status;
    std::unique_ptr<CCashPlaneSet> set = CCashPlaneSet::Create({2, 9, 1, 4}, 2, &status);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->valid, 0);
    for (int k = 0; k < CCashPlaneSet::kPlanes; ++k) {
        ASSERT_NE(set->Plane(k), nullptr);
        EXPECT_EQ(set->Plane(k)->Pitch(), 16);
        for (int j = 0; j < k; ++j) EXPECT_NE(set->Plane(k)->Block(), set->Plane(j)->Block());
    }
    EXPECT_EQ(set->Plane(4), nullptr);
}

// A stage with two cached outputs over planes of its crop rectangle: its
// caches follow its current line; with the cached-source flag a start only
// moves them and pulls nothing upstream.
class CachedStage : public CImgProcCached {
public:
    CachedStage(const SensorInfoRecord &geometry, CCashPlaneSet *planes)
        : CImgProcCached("cached", 1, geometry, 4, 2, 1), planes_(planes) {
        SetKind(StageKind::PreDecimate);
    }
    using CImgProc::SetCachedSource;
    Status Prepare() override {
        SetCache(0, planes_->Plane(0));
        SetCache(1, planes_->Plane(1));
        return CImgProc::Prepare();
    }
    Status Process(int32_t, int32_t) override {
        ++processed;
        return {};
    }
    int processed = 0;

private:
    CCashPlaneSet *planes_;
};

TEST(ImgProcCached, CachesFollowTheCurrentLine) {
    SensorInfoRecord g = nodeHarness::geometry(16, 12);
    g[sensor::CropLeft] = 2;
    g[sensor::CropTop] = 1;
    g[sensor::CropRight] = 9;
    g[sensor::CropBottom] = 10;
    Status status;
    std::unique_ptr<CCashPlaneSet> planes = CCashPlaneSet::Create({2, 9, 1, 10}, 2, &status);
    ASSERT_TRUE(planes);
    nodeHarness::StubStage upstream(StageKind::Interpolation, 16, 1,
                                    [](int32_t, int32_t) { return nodeHarness::Line(16, 0); });
    CachedStage cached(g, planes.get());
    ASSERT_EQ(cached.AddInput(&upstream).number(), 0);
    EXPECT_EQ(cached.CacheExtent().firstColumn, 2);
    EXPECT_EQ(cached.CacheExtent().lastColumn, 9);
    EXPECT_EQ(cached.CacheExtent().firstLine, 1);
    EXPECT_EQ(cached.CacheExtent().lastLine, 10);
    EXPECT_EQ(cached.CacheCount(), 2);
    EXPECT_EQ(cached.OutputCount(), 0); // no rings
    EXPECT_EQ(cached.LinePointer(0, 0), nullptr);

    const auto lineOf = [&](int k) {
        return (reinterpret_cast<uint8_t *>(planes->Plane(k)->LinePointer(0)) -
                planes->Plane(k)->FirstLinePointer()) /
               16;
    };
    ASSERT_EQ(cached.StartLine(4).number(), 0);
    EXPECT_EQ(lineOf(0), 3); // line 4 is the plane's fourth
    EXPECT_EQ(lineOf(1), 3);
    ASSERT_EQ(cached.RequestLine(5).number(), 0);
    EXPECT_EQ(lineOf(0), 4);
    EXPECT_EQ(lineOf(1), 4);
    EXPECT_EQ(cached.processed, 2);
    EXPECT_EQ(upstream.served.size(), 2u);

    cached.SetCachedSource(true);
    ASSERT_EQ(cached.StartLine(8).number(), 0);
    ASSERT_EQ(cached.RequestLine(9).number(), 0);
    EXPECT_EQ(lineOf(0), 8);
    EXPECT_EQ(cached.CurrentLine(), 9);
    EXPECT_EQ(cached.processed, 2); // nothing computed, nothing pulled
    EXPECT_EQ(upstream.served.size(), 2u);

    // A cached stage that does not build its caches cannot start.
    struct Unbuilt : CImgProcCached {
        explicit Unbuilt(const SensorInfoRecord &g) : CImgProcCached("unbuilt", 1, g, 4, 1, 1) {}
        Status Process(int32_t, int32_t) override { return {}; }
    } unbuilt(g);
    EXPECT_EQ(unbuilt.StartLine(0).number(), 1);
}

// The loader's strip: 4 pixels (8 samples) by 6 lines of 14-bit samples,
// behind 37 bytes of something else in the file and before 11 more.
constexpr uint32_t kWidth = 8, kHeight = 6, kStripAt = 37;
constexpr std::array<uint16_t, 4> kBlack = {100, 200, 300, 400}; // B0..B3

uint16_t imageSample(uint32_t y, uint32_t x) {
    return uint16_t(1000 + 97 * y + 31 * x + (x & 1) * 250);
}

Bytes rawFile(uint16_t (*sample)(uint32_t y, uint32_t x) = imageSample) {
    Plane samples;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) samples.push_back(sample(y, x));
    fixtures::LosslessJpegOptions o;
    o.width = kWidth / 2;
    o.height = kHeight;
    Bytes file(kStripAt, 0x5A);
    const Bytes strip = fixtures::losslessJpeg(o, samples);
    file.insert(file.end(), strip.begin(), strip.end());
    file.insert(file.end(), 11, 0xA5);
    return file;
}

RawInfoBlock rawInfo(uint32_t cfaPattern) {
    RawInfoBlock info;
    info.savedSensor[sensor::Width] = kWidth;
    info.savedSensor[sensor::Height] = kHeight;
    info.mainImage.stripOffset = kStripAt;
    info.mainImage.cfaPattern = cfaPattern;
    std::copy(kBlack.begin(), kBlack.end(), info.blackLevels);
    return info;
}

// The plane as the stream holds it, line after line from its first byte.
Plane planeOf(kvlStream *stream) {
    const Bytes bytes = readStream(stream, 0, kWidth * kHeight * 2);
    Plane plane;
    for (size_t i = 0; i < bytes.size(); i += 2)
        plane.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return plane;
}

// The image less K0, K1 on even lines (even, odd columns) and K2, K3 on odd
// lines.
Plane expectedPlane(const std::array<uint16_t, 4> &k) {
    Plane plane;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            plane.push_back(uint16_t(imageSample(y, x) - k[2 * (y % 2) + x % 2]));
    return plane;
}

TEST(RawLoading, DecodesWithTheBlackLevelsInTheOrderOfTheCfaCode) {
    struct Case {
        uint32_t cfa;
        std::array<uint16_t, 4> k; // B indices 0..3 are 100..400
        uint32_t readPiece;
    };
    const Case cases[] = {
        {1, {100, 300, 200, 400}, 0}, {2, {300, 100, 400, 200}, 3}, {3, {200, 400, 100, 300}, 0},
        {4, {400, 200, 300, 100}, 0}, {0, {100, 300, 200, 400}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cfa);
        HostStream file(rawFile());
        file.setReadPiece(c.readPiece);
        CCashHolder holder;
        kvlStream *plane = nullptr;
        ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), rawInfo(c.cfa), &plane).ok());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane, holder.RawPlane()->Materialize());
        EXPECT_EQ(kvlMemStreamSize(plane), kWidth * (kHeight + 20) * 2);
        EXPECT_EQ(planeOf(plane), expectedPlane(c.k));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.lastOpenMode(), KVL_OPEN_READ);
    }
}

// One fixed black level for every position, whatever the file's four and
// its CFA code: samples of 0..279 less 128, those below it stored as 0.
TEST(RawLoading, OneFixedBlackLevelWithTheFloorAtZero) {
    const auto dark = [](uint32_t y, uint32_t x) { return uint16_t(40 * ((x + 3 * y) % 7)); };
    HostStream file(rawFile(dark));
    CCashHolder holder;
    kvlStream *plane = nullptr;
    RawLoadRule rule;
    rule.black = BlackSource::Fixed;
    rule.fixedBlack = 128;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), rawInfo(3), &plane, rule).ok());
    Plane expected;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            expected.push_back(uint16_t(std::max(dark(y, x) - 128, 0)));
    EXPECT_EQ(planeOf(plane), expected);
}

TEST(RawLoading, ThePlaneIsKeptUntilReleased) {
    HostStream file(rawFile());
    const RawInfoBlock info = rawInfo(3);
    CCashHolder holder;
    kvlStream *first = nullptr;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), info, &first).ok());
    EXPECT_EQ(file.calls(Call::Read), 1);

    file.resetCalls();
    kvlStream *again = nullptr;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), info, &again).ok());
    EXPECT_EQ(again, first);
    for (Call c : {Call::Open, Call::Seek, Call::Tell, Call::Read, Call::Close})
        EXPECT_EQ(file.calls(c), 0);

    holder.Release();
    EXPECT_EQ(holder.RawPlane(), nullptr);
    kvlStream *reloaded = nullptr;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), info, &reloaded).ok());
    EXPECT_EQ(file.calls(Call::Read), 1);
    EXPECT_EQ(planeOf(reloaded), expectedPlane({200, 400, 100, 300}));
}

// The source stream reader over the loaded plane serves its black-subtracted
// lines, the last one repeated below the plane.
TEST(RawLoading, TheSourceStageReadsThePlane) {
    HostStream file(rawFile());
    CCashHolder holder;
    kvlStream *plane = nullptr;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), rawInfo(1), &plane).ok());
    const Plane expected = expectedPlane({100, 300, 200, 400});
    CSourceStreamReaderNode source(plane, nodeHarness::geometry(kWidth, kHeight), 2, 0,
                                   kHeight - 1);
    ASSERT_EQ(source.SetOwner(nullptr, nullptr).number(), 0);
    for (int32_t y = 0; y < int32_t(kHeight) + 2; ++y) {
        ASSERT_EQ((y == 0 ? source.StartLine(0) : source.RequestLine(y)).number(), 0);
        const int32_t *line = source.LinePointer(0, 0);
        ASSERT_NE(line, nullptr);
        const size_t from = size_t(std::min<int32_t>(y, kHeight - 1)) * kWidth;
        EXPECT_TRUE(std::equal(line, line + kWidth, expected.begin() + from)) << y;
    }
}

// Every failure answers a status and keeps no plane, the file is closed
// whenever it was opened, and the next load over a sound file succeeds.
TEST(RawLoading, FailuresAreReportedAndNothingIsKept) {
    constexpr int32_t kHostError = 1234;
    struct Case {
        const char *what;
        Call failing;
        int nth;
        std::function<void(RawInfoBlock &, Bytes &)> damage;
        int32_t status;
        int opens, closes; // calls made
    };
    const auto none = [](RawInfoBlock &, Bytes &) {};
    const Case cases[] = {
        {"open", Call::Open, 1, none, kHostError, 1, 0},
        {"seek to the end", Call::Seek, 1, none, kHostError, 1, 1},
        {"tell", Call::Tell, 1, none, kHostError, 1, 1},
        {"seek to the start", Call::Seek, 2, none, kHostError, 1, 1},
        {"read", Call::Read, 1, none, kHostError, 1, 1},
        {"close", Call::Close, 1, none, kHostError, 1, 1},
        {"no SOI at the strip", Call::Count, 0,
         [](RawInfoBlock &info, Bytes &) { info.mainImage.stripOffset -= 1; }, 96, 1, 1},
        {"strip beyond the file", Call::Count, 0,
         [](RawInfoBlock &info, Bytes &f) { info.mainImage.stripOffset = uint32_t(f.size()); }, 96,
         1, 1},
        {"frame of another size", Call::Count, 0,
         [](RawInfoBlock &info, Bytes &) { info.savedSensor[sensor::Width] = 10; }, 96, 1, 1},
        {"truncated strip", Call::Count, 0,
         [](RawInfoBlock &, Bytes &f) { f.resize(kStripAt + 20); }, 96, 1, 1},
        {"no sensor size", Call::Count, 0,
         [](RawInfoBlock &info, Bytes &) { info.savedSensor[sensor::Height] = 0; }, 96, 0, 0},
        {"sensor larger than its strip can code", Call::Count, 0,
         [](RawInfoBlock &info, Bytes &) {
             info.savedSensor[sensor::Width] = 65535;
             info.savedSensor[sensor::Height] = 65535;
         },
         96, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawInfoBlock info = rawInfo(1);
        Bytes bytes = rawFile();
        c.damage(info, bytes);
        HostStream file(bytes);
        if (c.failing != Call::Count) file.failCall(c.failing, c.nth, kHostError);
        CCashHolder holder;
        kvlStream *plane = reinterpret_cast<kvlStream *>(&holder);
        EXPECT_EQ(holder.LoadRawIntoCash(file.stream(), info, &plane).number(), c.status);
        EXPECT_EQ(plane, nullptr);
        EXPECT_EQ(holder.RawPlane(), nullptr);
        EXPECT_EQ(file.calls(Call::Open), c.opens);
        EXPECT_EQ(file.calls(Call::Close), c.closes);
        if (c.failing != Call::Close) {
            EXPECT_FALSE(file.isOpen());
        }

        HostStream sound(rawFile());
        ASSERT_TRUE(holder.LoadRawIntoCash(sound.stream(), rawInfo(1), &plane).ok());
        EXPECT_EQ(planeOf(plane), expectedPlane({100, 300, 200, 400}));
    }
}

TEST(RawLoading, AHostWithoutOpenAndClose) {
    HostStream file(rawFile());
    file.drop(Call::Open);
    file.drop(Call::Close);
    CCashHolder holder;
    kvlStream *plane = nullptr;
    ASSERT_TRUE(holder.LoadRawIntoCash(file.stream(), rawInfo(1), &plane).ok());
    EXPECT_EQ(planeOf(plane), expectedPlane({100, 300, 200, 400}));
}

} // namespace

} // namespace cash_holder_tests
