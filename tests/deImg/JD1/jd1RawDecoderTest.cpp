// JD1's decode of its sensor data, over streams from the test-side lossless
// writer: one black of 128 with the floor at 0, JD1's block move after the
// last line of a sliced image (and only that move), the plane's size against
// the frame's 4 f h bytes, and the raw loading keeping nothing of a refused
// decode.
#include "JD1/jd1RawDecoder.h"

#include "hostStream.h"
#include "losslessJpegWriter.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kv::img;
using core::kLosslessDecoded;
using core::kLosslessRefused;

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<uint16_t>;

// Frames of 3 pixels (6 samples) a line; a sliced file cuts a line into one
// slice of 4 samples and a last slice of 2.
constexpr uint32_t kFrameWidth = 3, kRowSamples = 2 * kFrameWidth;
constexpr uint32_t kSliceCount = 1, kSliceWidth = 4, kLastSlice = 2;

// Every sample of line y tells its line: 1000 + 100 y + x.
uint16_t lineSample(uint32_t y, uint32_t x) { return uint16_t(1000 + 100 * y + x); }

Plane imageOf(uint32_t height, uint16_t (*sample)(uint32_t, uint32_t)) {
    Plane image;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < kRowSamples; ++x) image.push_back(sample(y, x));
    return image;
}

// The stream of an image, in the slices' order when sliced.
Bytes streamOf(uint32_t height, bool sliced, uint16_t (*sample)(uint32_t, uint32_t) = lineSample) {
    const Plane image = imageOf(height, sample);
    fixtures::LosslessJpegOptions o;
    o.width = kFrameWidth;
    o.height = uint16_t(height);
    return fixtures::losslessJpeg(o, sliced ? fixtures::slicedStreamOrder(image, kRowSamples,
                                                                          height, kSliceCount,
                                                                          kSliceWidth, kLastSlice)
                                            : image);
}

// The plane whose line i is image line lines[i], less 128.
Plane linesLessBlack(const std::vector<uint32_t> &lines) {
    Plane plane;
    for (uint32_t y : lines)
        for (uint32_t x = 0; x < kRowSamples; ++x)
            plane.push_back(uint16_t(lineSample(y, x) - 128));
    return plane;
}

struct Decoded {
    int32_t status;
    uint32_t capacity;
    Plane plane;
};

// Decodes a stream through JD1's pass into a plane of `capacity` bytes
// (filled with 0xBEEF) made for a frame of kFrameWidth x height.
Decoded decode(const Bytes &stream, uint32_t height, bool sliced, uint32_t capacity,
               core::SlicedMove move = core::SlicedMove::None) {
    Plane plane((capacity + 1) / 2, 0xBEEF);
    uint32_t size = capacity;
    core::LosslessDecodeRequest request;
    request.data = stream.data();
    request.dataLength = uint32_t(stream.size());
    request.plane = plane.data();
    request.capacity = &size;
    if (sliced) {
        request.sliceCount = kSliceCount;
        request.sliceWidth = kSliceWidth;
        request.lastSliceWidth = kLastSlice;
    } else {
        // Slices that do not add up to the line: stored row by row.
        request.sliceCount = 1;
        request.sliceWidth = kSliceWidth;
        request.lastSliceWidth = 1;
    }
    std::fill(request.black, request.black + 4, int16_t{jd1::kBlackLevel});
    request.slicedMove = move;
    request.planeWidth = kRowSamples;
    request.planeHeight = height;
    core::CLosslessJpegDecoder decoder;
    return {jd1::decodeLosslessJpegJD1(decoder, request), size, plane};
}

// A sliced plane's blocks 1..h - 2 move down by one after the last line:
// line 1 stands twice and the last decoded line is gone. Below 3 lines and
// in a file stored row by row nothing moves; the move is the one from the
// second line, whatever move the request asks.
TEST(Jd1RawDecoder, MovesTheBlocksOfASlicedPlaneOnly) {
    struct Case {
        const char *what;
        uint32_t height;
        bool sliced;
        core::SlicedMove move;
        std::vector<uint32_t> lines;
    } cases[] = {
        {"sliced, 3 lines: only block 1 to block 2", 3, true, core::SlicedMove::None, {0, 1, 1}},
        {"sliced, 5 lines", 5, true, core::SlicedMove::None, {0, 1, 1, 2, 3}},
        {"sliced, 2 lines: no move", 2, true, core::SlicedMove::None, {0, 1}},
        {"row by row: no move", 5, false, core::SlicedMove::None, {0, 1, 2, 3, 4}},
        {"not the move asked", 5, true, core::SlicedMove::Always, {0, 1, 1, 2, 3}},
        {"the same move asked", 4, true, core::SlicedMove::FromSecondLine, {0, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t bytes = 4 * kFrameWidth * c.height;
        const Decoded d = decode(streamOf(c.height, c.sliced), c.height, c.sliced, bytes, c.move);
        ASSERT_EQ(d.status, kLosslessDecoded);
        EXPECT_EQ(d.capacity, bytes);
        EXPECT_EQ(d.plane, linesLessBlack(c.lines));
    }
}

// The plane must hold the frame's 4 f h bytes: one byte short is refused
// before anything is written. A frame of 65535 x 65535 pixels needs
// 4 x 65535 x 65535 bytes, past 32 bits (4294443012 once wrapped): no
// 32-bit capacity holds it, and a tiny plane is left untouched.
TEST(Jd1RawDecoder, RefusesAPlaneShortOfTheFrame) {
    const Bytes stream = streamOf(4, true);
    const uint32_t bytes = 4 * kFrameWidth * 4;
    const Decoded shortByOne = decode(stream, 4, true, bytes - 1);
    EXPECT_EQ(shortByOne.status, kLosslessRefused);
    EXPECT_EQ(shortByOne.capacity, bytes - 1);
    EXPECT_TRUE(std::all_of(shortByOne.plane.begin(), shortByOne.plane.end(),
                            [](uint16_t s) { return s == 0xBEEF; }));
    EXPECT_EQ(decode(stream, 4, true, bytes).status, kLosslessDecoded);

    // The same stream with its SOF3 frame size patched to 65535 x 65535.
    Bytes huge = stream;
    const uint8_t sofMarker[2] = {0xFF, 0xC3};
    const auto sof = std::search(huge.begin(), huge.end(), sofMarker, sofMarker + 2);
    ASSERT_NE(sof, huge.end());
    std::fill(sof + 5, sof + 9, uint8_t{0xFF}); // Y, X after the length and P
    Plane plane(16, 0xBEEF);
    uint32_t size = 0xFFFFFFFF;
    core::LosslessDecodeRequest request;
    request.data = huge.data();
    request.dataLength = uint32_t(huge.size());
    request.plane = plane.data();
    request.capacity = &size;
    request.planeWidth = 2 * 65535;
    request.planeHeight = 65535;
    core::CLosslessJpegDecoder decoder;
    EXPECT_EQ(jd1::decodeLosslessJpegJD1(decoder, request), kLosslessRefused);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint16_t s) { return s == 0xBEEF; }));
}

