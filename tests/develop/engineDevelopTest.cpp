// Develops through the develop library and the real JE2, JE1, JD2, JD1, JF1, JC1, JC2 and JA1
// engines (the kit's output folder): a flat field developed by KVDevelopEx into a BMP file of the
// image's size that is flat and neutral, the developed rows converted to a DCF JPEG that the
// parsing library walks and TurboJPEG decodes to the same size and colour, regions at every scale
// whose reported size is the size written, and a damaged sensor record that is refused without
// reserving its plane. On every engine, JB1's too: regions one row high or one column wide that
// equal the whole scaled image there, "as shot" that develops the white balance at capture every
// time, and 16-bit rows below full size that keep the full-size values.
#include "engineFiles.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "probeFixtures.h"
#include "publicNumbers.h"
#include "rawObjectFixtures.h"
#include "streams/filterStreams.h"
#include "styleFixtures.h"
#include "tqDvlp.h"
#include "tqParse.h"
#include "trwSensorFixtures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using engine_files::ja1File;
using engine_files::jb1PatternFile;
using engine_files::jc1PatternFile;
using engine_files::jc2PatternFile;
using engine_files::jd1ColorData;
using engine_files::jd1File;
using engine_files::jf1File;
using engine_files::kJa1Height;
using engine_files::kJa1Width;
using engine_files::patternSample;
using engine_files::RealEngines;
using engine_files::tr2Pattern;
using testing_support::HostStream;

constexpr uint32_t kWidth = 56, kHeight = 44; // the fixtures' crop

// A flat field: every sensor sample 400 above the black levels (within 3;
// the JD2 engine's black is 128), well inside the output's range. A JD2
// file carries its own record 68.
Bytes flatFile(uint32_t modelId) {
    if (modelId == fixtures::model::kJD2)
        return fixtures::rawTr2File(fixtures::jd2DevelopOptions(
            fixtures::Jd2Record68::Whole, std::vector<uint16_t>(64 * 48, 528)));
    return fixtures::rawTr2File(
        fixtures::jeDevelopOptions(modelId, std::vector<uint16_t>(64 * 48, 912)));
}

// The pixels are all within 2 of the first one, whose channels lie within
// 12 of each other (the fixture's colour tables shift the colour
// differences by a constant), and unsaturated; the border where the filters
// reach past the image is left out.
void expectFlatNeutral(const std::vector<develop_test::Rgb> &pixels) {
    ASSERT_FALSE(pixels.empty());
    const develop_test::Rgb ref = pixels.front();
    for (const develop_test::Rgb &p : pixels) ASSERT_TRUE(develop_test::near(p, ref, 2));
    EXPECT_LE(std::abs(ref.r - ref.g), 12);
    EXPECT_LE(std::abs(ref.b - ref.g), 12);
    EXPECT_GT(ref.g, 20);
    EXPECT_LT(ref.g, 200);
}

