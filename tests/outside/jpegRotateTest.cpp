// KVCode_RotateJPEG, checked with TurboJPEG as an independent encoder and
// reader: the rotated JPEG decodes to the source's decoded pixels turned in
// the test, code 0 copies, each mode keeps its segments, and damaged sources
// and failing hosts give statuses.
#include "hostStream.h"
#include "jpegFixtures.h"
#include "publicNumbers.h"
#include "tqDcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <turbojpeg.h>

namespace jpeg_rotate_tests {

using fixtures::Bytes;
using testing_support::Call;
using testing_support::HostStream;

namespace {

using namespace testing_support::codingResult;
constexpr int32_t kHostError = 0x1234;

constexpr uint32_t kDcfData = 0;
constexpr uint32_t kWholeFile = 2;

struct Sampling {
    const char *name;
    int code; // TJSAMP
    int blockWidth;
    int blockHeight;
};
const Sampling k444{"4:4:4", TJSAMP_444, 8, 8};
const Sampling k420{"4:2:0", TJSAMP_420, 16, 16};
const Sampling kGrey{"grey", TJSAMP_GRAY, 8, 8};

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;

    const uint8_t *at(int x, int y) const {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
    }
};

// An image of flat blocks, each block (MCU) its own colour, encoded by
// TurboJPEG. libjpeg-turbo's integer inverse DCT rounds between its row and
// column passes, so a textured block turned by 90 degrees decodes a few
// levels apart from the decoded block turned; a flat block decodes to the
// same value either way, and with replicating chroma upsampling so does
// 4:2:0. A block moved to the wrong place still shows in its colour.
Bytes blockJpeg(int width, int height, const Sampling &sampling) {
    const bool grey = sampling.code == TJSAMP_GRAY;
    const int channels = grey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int bx = x / sampling.blockWidth, by = y / sampling.blockHeight;
                pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t((bx * 37 + by * 91 + c * 85 + 20) & 0xFF);
            }
    tjhandle encoder = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(encoder, pixels.data(), width, 0, height,
                                   grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size, sampling.code, 95, 0);
    EXPECT_EQ(status, 0) << tjGetErrorStr2(encoder);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return bytes;
}

// Decodes with replicating upsampling: RGB for colour, one channel for grey.
Image decode(const Bytes &jpeg) {
    Image image;
    tjhandle decoder = tjInitDecompress();
    int sampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &image.width, &image.height,
                            &sampling, &colourSpace) == 0) {
        const int format = sampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB;
        image.channels = tjPixelSize[format];
        image.pixels.resize(size_t(image.width) * size_t(image.height) * size_t(image.channels));
        EXPECT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), image.pixels.data(), image.width,
                                0, image.height, format, TJFLAG_FASTUPSAMPLE),
                  0)
            << tjGetErrorStr2(decoder);
    } else {
        ADD_FAILURE() << "not a readable JPEG: " << tjGetErrorStr2(decoder);
    }
    tjDestroy(decoder);
    return image;
}

// The source's decoded pixels turned by the code: the part that stays (the
// whole blocks, along the edges that move to the left or top) turned
// clockwise by 90 degrees for code 1, 180 for 2, counterclockwise for 3.
Image turned(const Image &source, uint32_t rotation, const Sampling &sampling) {
    int keptWidth = source.width, keptHeight = source.height;
    if (rotation == 2 || rotation == 3) keptWidth -= keptWidth % sampling.blockWidth;
    if (rotation == 1 || rotation == 2) keptHeight -= keptHeight % sampling.blockHeight;
    Image out;
    out.channels = source.channels;
    out.width = rotation == 2 ? keptWidth : keptHeight;
    out.height = rotation == 2 ? keptHeight : keptWidth;
    out.pixels.resize(size_t(out.width) * size_t(out.height) * size_t(out.channels));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int sx = rotation == 1   ? y
                           : rotation == 2 ? keptWidth - 1 - x
                                           : keptWidth - 1 - y;
            const int sy = rotation == 1   ? keptHeight - 1 - x
                           : rotation == 2 ? keptHeight - 1 - y
                                           : x;
            std::copy_n(source.at(sx, sy), out.channels,
                        out.pixels.begin() +
                            (size_t(y) * size_t(out.width) + size_t(x)) * size_t(out.channels));
        }
    return out;
}

struct Rotated {
    kvlResult result;
    Bytes bytes;
    int outputOpens;
};

Rotated rotate(const Bytes &jpeg, uint32_t rotation, uint32_t mode) {
    HostStream source(jpeg), output;
    const kvlResult result = KVCode_RotateJPEG(source.stream(), output.stream(), rotation, mode);
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
    return {result, output.data(), output.calls(Call::Open)};
}