// --- through the core's raw loading ---

constexpr uint32_t kStripAt = 21;

Bytes rawFile(const Bytes &stream) {
    Bytes file(kStripAt + stream.size() + 7, 0xA5);
    std::fill(file.begin(), file.begin() + kStripAt, uint8_t{0x5A});
    std::copy(stream.begin(), stream.end(), file.begin() + kStripAt);
    return file;
}

core::RawInfoBlock rawInfo(uint32_t height) {
    core::RawInfoBlock info;
    info.savedSensor[core::sensor::Width] = kRowSamples;
    info.savedSensor[core::sensor::Height] = uint16_t(height);
    info.mainImage.stripOffset = kStripAt;
    info.mainImage.cfaPattern = 3;
    info.mainImage.sliceCount = kSliceCount;
    info.mainImage.sliceWidth = kSliceWidth;
    info.mainImage.lastSliceWidth = kLastSlice;
    const uint16_t blacks[4] = {10, 20, 30, 40}; // the file's four: not taken
    std::copy(blacks, blacks + 4, info.blackLevels);
    return info;
}

Plane planeOf(kvlStream *stream, uint32_t samples) {
    Plane plane(samples);
    int32_t err = 0;
    stream->Seek(stream->context, KVL_SEEK_SET, 0, &err);
    uint32_t length = samples * 2;
    stream->Read(stream->context, plane.data(), &length, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(length, samples * 2);
    return plane;
}

// Samples 0..240 on every line around the black: 40 x ((x + 3 y) % 7).
uint16_t darkSample(uint32_t y, uint32_t x) { return uint16_t(40 * ((x + 3 * y) % 7)); }

// The loading subtracts one black of 128 at every position (the file's
// four and its CFA code unused), stores what falls below it as 0, and moves
// the sliced plane's blocks before the plane is kept.
TEST(Jd1RawLoading, OneBlackOf128AndTheBlockMoveInsideTheLoading) {
    constexpr uint32_t kHeight = 4;
    testing_support::HostStream file(rawFile(streamOf(kHeight, true, darkSample)));
    core::CCashHolder holder;
    kvlStream *plane = nullptr;
    ASSERT_TRUE(
        holder.LoadRawIntoCash(file.stream(), rawInfo(kHeight), &plane, jd1::kRawLoadRule).ok());
    Plane expected;
    for (uint32_t y : {0u, 1u, 1u, 2u})
        for (uint32_t x = 0; x < kRowSamples; ++x)
            expected.push_back(uint16_t(std::max(darkSample(y, x) - 128, 0)));
    EXPECT_EQ(planeOf(plane, kRowSamples * kHeight), expected);
}

// A refused decode (no start of image; a frame other than the sensor
// record's plane, either way) keeps no plane, and the next develop reads
// and decodes the file again.
TEST(Jd1RawLoading, ARefusedDecodeIsNotKeptAndTheNextLoadRetries) {
    constexpr uint32_t kHeight = 5;
    Bytes noSoi = rawFile(streamOf(kHeight, true));
    noSoi[kStripAt + 1] = 0xD9;
    const Bytes damaged[] = {noSoi, rawFile(streamOf(kHeight - 1, true)),
                             rawFile(streamOf(kHeight + 1, true))};
    for (const Bytes &bytes : damaged) {
        core::CCashHolder holder;
        testing_support::HostStream bad(bytes);
        kvlStream *plane = nullptr;
        EXPECT_EQ(holder.LoadRawIntoCash(bad.stream(), rawInfo(kHeight), &plane, jd1::kRawLoadRule)
                      .number(),
                  96);
        EXPECT_EQ(plane, nullptr);
        EXPECT_EQ(holder.RawPlane(), nullptr);

        testing_support::HostStream sound(rawFile(streamOf(kHeight, true)));
        ASSERT_TRUE(
            holder.LoadRawIntoCash(sound.stream(), rawInfo(kHeight), &plane, jd1::kRawLoadRule)
                .ok());
        EXPECT_EQ(planeOf(plane, kRowSamples * kHeight), linesLessBlack({0, 1, 1, 2, 3}));
    }
}

} // namespace
