// The JB1 sensor planes: the geometry of both models at every level, the
// full plane decoded from a lossless JPEG of the fixtures' writer at its
// offset in a JB1 file, the refusals of frames that do not fit the sensor,
// of strips that end early and of stream faults, the reductions with JB1's
// cells and margins, and the crop.
#include "JB1/sensorPlanes.h"

#include "hostStream.h"
#include "jb1SensorFiles.h"
#include "jb1SetSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace jb1_tests {
namespace {

using namespace kv::img::jb1;
using kv::img::older::planeSamples;
using testing_support::Call;
using testing_support::HostStream;

// Expected both for an offset that is not on a strip and for a strip that has lost its end marker.
constexpr int32_t kNoEoi = int32_t(0xC0000109);

using Plane = OwnedPlane;

// The result starts at -1 so that an unfilled value does not look like success. The plane owns the
// decoded stream and is empty after a refusal.
struct Decoded {
    int32_t result = -1;
    Plane plane;
};

// Decodes with a set filled by hand: the model and the offset are given directly, so a test can
// point anywhere in the file without a matching maker note. Each call also checks that the source
// is closed and that a refusal yields no plane.
Decoded decode(const fixtures::Bytes &file, uint32_t model, uint32_t offset) {
    JB1MakerNoteSet set;
    set.model = model;
    set.sensorOffset = offset;
    HostStream source(file);
    // A junk, non-null start value: the null check below then proves that the decoder itself
    // clears the output when it refuses.
    kvlStream *out = reinterpret_cast<kvlStream *>(1);
    Decoded d;
    d.result = DecodeJB1SensorPlane(&out, source.stream(), set).number();
    d.plane.reset(out);
    EXPECT_FALSE(source.isOpen());
    if (d.result != status::Ok) {
        EXPECT_EQ(out, nullptr);
    }
    return d;
}

TEST(Jb1Planes, GeometryOfBothModelsAtEveryLevel) {
    // Below full size, values scale by level / 4096, rounded down, and margins are added on both
    // sides. First model at 2048: width 2496 / 2 + 2 * 16 = 1280, left 16 / 2 + 16 = 24, top 4 +
    // 10 = 14. The height 833 + 20 = 853 is odd and becomes 854. The crop size scales without
    // margins: 2464 / 2 = 1232. Thumbnails are 168 x 112 for either model, whatever the level.
    const struct {
        const char *name;
        uint32_t model, level, sizeMode;
        uint16_t width, height, left, top, cropWidth, cropHeight, topMargin, leftMargin, delay;
    } cases[] = {
        {"first model, full size", fixtures::kJb1ModelE01, 4096, 0, 2496, 1666, 16, 9, 2464, 1648,
         0, 0, 3},
        {"second model, full size", fixtures::kJb1ModelE31, 4096, 0, 4082, 2722, 9, 9, 4064, 2704,
         0, 0, 3},
        {"first model, level 2048", fixtures::kJb1ModelE01, 2048, 0, 1280, 854, 24, 14, 1232, 824,
         10, 16, 3},
        {"second model, level 1024", fixtures::kJb1ModelE31, 1024, 256, 1040, 700, 12, 12, 1016,
         676, 10, 10, 4},
        {"second model, level 512", fixtures::kJb1ModelE31, 512, 32, 530, 360, 11, 11, 508, 338, 10,
         10, 5},
        {"a scale of 1500", fixtures::kJb1ModelE01, 1500, 32, 946, 630, 21, 13, 902, 603, 10, 16,
         3},
        {"thumbnail, first model", fixtures::kJb1ModelE01, 4096, 512, 168, 112, 0, 0, 168, 112, 0,
         0, 0},
        {"thumbnail, second model", fixtures::kJb1ModelE31, 512, 512, 168, 112, 0, 0, 168, 112, 0,
         0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JB1MakerNoteSet set;
        set.model = c.model;
        Jb1PlaneGeometry g;
        uint32_t sw = 0, sh = 0;
        MakeJB1PlaneGeometry(set, c.level, c.sizeMode, g, sw, sh);
        // The sensor size stays unscaled at every level, because the reduction takes it as the
        // size of the full plane it reads.
        EXPECT_EQ(sw, c.model == fixtures::kJb1ModelE31 ? 4082u : 2496u);
        EXPECT_EQ(sh, c.model == fixtures::kJb1ModelE31 ? 2722u : 1666u);
        const kv::img::older::PlaneGeometry &p = g.plane;
        // The order is two characters, so the string is built with an explicit length and needs no
        // terminator.
        EXPECT_EQ(std::string(p.order, 2), "II");
        // The unary plus passes a promoted int to the macro instead of a reference to the field
        // itself.
        EXPECT_EQ(+p.planeWidth, c.width);
        EXPECT_EQ(+p.planeHeight, c.height);
        EXPECT_EQ(+p.cropLeft, c.left);
        EXPECT_EQ(+p.cropTop, c.top);
        EXPECT_EQ(+p.cropWidth, c.cropWidth);
        EXPECT_EQ(+p.cropHeight, c.cropHeight);
        EXPECT_EQ(+g.topMargin, c.topMargin);
        EXPECT_EQ(+g.leftMargin, c.leftMargin);
        EXPECT_EQ(+g.pipelineDelay, c.delay);
        // Outside thumbnails the output rectangle equals the crop rectangle; for thumbnails its
        // width and the second crop height stay zero. The size mode decides this, not the level:
        // the row for level 512 has mode 32 and is no thumbnail.
        if (c.sizeMode != kThumbnailSizeMode) {
            EXPECT_EQ(+p.outputLeft, c.left);
            EXPECT_EQ(+p.outputTop, c.top);
            EXPECT_EQ(+p.outputWidth, c.cropWidth);
            EXPECT_EQ(+p.outputHeight, c.cropHeight);
            EXPECT_EQ(+p.cropHeight2, c.cropHeight);
        } else {
            EXPECT_EQ(+p.outputWidth, 0);
            EXPECT_EQ(+p.cropHeight2, 0);
        }
        EXPECT_EQ(+p.maskWidth, 0);
    }
}

TEST(Jb1Planes, FullPlaneDecodedFromTheSensorData) {
    const fixtures::Jb1File &file = e01File();
    JB1MakerNoteSet set;
    {
        // The set is read through a stream of its own, which is gone before the decode opens the
        // file afresh.
        HostStream source(file.bytes);
        ASSERT_EQ(ReadJB1MakerNotes(source.stream(), set), status::Ok);
    }
    HostStream source(file.bytes);
    kvlStream *out = nullptr;
    ASSERT_EQ(DecodeJB1SensorPlane(&out, source.stream(), set), status::Ok);
    const Plane plane(out);
    EXPECT_FALSE(source.isOpen());
    const auto samples = planeSamples(plane.get());
    // The plane has two lines more than the strip: a zero line above the decoded ones and one
    // below. Decoded samples therefore start one width in, and the last zero line has index
    // kE01Lines + 1.
    ASSERT_EQ(samples.count, uint64_t{kE01Width} * (kE01Lines + 2));
    const std::vector<uint16_t> zeros(kE01Width, 0);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), samples.data));
    EXPECT_TRUE(std::equal(e01Samples().begin(), e01Samples().end(), samples.data + kE01Width));
    EXPECT_TRUE(
        std::equal(zeros.begin(), zeros.end(), samples.data + size_t{kE01Width} * (kE01Lines + 1)));
}