std::vector<develop_test::Rgb> inner(const Bytes &rgb, uint32_t stride, uint32_t width,
                                     uint32_t height, uint32_t margin) {
    std::vector<develop_test::Rgb> pixels;
    for (uint32_t y = margin; y + margin < height; ++y)
        for (uint32_t x = margin; x + margin < width; ++x) {
            const uint8_t *p = &rgb[size_t(y) * stride + 3 * size_t(x)];
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

// The flat field of the file developed by KVDevelopEx into a BMP file of the
// image's size, top-down, flat and neutral inside the filters' border.
void flatFieldIntoABmpFile(const Bytes &flat, uint32_t width, uint32_t height, uint32_t border) {
    HostStream file(flat);
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    HostStream bmp;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 14, nullptr, bmp.stream()), 0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    const Bytes pixels = develop_test::topDownBmpPixels(bmp.data(), width, height);
    ASSERT_FALSE(pixels.empty());
    // BMP pixels are B, G, R: neutrality does not care, flatness neither.
    expectFlatNeutral(inner(pixels, (width * 3 + 3) & ~3u, width, height, border));
}

class EngineDevelop : public ::testing::TestWithParam<uint32_t> {
protected:
    RealEngines engines;
};

TEST_P(EngineDevelop, FlatFieldIntoABmpFile) {
    flatFieldIntoABmpFile(flatFile(GetParam()), kWidth, kHeight, 4);
}

TEST_P(EngineDevelop, DevelopedRowsIntoADcfJpeg) {
    HostStream file(flatFile(GetParam()));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
    ASSERT_EQ(rows.data().size(), size_t(kWidth) * kHeight * 3);

    HostStream image(rows.data());
    PixmapInfo info = kv::develop::rgbPixmap(kv::develop::pixmapKind::RgbRows, kWidth, kHeight);
    kvlPropertyRecord *records[] = {nullptr};
    HostStream dcf;
    ASSERT_EQ(KVDevelopConvertToDCFeX2(raw, image.stream(), nullptr, 0, 0, 0, 0, 0, &info, nullptr,
                                       nullptr, records, dcf.stream(), 0),
              0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);

    // The parsing library walks it as a JPEG with Exif.
    HostStream walked(dcf.data());
    kvlPixmapHead thumbnail{};
    PixmapInfo parsed{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    ASSERT_EQ(KVParseThumbnailFileStreamEx2(walked.stream(), 0, &thumbnail, &parsed, nullptr,
                                            &capture, &exposure, nullptr, nullptr, nullptr,
                                            nullptr),
              0u);
    const develop_test::DecodedJpeg decoded = develop_test::decodeJpeg(dcf.data());
    ASSERT_EQ(decoded.width, int(kWidth));
    ASSERT_EQ(decoded.height, int(kHeight));
    ASSERT_FALSE(decoded.rgb.empty());
    // The coded image keeps the developed colour within the coder's loss.
    const size_t centre = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
    const Bytes &d = rows.data();
    const develop_test::Rgb developed = {d[centre], d[centre + 1], d[centre + 2]};
    for (const develop_test::Rgb &p : inner(decoded.rgb, kWidth * 3, kWidth, kHeight, 4))
        ASSERT_TRUE(develop_test::near(p, developed, 6));
}

INSTANTIATE_TEST_SUITE_P(CoreEngines, EngineDevelop,
                         ::testing::Values(fixtures::model::kJE2, fixtures::model::kJE1,
                                           fixtures::model::kJD2));

// ---------------------------------------------------------------------------
// JD2 files with and without their record 68

struct Jd2Develop {
    const char *name;
    int32_t mode;
    DevRegion region; // scale and region of a scaled develop
    uint32_t width, height;
};

// Full size, 1/8, the thumbnail frame and a region read at 1/2, each
// developed twice into 8-bit rows: the rows and bytes per row the request
// asks for, the same bytes both times, and (the whole record only) a flat
// field developed flat.
const Jd2Develop kJd2Develops[] = {
    {"full", KVDEV_MODE_FULL, {}, kWidth, kHeight},
    {"eighth", KVDEV_MODE_SCALED, {0, 0, 0, 0, 512, 0, 0}, kWidth / 8, kHeight / 8},
    {"thumbnail", KVDEV_MODE_THUMBNAIL, {}, 160, 120},
    {"region at half", KVDEV_MODE_SCALED, {4, 19, 3, 14, 2048, 0, 0}, 16, 12},
};

// The develop made twice into 8-bit rows: the size the request asks for
// (also reported for a scaled develop) and the same bytes both times; the
// first pass's rows.
Bytes developTwice(DevRawObject *raw, const Jd2Develop &d) {
    Bytes first;
    for (int pass = 0; pass < 2; ++pass) {
        DevRegion region = d.region;
        HostStream out;
        const uint32_t status = KVDevelopEx(
            raw, d.mode, 4, d.mode == KVDEV_MODE_SCALED ? &region : nullptr, out.stream());
        EXPECT_EQ(status, 0u);
        if (status != 0) return {};
        if (d.mode == KVDEV_MODE_SCALED) {
            EXPECT_EQ(uint32_t(region.outWidth), d.width);
            EXPECT_EQ(uint32_t(region.outHeight), d.height);
        }
        EXPECT_EQ(out.data().size(), size_t(d.width) * d.height * 3);
        if (pass == 0)
            first = out.data();
        else
            EXPECT_TRUE(out.data() == first);
    }
    return first;
}

class Jd2EngineDevelop : public ::testing::TestWithParam<fixtures::Jd2Record68> {
protected:
    RealEngines engines;
};

TEST_P(Jd2EngineDevelop, EveryKindOfDevelopRepeatsItsBytes) {
    HostStream file(fixtures::rawTr2File(
        fixtures::jd2DevelopOptions(GetParam(), std::vector<uint16_t>(64 * 48, 528))));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    for (const Jd2Develop &d : kJd2Develops) {
        SCOPED_TRACE(d.name);
        const Bytes first = developTwice(raw, d);
        ASSERT_FALSE(first.empty());
        if (GetParam() == fixtures::Jd2Record68::Whole && d.mode == KVDEV_MODE_FULL)
            expectFlatNeutral(inner(first, d.width * 3, d.width, d.height, 4));
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

INSTANTIATE_TEST_SUITE_P(Records, Jd2EngineDevelop,
                         ::testing::Values(fixtures::Jd2Record68::Whole,
                                           fixtures::Jd2Record68::Missing),
                         [](const ::testing::TestParamInfo<fixtures::Jd2Record68> &info) {
                             return std::string(info.param == fixtures::Jd2Record68::Whole
                                                    ? "WithRecord68"
                                                    : "WithoutRecord68");
                         });

// ---------------------------------------------------------------------------
// Regions at every scale

// A JC1 file of a flat field whose sensor crop is width x height (the
// engine's own size); the library reports 3072 x 2048 for every JC1 file.
Bytes jc1FlatFile(uint16_t width, uint16_t height) {
    jc1_files::Jc1File f = jc1_files::hostSized([](uint32_t, uint32_t) { return uint16_t(1600); });
    f.width = uint16_t(width + 8);
    f.height = uint16_t(height + 8);
    f.cropRight = uint16_t(f.cropLeft + width - 1);
    f.cropBottom = uint16_t(f.cropTop + height - 1);
    f.maskBottom = uint16_t(f.height - 1);
    return jc1_files::jc1HostFile(f);
}

// An engine's file, the image size the library reports for it and the
// scales at which the engine develops that size.
struct EngineFile {
    const char *name;
    std::function<Bytes()> file;
    int32_t width, height;
    std::vector<int32_t> developing;
};

// A region in pixels of the image at the scale (sw x sh, at least 1 x 1);
// the parts stay small, so that a develop of a large image stays short.
struct RegionCase {
    const char *name;
    std::function<DevRegion(int32_t sw, int32_t sh)> region;
    bool proper; // the engine develops it as asked
};

const RegionCase kRegionCases[] = {
    {"no region", [](int32_t, int32_t) { return DevRegion{7, 0, 9, 0, 0, 0, 0}; }, true},
    {"the whole image",
     [](int32_t sw, int32_t sh) { return DevRegion{0, sw - 1, 0, sh - 1, 0, 0, 0}; }, true},
    {"interior",
     [](int32_t sw, int32_t sh) {
         return DevRegion{
             sw / 4, std::min(sw / 2, sw / 4 + 15), sh / 4, std::min(sh / 2, sh / 4 + 11), 0, 0, 0};
     },
     true},
    {"at the edge",
     [](int32_t sw, int32_t sh) {
         return DevRegion{
             std::max(sw - 16, sw / 2), sw - 1, std::max(sh - 12, sh / 2), sh - 1, 0, 0, 0};
     },
     true},
    {"clamped",
     [](int32_t sw, int32_t sh) {
         return DevRegion{
             std::max(sw - 16, sw / 2), 5000, std::max(sh - 12, sh / 3), 5000, 0, 0, 0};
     },
     true},
    {"one column and row",
     [](int32_t sw, int32_t sh) { return DevRegion{sw / 2, sw / 2, sh / 2, sh / 2, 0, 0, 0}; },
     false},
    {"starting past the image",
     [](int32_t sw, int32_t sh) { return DevRegion{sw + 72, 5000, sh / 2, 5000, 0, 0, 0}; }, false},
};

void PrintTo(const EngineFile &e, std::ostream *os) { *os << e.name; }

class EngineRegions : public ::testing::TestWithParam<EngineFile> {
protected:
    RealEngines engines;
};

// Every region at every scale, as 8-bit rows: the develop answers an error,
// or writes exactly the rows it reports, of the region clamped to the
// scaled image's last column and row. A region that starts past the image
// is refused; no region at full size is the whole image.
TEST_P(EngineRegions, ReportedSizeIsTheSizeWritten) {
    const EngineFile &e = GetParam();
    HostStream file(e.file());
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    for (int32_t scale : {4096, 2048, 512, 1}) {
        const int32_t sw = std::max(e.width * scale / 4096, 1);
        const int32_t sh = std::max(e.height * scale / 4096, 1);
        Bytes noRegion;
        for (const RegionCase &c : kRegionCases) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << c.name);
            DevRegion region = c.region(sw, sh);
            region.scale = scale;
            const bool given = region.right != 0 && region.bottom != 0;
            const int32_t width = given ? std::min(region.right, sw - 1) - region.left + 1 : sw;
            const int32_t height = given ? std::min(region.bottom, sh - 1) - region.top + 1 : sh;
            HostStream out;
            const kvlResult r = KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, out.stream());
            EXPECT_FALSE(out.isOpen());
            if (width < 1 || height < 1) {
                EXPECT_EQ(r, 0x05000060u);
                continue;
            }
            if (c.proper && std::count(e.developing.begin(), e.developing.end(), scale) != 0) {
                EXPECT_EQ(r, 0u);
            }
            if (r != 0) continue;
            EXPECT_EQ(region.outWidth, width);
            EXPECT_EQ(region.outHeight, height);
            EXPECT_EQ(out.data().size(), size_t(width) * height * 3);
            if (scale != 4096) continue;
            if (!given) noRegion = out.data();
            if (std::string(c.name) == "the whole image") {
                EXPECT_TRUE(out.data() == noRegion);
            }
        }
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, EngineRegions,
    ::testing::Values(
        EngineFile{
            "JE2", [] { return flatFile(fixtures::model::kJE2); }, 56, 44, {4096, 2048, 512, 1}},
        EngineFile{
            "JE1", [] { return flatFile(fixtures::model::kJE1); }, 56, 44, {4096, 2048, 512, 1}},
        EngineFile{
            "JD2", [] { return flatFile(fixtures::model::kJD2); }, 56, 44, {4096, 2048, 512, 1}},
        // A scale of 1 leaves the engine no image to develop.
        EngineFile{"JC1", [] { return jc1FlatFile(3072, 2048); }, 3072, 2048, {4096, 2048, 512}},
        // The engine develops its own crop, never the size reported.
        EngineFile{"JC1OfAnotherSize", [] { return jc1FlatFile(640, 400); }, 3072, 2048, {}},
        // The library reports the JC2 file's own image size.
        EngineFile{"JC2",
                   [] {
                       const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
                       return jc2_files::jc2HostFile(spec, jc2_files::flatSamples(spec, 3000));
                   },
                   64,
                   36,
                   {4096, 2048, 512}}),
    [](const ::testing::TestParamInfo<EngineFile> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A damaged sensor record

// The address space the process holds now, in bytes (0 when unknown).
uint64_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// A TR2 file whose sensor record claims 16384 x 12288 (a plane of 402 MB)
// over a strip of a few kilobytes: the develop refuses it as damaged data
// without reserving the plane. The develop runs in a child process whose
// address space may grow by 64 MiB at most, so any larger reservation
// fails there (and would be answered as MEM_ALLOC_FAILED).
TEST(EngineDamagedFile, SensorLargerThanItsStripIsRefusedWithoutItsPlane) {
    RealEngines engines;
    fixtures::RawFileOptions options =
        fixtures::jeDevelopOptions(fixtures::model::kJE2, std::vector<uint16_t>(64 * 48, 912));
    fixtures::SensorGeometry claimed;
    claimed.width = 16384;
    claimed.height = 12288;
    claimed.cropRight = 16379;
    claimed.cropBottom = 12285;
    claimed.maskBottom = 12287;
    options.recordBytes[66] = fixtures::sensorRecord(claimed);
    const Bytes bytes = fixtures::rawTr2File(options);
    ASSERT_LT(bytes.size(), 64u * 1024);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const uint64_t now = addressSpaceBytes();
        const rlimit limit{now + (64u << 20), now + (64u << 20)};
        if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        HostStream file(bytes);
        DevRawObject *raw = nullptr;
        if (KVDevelopCreateRAWObject(file.stream(), &raw) != 0) _exit(11);
        HostStream out;
        const kvlResult developed = KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, out.stream());
        (void)KVDevelopDisposeRAWObject(raw);
        _exit(developed == 0x05000060u ? 0 : developed == 0x05000003u ? 12 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: not created, 12: the plane was "
                                         "reserved, 13: another answer";
}

// ---------------------------------------------------------------------------
// JF1 files through the real JF1 engine

// A Pelko table whose both grids map every point to Y 300, Cr 20, Cb -20.
fixtures::PelkoTable oneColourTable() {
    fixtures::PelkoTable t;
    t.values[0] = t.values[1] = 1;
    const uint32_t word = 300u << 20 | uint32_t(-20 & 0x3FF) << 10 | 20u;
    t.grid1.fill(word);
    t.grid2.fill(word);
    return t;
}

std::set<std::vector<uint8_t>> coloursOf(const Bytes &rgb) {
    std::set<std::vector<uint8_t>> colours;
    for (size_t at = 0; at + 3 <= rgb.size(); at += 3)
        colours.insert({rgb[at], rgb[at + 1], rgb[at + 2]});
    return colours;
}

// The handles of the kit's table a test takes until the table is full,
// given back at the end.
class FullHandleTable {
public:
    FullHandleTable() {
        uint32_t handle = 0;
        while (kvParseRegisterAddress(&anchor_, &handle) == 0) taken_.push_back(handle);
    }
    ~FullHandleTable() {
        for (uint32_t handle : taken_) (void)kvParseReleaseAddress(handle);
    }
    // Gives back `n` handles.
    void give(size_t n) {
        for (; n > 0 && !taken_.empty(); --n) {
            (void)kvParseReleaseAddress(taken_.back());
            taken_.pop_back();
        }
    }
    // How many handles are free now (taken back at once).
    size_t free() {
        std::vector<uint32_t> extra;
        uint32_t handle = 0;
        while (kvParseRegisterAddress(&anchor_, &handle) == 0) extra.push_back(handle);
        for (uint32_t h : extra) (void)kvParseReleaseAddress(h);
        return extra.size();
    }
    size_t taken() const { return taken_.size(); }

private:
    int anchor_ = 0;
    std::vector<uint32_t> taken_;
};

struct Jf1Develop {
    const char *name;
    int32_t mode;
    DevRegion region; // scale and region of a scaled develop
    uint32_t width, height;
};

class Jf1EngineDevelop : public ::testing::Test {
protected:
    RealEngines engines;
};

// Full size, 1/8, the thumbnail frame and a region read at 1/2: the rows
// the request asks for, the same bytes twice.
TEST_F(Jf1EngineDevelop, EveryKindOfDevelopRepeatsItsBytes) {
    HostStream file(jf1File(false));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    const Jf1Develop develops[] = {
        {"full", KVDEV_MODE_FULL, {}, kWidth, kHeight},
        {"eighth", KVDEV_MODE_SCALED, {0, 0, 0, 0, 512, 0, 0}, kWidth / 8, kHeight / 8},
        {"thumbnail", KVDEV_MODE_THUMBNAIL, {}, 160, 120},
        {"region at half", KVDEV_MODE_SCALED, {4, 19, 3, 14, 2048, 0, 0}, 16, 12},
    };
    for (const Jf1Develop &d : develops) {
        SCOPED_TRACE(d.name);
        Bytes first;
        for (int round = 0; round < 2; ++round) {
            DevRegion region = d.region;
            HostStream out;
            ASSERT_EQ(KVDevelopEx(raw, d.mode, 4, d.mode == KVDEV_MODE_SCALED ? &region : nullptr,
                                  out.stream()),
                      0u);
            ASSERT_EQ(out.data().size(), size_t(d.width) * d.height * 3);
            if (round == 0)
                first = out.data();
            else
                EXPECT_TRUE(out.data() == first);
        }
        EXPECT_GT(coloursOf(first).size(), 1u);
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

// Without a style block there is no 3D table: a flat field comes out flat
// and neutral.
TEST_F(Jf1EngineDevelop, FlatFieldWithoutATableIsFlatAndNeutral) {
    HostStream file(jf1File(true));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    ASSERT_EQ(rows.data().size(), size_t(kWidth) * kHeight * 3);
    expectFlatNeutral(inner(rows.data(), kWidth * 3, kWidth, kHeight, 4));
}

// A preset style whose table maps every colour to one value: every pixel
// of a patterned image comes out in one colour.
TEST_F(Jf1EngineDevelop, ATableOfOneColourGivesOneColour) {
    fixtures::StyleBlockSpec spec;
    spec.presets.fill(oneColourTable());
    HostStream file(jf1File(false, fixtures::styleDataBlock(spec)));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_LOOKSET, 131), 0u);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    for (const int32_t mode : {KVDEV_MODE_FULL, KVDEV_MODE_SCALED}) {
        SCOPED_TRACE(mode);
        DevRegion eighth{0, 0, 0, 0, 512, 0, 0};
        HostStream rows;
        ASSERT_EQ(
            KVDevelopEx(raw, mode, 4, mode == KVDEV_MODE_SCALED ? &eighth : nullptr, rows.stream()),
            0u);
        EXPECT_EQ(coloursOf(rows.data()).size(), 1u);
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

// A LookSet style file makes the style the as-shot one (-2) and lends its
// record to the engine; another file with another record (other matrices)
// changes the develop, and the first file's again gives the first rows.
TEST_F(Jf1EngineDevelop, LookSetFileSwitchesTheExternalRecord) {
    const auto styleFile = [](int matrixValue) {
        std::vector<fixtures::PackedField> matrices;
        if (matrixValue != 0)
            for (uint32_t k = 0; k < 48; ++k)
                matrices.push_back({6 + 2 * k, 0, 15, uint16_t(matrixValue)});
        const Bytes record = fixtures::jf1LookSetRecord(matrices);
        std::vector<fixtures::LookSetRecordSpec> records = fixtures::lookSetStyle(
            fixtures::model::kJF1[0], "Studio", 129, fixtures::pelkoPattern(5));
        for (fixtures::LookSetRecordSpec &r : records) {
            if (r.id != 0x1007) continue;
            // The file's words are big-endian.
            r.data.assign(record.size(), 0);
            for (size_t at = 0; at + 1 < record.size(); at += 2) {
                r.data[at] = record[at + 1];
                r.data[at + 1] = record[at];
            }
        }
        return fixtures::lookSetFile(records);
    };
    HostStream file(jf1File(false));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    const auto developWith = [&](int matrixValue) {
        HostStream style(styleFile(matrixValue));
        EXPECT_EQ(KVDevelopReadParamValueFile(style.stream(), KVDEV_LOOKSET, raw), 0u);
        int32_t lookSet = 0;
        EXPECT_EQ(KVDevelopGetParamValue(raw, KVDEV_SET_EDIT, KVDEV_LOOKSET, &lookSet), 0u);
        EXPECT_EQ(lookSet, -2);
        EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        HostStream rows;
        EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
        EXPECT_EQ(rows.data().size(), size_t(kWidth) * kHeight * 3);
        return rows.data();
    };
    const Bytes a = developWith(0), b = developWith(700);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(developWith(0) == a);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

// The library and the engine together: a develop with a 3D table that
// cannot lend it (the kit's handle table holds 4096 live handles) answers 3
// and writes nothing; with room it develops, and every develop, refused or
// not, gives back what it lent.
TEST_F(Jf1EngineDevelop, LoansAreGivenBackAndAFailedLoanAnswersThree) {
    fixtures::StyleBlockSpec spec;
    spec.presets.fill(oneColourTable());
    HostStream file(jf1File(false, fixtures::styleDataBlock(spec)));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_LOOKSET, 131), 0u);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    {
        FullHandleTable table;
        ASSERT_GE(table.taken(), 4000u);
        HostStream rows;
        EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0x05000003u);
        EXPECT_TRUE(rows.data().empty());
        table.give(4);
        EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
        EXPECT_EQ(rows.data().size(), size_t(kWidth) * kHeight * 3);
        EXPECT_EQ(table.free(), 4u);
        DevRegion bad{kWidth + 80, 5000, 0, 5000, 512, 0, 0};
        HostStream none;
        EXPECT_NE(KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &bad, none.stream()), 0u);
        EXPECT_EQ(table.free(), 4u);
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

// A develop that uses no 3D table (no style block, or a neutral develop of
// a style with one) needs no handle: with the table full it develops, as it
// does with room.
TEST_F(Jf1EngineDevelop, ADevelopWithoutATableNeedsNoHandle) {
    fixtures::StyleBlockSpec spec;
    spec.presets.fill(oneColourTable());
    const struct {
        const char *name;
        Bytes file;
        bool neutralStyle;
    } cases[] = {
        {"no style block", jf1File(false), false},
        {"neutral develop of a style with a table", jf1File(false, fixtures::styleDataBlock(spec)),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream file(c.file);
        DevRawObject *raw = nullptr;
        ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
        if (c.neutralStyle) {
            ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_LOOKSET, 131), 0u);
            ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_NEUTRAL, 1), 0u);
            ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        }
        HostStream roomy;
        ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, roomy.stream()), 0u);
        {
            FullHandleTable table;
            ASSERT_GE(table.taken(), 4000u);
            HostStream rows;
            EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
            EXPECT_TRUE(rows.data() == roomy.data());
            EXPECT_EQ(table.free(), 0u);
        }
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The JA1 engine

namespace {

Bytes ja1FlatFile() {
    return ja1File([](uint32_t, uint32_t) { return uint16_t(528); });
}

class Ja1EngineDevelop : public ::testing::Test {
protected:
    RealEngines engines;
};

TEST_F(Ja1EngineDevelop, FlatFieldIntoABmpFile) {
    // The filters reach up to 9 rows and columns past the image's edges.
    flatFieldIntoABmpFile(ja1FlatFile(), kJa1Width, kJa1Height, 10);
}

TEST_F(Ja1EngineDevelop, RegionAtAReducedScaleAndSixteenBitRows) {
    HostStream file(ja1FlatFile());
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    // A region of the image at 3/4, 8-bit and 16-bit: the reported size is
    // the size written.
    for (int32_t kind : {4, 7}) {
        SCOPED_TRACE(kind);
        DevRegion region{10, 49, 8, 37, 3072, 0, 0};
        HostStream out;
        ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, kind, &region, out.stream()), 0u);
        EXPECT_EQ(region.outWidth, 40);
        EXPECT_EQ(region.outHeight, 30);
        EXPECT_EQ(out.data().size(), size_t(40) * 30 * (kind == 7 ? 6 : 3));
    }
    // A 16-bit thumbnail is refused.
    HostStream thumbnail;
    EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 7, nullptr, thumbnail.stream()), 0x05000060u);
    EXPECT_TRUE(thumbnail.data().empty());
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