// The marker segments before the first scan: {marker, payload}.
std::vector<std::pair<uint8_t, Bytes>> segmentsOf(const Bytes &jpeg) {
    std::vector<std::pair<uint8_t, Bytes>> segments;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        segments.emplace_back(
            jpeg[at + 1], Bytes(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at + 2 + length)));
        at += 2 + length;
    }
    return segments;
}

std::vector<std::pair<uint8_t, Bytes>> appAndComSegmentsOf(const Bytes &jpeg) {
    std::vector<std::pair<uint8_t, Bytes>> kept;
    for (auto &segment : segmentsOf(jpeg))
        if ((segment.first >= 0xE0 && segment.first <= 0xEF) || segment.first == 0xFE)
            kept.push_back(segment);
    return kept;
}

// The JPEG with its frame header claiming another size.
Bytes withFrameSize(Bytes jpeg, uint16_t width, uint16_t height) {
    size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] == 0xC0) {
            jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
            jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
            return jpeg;
        }
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

// Where the entropy-coded data of the first scan begins.
size_t scanAt(const Bytes &jpeg) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const size_t next = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == 0xDA) return next;
        at = next;
    }
    ADD_FAILURE() << "no scan";
    return jpeg.size();
}

// The JPEG with a comment segment after its APPn segments.
Bytes withComment(const Bytes &jpeg, const std::string &text) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] & 0xF0) == 0xE0)
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    const uint8_t head[] = {0xFF, 0xFE, 0, uint8_t(text.size() + 2)};
    Bytes out(jpeg.size() + sizeof head + text.size());
    auto to = std::copy(jpeg.begin(), jpeg.begin() + long(at), out.begin());
    to = std::copy(std::begin(head), std::end(head), to);
    to = std::copy(text.begin(), text.end(), to);
    std::copy(jpeg.begin() + long(at), jpeg.end(), to);
    return out;
}

// Rotates and compares the decoded output with the decoded source turned.
void expectTurned(const Bytes &jpeg, const Sampling &sampling, uint32_t rotation, uint32_t mode,
                  const std::string &name) {
    const Rotated rotated = rotate(jpeg, rotation, mode);
    ASSERT_EQ(rotated.result, 0u) << name;
    const Image expected = turned(decode(jpeg), rotation, sampling);
    const Image actual = decode(rotated.bytes);
    EXPECT_EQ(actual.width, expected.width) << name;
    EXPECT_EQ(actual.height, expected.height) << name;
    EXPECT_TRUE(actual.pixels == expected.pixels) << name;
}

TEST(RotateJpeg, DecodesToTheSourceTurnedWithPartialEdgeBlocksTrimmed) {
    struct Size {
        int width, height;
    };
    // Whole blocks in every layout; partial blocks on both edges; a tall
    // image with a partial right edge.
    const Size sizes[] = {{64, 48}, {50, 37}, {33, 70}};
    for (const Size size : sizes)
        for (const Sampling *sampling : {&k444, &k420, &kGrey}) {
            const Bytes jpeg = blockJpeg(size.width, size.height, *sampling);
            for (uint32_t rotation = 1; rotation <= 3; ++rotation)
                for (uint32_t mode : {kDcfData, kWholeFile})
                    expectTurned(jpeg, *sampling, rotation, mode,
                                 std::to_string(size.width) + "x" + std::to_string(size.height) +
                                     " " + sampling->name + " code " + std::to_string(rotation) +
                                     " mode " + std::to_string(mode));
        }
}

TEST(RotateJpeg, CodeZeroCopiesTheBytesInEveryMode) {
    fixtures::JpegOptions options;
    options.appSegments = {{1, fixtures::exifPayload()}, {2, Bytes(40, 2)}};
    const Bytes withSegments = withComment(fixtures::makeJpeg(options), "note");
    // Only the head is read for a copy: a damaged scan goes out as it came.
    Bytes damagedScan = fixtures::makeJpeg({});
    std::fill_n(damagedScan.begin() + long(scanAt(damagedScan)) + 4, 60, uint8_t(0xFF));
    Bytes trailing = blockJpeg(16, 16, kGrey);
    trailing.insert(trailing.end(), {0, 0, 0x55});
    for (const Bytes *jpeg : {&withSegments, static_cast<const Bytes *>(&damagedScan),
                              static_cast<const Bytes *>(&trailing)})
        for (uint32_t mode : {kDcfData, kWholeFile}) {
            const Rotated copied = rotate(*jpeg, 0, mode);
            EXPECT_EQ(copied.result, 0u);
            EXPECT_TRUE(copied.bytes == *jpeg) << "mode " << mode;
        }
}