// A small strip of the first model's sensor whose frame header is then
// rewritten to claim other sizes, so that no refusal needs a full strip.
fixtures::Bytes claimedStrip(uint16_t x, uint16_t y, uint8_t components, uint8_t precision) {
    // Components and precision are real, since the writer gets them; only the width and height are
    // false. The data hold 4 x 2 samples per component.
    fixtures::LosslessJpegOptions o;
    o.width = 4;
    o.height = 2;
    o.components = components;
    o.precision = precision;
    fixtures::Bytes strip = fixtures::losslessJpeg(o, std::vector<uint16_t>(8u * components, 1));
    // FF C3 starts a lossless frame header: marker, 2-byte length, 1-byte precision, then Y and X
    // with the high byte first. Y is therefore at +5 and X at +7; 1664 is written as 06 80. The
    // bound i + 8 < size keeps the last write inside and cannot wrap for a short strip.
    for (size_t i = 0; i + 8 < strip.size(); ++i)
        if (strip[i] == 0xFF && strip[i + 1] == 0xC3) {
            strip[i + 5] = uint8_t(y >> 8);
            strip[i + 6] = uint8_t(y);
            strip[i + 7] = uint8_t(x >> 8);
            strip[i + 8] = uint8_t(x);
            break;
        }
    return strip;
}