TEST_F(Ja1EngineDevelop, DevelopInformationThroughTheLoadedPlugin) {
    void *plugin = dlopen(KV_ENGINE_DIR "/dvEngJA1.tvl", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    using InfoFn = int32_t(KVL_STDCALL *)(kvlStream *, TRWDevelopInfo *);
    auto info = reinterpret_cast<InfoFn>(dlsym(plugin, "kvGetTRWdevelopInfo"));
    ASSERT_NE(info, nullptr);
    HostStream file(ja1FlatFile());
    TRWDevelopInfo record{};
    int32_t err = 0;
    file.stream()->Open(file.stream()->context, 1, &err);
    EXPECT_EQ(info(file.stream(), &record), 0);
    file.stream()->Close(file.stream()->context, &err);
    EXPECT_EQ(uint32_t{record.cameraModelId}, 0x01C30000u);
    EXPECT_EQ(int32_t{record.sensorInfo[1]}, 136);
    EXPECT_EQ(int32_t{record.shotRecord[0]}, 276);
    EXPECT_EQ(info(file.stream(), nullptr), 98);
    dlclose(plugin);
}

} // namespace

// ---------------------------------------------------------------------------
// JD1 files, their sensor data sliced or not

namespace {

// A flat field 400 above the JD1 engine's black of 128.
Bytes jd1FlatFile(bool sliced) {
    fixtures::RawFileOptions options =
        fixtures::jd1DevelopOptions(std::vector<uint16_t>(64 * 48, 528), sliced);
    options.recordBytes[68] = jd1ColorData();
    return fixtures::rawTr2File(options);
}

class Jd1EngineDevelop : public ::testing::TestWithParam<bool> {
protected:
    RealEngines engines;
};

// Full size, 1/8, the thumbnail frame and a region read at 1/2 (the region
// is in the scaled image's pixels), each developed twice into 8-bit rows:
// the rows and bytes per row the request asks for, the same bytes both
// times, and the flat field developed flat and neutral at full size.
TEST_P(Jd1EngineDevelop, EveryKindOfDevelopRepeatsItsBytes) {
    HostStream file(jd1FlatFile(GetParam()));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    for (const Jd2Develop &d : kJd2Develops) {
        SCOPED_TRACE(d.name);
        const Bytes first = developTwice(raw, d);
        ASSERT_FALSE(first.empty());
        if (d.mode == KVDEV_MODE_FULL)
            expectFlatNeutral(inner(first, d.width * 3, d.width, d.height, 4));
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

// The flat field through KVDevelopEx into a BMP file of the image's size,
// top-down, flat and neutral inside the filters' border.
TEST_P(Jd1EngineDevelop, FlatFieldIntoABmpFile) {
    flatFieldIntoABmpFile(jd1FlatFile(GetParam()), kWidth, kHeight, 4);
}

// 16-bit rows at half size, which the library serves from a full-size
// develop: the reported size is the size written, six bytes a pixel; a
// 16-bit thumbnail is refused.
TEST_P(Jd1EngineDevelop, SixteenBitRowsAtAReducedScale) {
    HostStream file(jd1FlatFile(GetParam()));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    DevRegion region{0, 0, 0, 0, 2048, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 7, &region, out.stream()), 0u);
    EXPECT_EQ(region.outWidth, int32_t(kWidth / 2));
    EXPECT_EQ(region.outHeight, int32_t(kHeight / 2));
    EXPECT_EQ(out.data().size(), size_t(kWidth / 2) * (kHeight / 2) * 6);
    HostStream thumbnail;
    EXPECT_NE(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 7, nullptr, thumbnail.stream()), 0u);
    EXPECT_TRUE(thumbnail.data().empty());
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

INSTANTIATE_TEST_SUITE_P(SensorData, Jd1EngineDevelop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Sliced" : "RowByRow");
                         });

} // namespace