TEST(RotateJpeg, WholeFilesKeepTheirSegmentsAndDcfDataKeepsNone) {
    fixtures::JpegOptions options;
    options.width = 48;
    options.height = 32;
    options.appSegments = {
        {1, fixtures::exifPayload()}, {2, Bytes(60, 0x22)}, {13, Bytes(20, 0xDD)}};
    fixtures::JpegOptions noJfif = options;
    noJfif.jfif = false;
    const Bytes sources[] = {withComment(fixtures::makeJpeg(options), "kept"),
                             fixtures::makeJpeg(noJfif)};
    for (const Bytes &source : sources)
        for (uint32_t rotation = 1; rotation <= 3; ++rotation) {
            const Rotated whole = rotate(source, rotation, kWholeFile);
            ASSERT_EQ(whole.result, 0u);
            EXPECT_EQ(appAndComSegmentsOf(whole.bytes), appAndComSegmentsOf(source))
                << "code " << rotation;

            // DCF data is the image alone: SOI, then tables and frame.
            const Rotated dcf = rotate(source, rotation, kDcfData);
            ASSERT_EQ(dcf.result, 0u);
            EXPECT_TRUE(appAndComSegmentsOf(dcf.bytes).empty()) << "code " << rotation;
            ASSERT_GE(dcf.bytes.size(), 4u);
            EXPECT_EQ(dcf.bytes[0], 0xFF);
            EXPECT_EQ(dcf.bytes[1], 0xD8);
            // The same image either way.
            EXPECT_TRUE(decode(dcf.bytes).pixels == decode(whole.bytes).pixels);
        }
}

TEST(RotateJpeg, RefusesBadArgumentsBeforeTouchingAStream) {
    const Bytes jpeg = blockJpeg(16, 16, kGrey);
    struct Case {
        uint32_t rotation;
        uint32_t mode;
    };
    for (const Case c : {Case{4, 0}, Case{0xFFFFFFFF, 2}, Case{1, 1}, Case{0, 3}, Case{2, 0x100}}) {
        HostStream source(jpeg), output;
        EXPECT_EQ(KVCode_RotateJPEG(source.stream(), output.stream(), c.rotation, c.mode),
                  kInvalidParameter)
            << c.rotation << " " << c.mode;
        EXPECT_EQ(source.calls(Call::Open) + source.calls(Call::Tell), 0);
        EXPECT_EQ(output.calls(Call::Open) + output.calls(Call::Write), 0);
    }

    HostStream source(jpeg), output;
    EXPECT_EQ(KVCode_RotateJPEG(nullptr, output.stream(), 1, 0), kInvalidPointer);
    EXPECT_EQ(KVCode_RotateJPEG(source.stream(), nullptr, 1, 0), kInvalidPointer);
    for (Call missing : {Call::Read, Call::Seek, Call::Tell}) {
        HostStream partial(jpeg);
        partial.drop(missing);
        EXPECT_EQ(KVCode_RotateJPEG(partial.stream(), output.stream(), 1, 0), kInvalidFnPointer);
    }
    HostStream noWrite;
    noWrite.drop(Call::Write);
    EXPECT_EQ(KVCode_RotateJPEG(source.stream(), noWrite.stream(), 1, 0), kInvalidFnPointer);
    EXPECT_EQ(source.calls(Call::Open) + output.calls(Call::Open), 0);
}