TEST(Jb1Planes, FramesThatDoNotFitTheSensorAreRefusedBeforeAPlaneIsMade) {
    // The first model needs X x C = 2496 and Y + 2 = 1666, with two components. 1247 x 2 = 2494
    // and 1249 x 2 = 2498 miss the width on either side. One component of 2496 and three of 832
    // give the right product and are still refused for their count. The last case would need about
    // 17 GB for its samples, so the refusal has to come before any allocation.
    const struct {
        const char *name;
        fixtures::Bytes strip;
    } cases[] = {
        {"X x C below the width", claimedStrip(1247, 1664, 2, 12)},
        {"X x C above the width", claimedStrip(1249, 1664, 2, 12)},
        {"Y + 2 below the height", claimedStrip(1248, 1663, 2, 12)},
        {"Y + 2 above the height", claimedStrip(1248, 1665, 2, 12)},
        {"one component", claimedStrip(2496, 1664, 1, 12)},
        {"three components", claimedStrip(832, 1664, 3, 12)},
        {"8 bits", claimedStrip(1248, 1664, 2, 8)},
        {"gigabytes claimed", claimedStrip(65535, 65535, 2, 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::Bytes file = fixtures::jb1File({}, c.strip).bytes;
        // The strip is the last thing in the file, so its offset follows from the two sizes.
        const uint32_t at = uint32_t(file.size() - c.strip.size());
        EXPECT_EQ(decode(file, fixtures::kJb1ModelE01, at).result, status::BadValue);
    }
}

// A strip of the first model's frame whose two data bytes run out long
// before its last line: the 1-bits read past them decode without an
// invalid code.
fixtures::Bytes stripThatRunsOut() {
    fixtures::Bytes strip = fixtures::jb1OneBitStripHead(1248, 1664);
    // Sixteen bits of data for 2496 x 1664 samples, followed by a proper end marker, so that the
    // strip is not turned away for a missing EOI.
    strip.insert(strip.end(), {0x00, 0x00, 0xFF, 0xD9});
    return strip;
}

TEST(Jb1Planes, OffsetsAndStripsThatEndEarly) {
    const fixtures::Jb1File &file = e01File();
    const uint32_t size = uint32_t(file.bytes.size());
    // Keeps everything before the strip and the first half of the strip itself.
    fixtures::Bytes cut(file.bytes.begin(),
                        file.bytes.begin() + file.sensorAt + (size - file.sensorAt) / 2);
    // The same cut with an end marker put back. It gets past the EOI check and fails in the
    // decoding instead, which is why the two cuts expect different numbers.
    fixtures::Bytes cutWithEoi = cut;
    cutWithEoi.insert(cutWithEoi.end(), {0xFF, 0xD9});
    const fixtures::Jb1File runsOut = fixtures::jb1File({}, stripThatRunsOut());
    const uint32_t runsOutAt = runsOut.sensorAt;
    // The cases point at the byte vectors instead of copying them, so the vectors above must
    // outlive the loop. The offset 0x80000000 is the first that does not fit a signed 32-bit
    // position, and it must end as a bad value like the other offsets outside the file.
    const struct {
        const char *name;
        const fixtures::Bytes *bytes;
        uint32_t offset;
        int32_t expected;
    } cases[] = {
        {"offset at the end of the file", &file.bytes, size, Status(status::BadValue).number()},
        {"offset past the end of the file", &file.bytes, size + 100,
         Status(status::BadValue).number()},
        {"offset beyond the stream's seek", &file.bytes, 0x80000000u,
         Status(status::BadValue).number()},
        {"offset on something else", &file.bytes, 0, kNoEoi},
        {"strip cut short, no EOI", &cut, file.sensorAt, kNoEoi},
        {"strip cut short before its EOI: an invalid code", &cutWithEoi, file.sensorAt,
         int32_t(0xC0000000)},
        {"strip whose data run out", &runsOut.bytes, runsOutAt, Status(status::BadValue).number()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(*c.bytes, fixtures::kJb1ModelE01, c.offset).result, c.expected);
    }
}

TEST(Jb1Planes, StreamFaultsEndTheDecodeWithTheStreamClosed) {
    // A small file whose strip does not fit the sensor.
    const fixtures::Bytes file = fixtures::jb1File({}, claimedStrip(1247, 1664, 2, 12)).bytes;
    // Fails the k-th call of one kind, then the next, until a run makes fewer than k such calls.
    // Each call the decoder makes is thus failed once, without the test knowing how many there
    // are.
    for (Call call : {Call::Open, Call::Seek, Call::Tell, Call::Read, Call::Close})
        for (int k = 1;; ++k) {
            JB1MakerNoteSet set;
            set.model = fixtures::kJb1ModelE01;
            set.sensorOffset = 8;
            HostStream source(file);
            source.failCall(call, k, 0x7777);
            kvlStream *out = nullptr;
            const Status result = DecodeJB1SensorPlane(&out, source.stream(), set);
            // Has to come before the checks: here the fault never fired, so the result is the
            // decoder's ordinary one and not 0x7777.
            if (source.calls(call) < k) break;
            SCOPED_TRACE(testing::Message() << int(call) << " #" << k);
            EXPECT_EQ(result, 0x7777);
            EXPECT_EQ(out, nullptr);
            // A stream whose Close was made to fail may still count as open, so that case is
            // exempt.
            EXPECT_TRUE(!source.isOpen() || call == Call::Close);
        }
    // Reads delivered in pieces give the same refusal as whole ones.
    JB1MakerNoteSet set;
    set.model = fixtures::kJb1ModelE01;
    set.sensorOffset = uint32_t(file.size() - claimedStrip(1247, 1664, 2, 12).size());
    HostStream pieces(file);
    // At most three bytes per read, so the reader must go on after a short read and not take it
    // for the end of the file.
    pieces.setReadPiece(3);
    kvlStream *out = nullptr;
    EXPECT_EQ(DecodeJB1SensorPlane(&out, pieces.stream(), set), status::BadValue);
    EXPECT_EQ(DecodeJB1SensorPlane(&out, nullptr, set), INVALID_POINTER);
}

// A full plane whose four Bayer sites hold one value each (G1 5000, R 300,
// B 700, G2 6000): every filter of same-colour neighbours gives it back.
Plane sitePlane(uint32_t width, uint32_t height) {
    // Two bytes per sample: 2496 x 1666 samples take 8316672 bytes.
    Plane plane(kvlCreateMemStream(width * height * 2, 0, nullptr));
    uint16_t *s = planeSamples(plane.get()).data;
    const uint16_t site[4] = {5000, 300, 700, 6000};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) s[y * width + x] = site[2 * (y & 1) + (x & 1)];
    return plane;
}

// A reduced plane together with the geometry it was made for. The row step in at() comes from that
// geometry, so the two must stay a pair; at() does no range check.
struct Level {
    Jb1PlaneGeometry g;
    Plane plane;
    const uint16_t *at(uint32_t row, uint32_t column) const {
        return planeSamples(plane.get()).data + size_t{row} * g.plane.planeWidth + column;
    }
};

Level reduce(uint32_t model, kvlStream *full, uint32_t level) {
    JB1MakerNoteSet set;
    set.model = model;
    Level l;
    uint32_t sw = 0, sh = 0;
    // The geometry comes first, since the reduction is given its margins and plane size along with
    // the sensor size.
    MakeJB1PlaneGeometry(set, level, 32, l.g, sw, sh);
    kvlStream *out = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(ReduceJB1Plane(&out, full, l.g, sw, sh, level), status::Ok);
    l.plane.reset(out);
    return l;
}

TEST(Jb1Planes, ReductionsKeepJb1sCellsInsideTheMargins) {
    // Level 512 of the second model: samples are not limited; the kept rows
    // 0, 1 of 16 and columns 6, 7 start at (10, 10), and the margins repeat
    // the kept rows and columns next to them.
    const Plane e31 = sitePlane(4082, 2722);
    const Level eighth = reduce(fixtures::kJb1ModelE31, e31.get(), 512);
    const uint32_t w = eighth.g.plane.planeWidth, h = eighth.g.plane.planeHeight;
    // Eight bytes per position although a sample takes two: the block is four times the plane. For
    // 530 x 360 that is 1526400 bytes.
    ASSERT_EQ(kvlBlockSize(kvlMemStreamData(eighth.plane.get())), w * h * 8);
    EXPECT_EQ(*eighth.at(10, 10), 5000);
    EXPECT_EQ(*eighth.at(10, 11), 300);
    EXPECT_EQ(*eighth.at(11, 10), 700);
    EXPECT_EQ(*eighth.at(11, 11), 6000);
    // The margins must keep the Bayer phase, so row and column parity still decide the value: (0,
    // 0) is a first green, (359, 529) a second green and (358, 3) a red.
    EXPECT_EQ(*eighth.at(0, 0), 5000);
    EXPECT_EQ(*eighth.at(h - 1, w - 1), 6000);
    EXPECT_EQ(*eighth.at(h - 2, 3), 300);

    // Level 2048 of the first model: limited to 4095.
    const Plane e01 = sitePlane(2496, 1666);
    const Level half = reduce(fixtures::kJb1ModelE01, e01.get(), 2048);
    // Row 12, column 16 lies inside the margins of 10 rows and 16 columns. Both greens, 5000 and
    // 6000, exceed the limit and become 4095, while 300 and 700 pass unchanged.
    EXPECT_EQ(*half.at(12, 16), 4095);
    EXPECT_EQ(*half.at(12, 17), 300);
    EXPECT_EQ(*half.at(13, 16), 700);
    EXPECT_EQ(*half.at(13, 17), 4095);
    const uint32_t hw = half.g.plane.planeWidth, hh = half.g.plane.planeHeight;
    // Walks the outermost columns over the full height, margins included. Column 0 is even and
    // column 1279 odd, so the values alternate by row; row 853, there only to make the height
    // even, must fit the pattern too.
    for (uint32_t y = 0; y < hh; ++y) {
        SCOPED_TRACE(y);
        const uint16_t expected[2] = {uint16_t(y % 2 ? 700 : 4095), uint16_t(y % 2 ? 4095 : 300)};
        EXPECT_EQ(*half.at(y, 0), expected[0]);
        EXPECT_EQ(*half.at(y, hw - 1), expected[1]);
    }

    // Level 4096 is no reduction; a full plane smaller than the sensor is refused.
    kvlStream *out = reinterpret_cast<kvlStream *>(1);
    EXPECT_EQ(ReduceJB1Plane(&out, e01.get(), half.g, 2496, 1666, 4096), status::InvalidParameter);
    EXPECT_EQ(out, nullptr);
    // One line more than the full plane holds: the size passed in is checked against the samples
    // really there.
    EXPECT_EQ(ReduceJB1Plane(&out, e01.get(), half.g, 2496, 1667, 2048), status::InvalidParameter);
}

TEST(Jb1Planes, CropCutsARectangleOfALevelPlane) {
    const Plane e01 = sitePlane(2496, 1666);
    Level half = reduce(fixtures::kJb1ModelE01, e01.get(), 2048);
    // The crop rewrites the geometry in place, so the old one is copied first; its width is still
    // needed to index the old plane.
    const Jb1PlaneGeometry before = half.g;
    const uint16_t *old = half.at(0, 0);
    kvlStream *out = nullptr;
    // The bounds are left, right, top and bottom, both ends included: 299 - 100 + 1 = 200 columns
    // and 149 - 50 + 1 = 100 rows.
    ASSERT_EQ(CropJB1Plane(&out, half.plane.get(), half.g, 100, 299, 50, 149), status::Ok);
    const Plane cropped(out);
    EXPECT_EQ(+half.g.plane.cropWidth, 200);
    EXPECT_EQ(+half.g.plane.cropHeight, 100);
    // Only the size of the crop changes; its position, the margins and the delay carry over from
    // the level plane.
    EXPECT_EQ(+half.g.plane.cropLeft, +before.plane.cropLeft);
    EXPECT_EQ(+half.g.topMargin, +before.topMargin);
    EXPECT_EQ(+half.g.pipelineDelay, +before.pipelineDelay);
    const auto samples = planeSamples(cropped.get());
    // At least and not exactly, as a plane's block may be larger than its width times height.
    ASSERT_GE(samples.count, uint64_t{half.g.plane.planeWidth} * half.g.plane.planeHeight);
    // The window starts at (100, 50) of the old plane: a first green.
    const size_t oldWidth = before.plane.planeWidth;
    // Window coordinates count from the corner of the old plane, not from its crop: 50 * 1280 +
    // 100 = 64100. Old rows step by the old width and new rows by the new one, as the check of the
    // second row shows.
    EXPECT_EQ(samples.data[0], old[50 * oldWidth + 100]);
    EXPECT_EQ(samples.data[1], old[50 * oldWidth + 101]);
    EXPECT_EQ(samples.data[half.g.plane.planeWidth + 1], old[51 * oldWidth + 101]);
}

} // namespace
} // namespace jb1_tests