// ---------------------------------------------------------------------------
// Every engine: 16-bit values below full size, "as shot", narrow regions

namespace {

// An engine's file of a patterned image and the scales its tests develop
// it at (full size only where the image is small).
struct PatternedFile {
    const char *name;
    std::function<Bytes()> file;
    std::vector<int32_t> scales;
};

void PrintTo(const PatternedFile &f, std::ostream *os) { *os << f.name; }

const PatternedFile kPatternedFiles[] = {
    {"JE2",
     [] {
         return fixtures::rawTr2File(
             fixtures::jeDevelopOptions(fixtures::model::kJE2, tr2Pattern(700)));
     },
     {4096, 2048, 1024}},
    {"JE1",
     [] {
         return fixtures::rawTr2File(
             fixtures::jeDevelopOptions(fixtures::model::kJE1, tr2Pattern(700)));
     },
     {4096, 2048, 1024}},
    {"JD2",
     [] {
         return fixtures::rawTr2File(
             fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, tr2Pattern(300)));
     },
     {4096, 2048, 1024}},
    {"JD1", [] { return jd1File(tr2Pattern(300)); }, {4096, 2048, 1024}},
    {"JF1", [] { return jf1File(false); }, {4096, 2048, 1024}},
    {"JC1", [] { return jc1PatternFile(); }, {2048, 1024}},
    {"JC2", [] { return jc2PatternFile(); }, {4096, 2048, 1024}},
    {"JA1",
     [] { return ja1File([](uint32_t x, uint32_t y) { return patternSample(x, y, 300); }); },
     {4096, 2048, 1024}},
    {"JB1", [] { return jb1PatternFile(); }, {2048, 1024}},
};