TEST(RotateJpeg, DamagedAndForeignSourcesGiveStatusesAndLeaveTheOutputAlone) {
    const Bytes good = fixtures::makeJpeg({});
    const size_t scan = scanAt(good);
    Bytes garbledScan = good;
    for (size_t i = scan + 10; i < scan + 70; ++i) garbledScan[i] = uint8_t(i * 29);
    struct Case {
        const char *name;
        Bytes source;
        uint32_t rotation;
        kvlResult result;
    };
    const Case cases[] = {
        {"empty", {}, 1, kUnrecognized},
        {"a TIFF header", {'I', 'I', 42, 0, 8, 0, 0, 0}, 1, kUnrecognized},
        {"a TIFF header, copied", {'I', 'I', 42, 0, 8, 0, 0, 0}, 0, kUnrecognized},
        {"SOI alone", {0xFF, 0xD8}, 2, kCorrupt},
        {"cut in the head", Bytes(good.begin(), good.begin() + long(scan) - 40), 1, kCorrupt},
        {"cut in the scan", Bytes(good.begin(), good.begin() + long(scan) + 100), 1, kCorrupt},
        {"no EOI", Bytes(good.begin(), good.end() - 2), 3, kCorrupt},
        {"garbled scan", garbledScan, 2, kCorrupt},
        {"beyond the pixel cap", withFrameSize(good, 10000, 10001), 1, kCorrupt},
        {"beyond the pixel cap, copied", withFrameSize(good, 10001, 10000), 0, kCorrupt},
        // A turn that trims an edge narrower than one block would keep nothing.
        {"4:2:0 shorter than a block, clockwise", blockJpeg(40, 10, k420), 1, kUnimplemented},
        {"4:2:0 narrower than a block, 180", blockJpeg(10, 40, k420), 2, kUnimplemented},
        {"4:2:0 narrower than a block, counterclockwise", blockJpeg(10, 40, k420), 3,
         kUnimplemented},
    };
    for (const Case &c : cases) {
        const Rotated rotated = rotate(c.source, c.rotation, kWholeFile);
        EXPECT_EQ(rotated.result, c.result) << c.name;
        EXPECT_EQ(rotated.outputOpens, 0) << c.name;
        EXPECT_TRUE(rotated.bytes.empty()) << c.name;
    }

    // At the pixel cap a copy goes out; the narrow image turns where its
    // narrow edge stays in place.
    EXPECT_EQ(rotate(withFrameSize(good, 10000, 10000), 0, kDcfData).result, 0u);
    expectTurned(blockJpeg(10, 40, k420), k420, 1, kDcfData, "10x40 clockwise");
    expectTurned(blockJpeg(40, 10, k420), k420, 3, kDcfData, "40x10 counterclockwise");
}

// A source that claims more bytes than it holds; reading one fails the test.
struct HugeSource {
    uint32_t size;
    uint32_t position = 0;
    int reads = 0;

    static HugeSource &of(void *context) { return *static_cast<HugeSource *>(context); }
    static void KVL_STDCALL read(void *context, void *, uint32_t *length, int32_t *err) {
        ++of(context).reads;
        *length = 0;
        *err = kHostError;
    }
    static int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
        HugeSource &self = of(context);
        self.position = origin == KVL_SEEK_END ? self.size + uint32_t(offset) : uint32_t(offset);
        *err = 0;
        return int32_t(self.position);
    }
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err) {
        *err = 0;
        return of(context).position;
    }
};

TEST(RotateJpeg, RefusesSourcesBeyondTheByteCapBeforeReading) {
    HugeSource huge{512u * 1024u * 1024u + 1u};
    kvlStream source{};
    source.context = &huge;
    source.Read = HugeSource::read;
    source.Seek = HugeSource::seek;
    source.Tell = HugeSource::tell;
    HostStream output;
    EXPECT_EQ(KVCode_RotateJPEG(&source, output.stream(), 1, kWholeFile), kCorrupt);
    EXPECT_EQ(huge.reads, 0);
    EXPECT_EQ(output.calls(Call::Open), 0);
}

TEST(RotateJpeg, ReportsFailingHostsAndShortTransfers) {
    const Bytes jpeg = blockJpeg(40, 24, k444);
    const Bytes clean = rotate(jpeg, 1, kWholeFile).bytes;
    ASSERT_FALSE(clean.empty());
    struct Case {
        bool onOutput;
        Call call;
        int32_t error; // 0: the call stores nothing and reports no error
        kvlResult result;
    };
    const Case cases[] = {
        {false, Call::Open, kHostError, kHostError},  {false, Call::Tell, kHostError, kHostError},
        {false, Call::Seek, kHostError, kHostError},  {false, Call::Read, kHostError, kHostError},
        {false, Call::Close, kHostError, kHostError}, {false, Call::Read, 0, kShortRead},
        {true, Call::Open, kHostError, kHostError},   {true, Call::Write, kHostError, kHostError},
        {true, Call::Close, kHostError, kHostError},  {true, Call::Write, 0, kShortWrite},
    };
    for (const Case &c : cases) {
        HostStream source(jpeg), output;
        (c.onOutput ? output : source).failCall(c.call, 1, c.error);
        EXPECT_EQ(KVCode_RotateJPEG(source.stream(), output.stream(), 1, kWholeFile), c.result)
            << c.onOutput << " " << int(c.call) << " " << c.error;
        // A stream whose Close failed may stay open; every other one is closed.
        if (c.call != Call::Close) {
            EXPECT_FALSE(source.isOpen());
            EXPECT_FALSE(output.isOpen());
        }
    }

    // Hosts that move a few bytes a call give the same output.
    HostStream source(jpeg), output;
    source.setReadPiece(3);
    output.setWritePiece(5);
    EXPECT_EQ(KVCode_RotateJPEG(source.stream(), output.stream(), 1, kWholeFile), 0u);
    EXPECT_TRUE(output.data() == clean);
}

} // namespace

} // namespace jpeg_rotate_tests