// Rows of a develop through KVDevelopEx; the status in *result.
Bytes developedRows(DevRawObject *raw, int32_t mode, int32_t kind, DevRegion *region,
                    kvlResult *result) {
    HostStream out;
    *result = KVDevelopEx(raw, mode, kind, region, out.stream());
    EXPECT_FALSE(out.isOpen());
    return out.data();
}

class EveryEngine : public ::testing::TestWithParam<PatternedFile> {
protected:
    RealEngines engines;
    HostStream file{GetParam().file()};
    DevRawObject *raw = nullptr;

    void SetUp() override { ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u); }
    void TearDown() override {
        if (raw != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
        }
    }
};

// A region one row high, one column wide, or one pixel, at each scale: status
// 0, the size asked, and the same pixels as the whole scaled image there.
TEST_P(EveryEngine, NarrowRegionsAreCutFromTheWholeScaledImage) {
    for (int32_t scale : GetParam().scales) {
        DevRegion all{0, 0, 0, 0, scale, 0, 0};
        kvlResult r = 0;
        const Bytes whole = developedRows(raw, KVDEV_MODE_SCALED, 4, &all, &r);
        ASSERT_EQ(r, 0u) << "scale " << scale;
        const int32_t sw = all.outWidth, sh = all.outHeight;
        ASSERT_EQ(whole.size(), size_t(sw) * sh * 3);
        const struct {
            const char *name;
            DevRegion region;
        } narrow[] = {
            {"one row", {sw / 4, sw * 3 / 4, sh / 3, sh / 3, scale, 0, 0}},
            {"one column", {sw / 2, sw / 2, sh / 4, sh * 3 / 4, scale, 0, 0}},
            {"one pixel", {sw / 3, sw / 3, sh / 2, sh / 2, scale, 0, 0}},
            {"the last row", {1, sw - 1, sh - 1, sh - 1, scale, 0, 0}},
        };
        for (const auto &c : narrow) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << c.name);
            DevRegion region = c.region;
            const Bytes rows = developedRows(raw, KVDEV_MODE_SCALED, 4, &region, &r);
            ASSERT_EQ(r, 0u);
            const int32_t w = c.region.right - c.region.left + 1;
            const int32_t h = c.region.bottom - c.region.top + 1;
            EXPECT_EQ(region.outWidth, w);
            EXPECT_EQ(region.outHeight, h);
            Bytes expected;
            for (int32_t y = c.region.top; y <= c.region.bottom; ++y) {
                const auto at = whole.begin() + (ptrdiff_t(y) * sw + c.region.left) * 3;
                expected.insert(expected.end(), at, at + ptrdiff_t(w) * 3);
            }
            EXPECT_TRUE(rows == expected);
        }
    }
}

// "As shot" on a fresh object develops the white balance at capture, and
// the same picture again on a second develop: the rows WB mode 0 (the
// fixtures' camera mode, which the as-shot substitute word names) gives.
TEST_P(EveryEngine, AsShotDevelopsTheCaptureWhiteBalanceEveryTime) {
    const int32_t scale = GetParam().scales.back();
    kvlResult r = 0;
    ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT), 0u);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, 0), 0u);
    std::vector<Bytes> asShot;
    for (int pass = 0; pass < 2; ++pass) {
        DevRegion region{0, 0, 0, 0, scale, 0, 0};
        asShot.push_back(developedRows(raw, KVDEV_MODE_SCALED, 4, &region, &r));
        ASSERT_EQ(r, 0u) << "pass " << pass;
    }
    ASSERT_FALSE(asShot[0].empty());
    EXPECT_TRUE(asShot[1] == asShot[0]);

    ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_WB_MODE, 0), 0u);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, 0), 0u);
    DevRegion region{0, 0, 0, 0, scale, 0, 0};
    const Bytes modeZero = developedRows(raw, KVDEV_MODE_SCALED, 4, &region, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_TRUE(modeZero == asShot[0]);
}

INSTANTIATE_TEST_SUITE_P(Engines, EveryEngine, ::testing::ValuesIn(kPatternedFiles),
                         [](const ::testing::TestParamInfo<PatternedFile> &info) {
                             return std::string(info.param.name);
                         });

// The 16-bit value of a flat field's image centre at a scale.
std::array<int32_t, 3> centreSamples(const Bytes &rows, int32_t width, int32_t height) {
    std::array<int32_t, 3> v{};
    const size_t at = (size_t(height / 2) * width + width / 2) * 6;
    for (size_t c = 0; c < 3; ++c) {
        uint16_t sample = 0;
        std::memcpy(&sample, &rows[at + 2 * c], 2);
        v[c] = sample;
    }
    return v;
}

struct BrightField {
    const char *name;
    std::function<Bytes()> file;
};

void PrintTo(const BrightField &f, std::ostream *os) { *os << f.name; }

class SixteenBitScales : public ::testing::TestWithParam<BrightField> {
protected:
    RealEngines engines;
};

// A bright flat field in 16-bit rows: below full size (developed at full
// size and resized by the library) each sample keeps the full-size value
// of the image's centre, far above 4095.
TEST_P(SixteenBitScales, FlatFieldKeepsItsValueAtEveryScale) {
    HostStream file(GetParam().file());
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    std::array<int32_t, 3> full{};
    for (int32_t scale : {4096, 2048, 512}) {
        SCOPED_TRACE(scale);
        DevRegion region{0, 0, 0, 0, scale, 0, 0};
        kvlResult r = 0;
        const Bytes rows = developedRows(raw, KVDEV_MODE_SCALED, 7, &region, &r);
        ASSERT_EQ(r, 0u);
        ASSERT_EQ(rows.size(), size_t(region.outWidth) * region.outHeight * 6);
        const std::array<int32_t, 3> centre =
            centreSamples(rows, region.outWidth, region.outHeight);
        if (scale == 4096) {
            full = centre;
            for (int32_t v : full) EXPECT_GT(v, 4095);
            continue;
        }
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], full[c], 8) << "channel " << c;
    }
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SixteenBitScales,
    ::testing::Values(BrightField{"JE2", [] { return flatFile(fixtures::model::kJE2); }},
                      BrightField{"JE1", [] { return flatFile(fixtures::model::kJE1); }},
                      BrightField{"JD2", [] { return flatFile(fixtures::model::kJD2); }},
                      BrightField{"JD1", [] { return jd1FlatFile(false); }},
                      BrightField{"JF1", [] { return jf1File(true); }}),
    [](const ::testing::TestParamInfo<BrightField> &info) { return std::string(info.param.name); });

} // namespace
