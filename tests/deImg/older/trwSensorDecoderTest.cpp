// The TRW sensor decoder: hand-coded blocks decoded bit-exactly (the
// coefficient-0 carry, zero runs, the byte after 0xFF, the 16-bit wrap),
// random planes round-tripped through the fixtures' writer at every table
// set, the black level by Bayer site, damaged data and stream faults; and
// the decode split over threads, which gives what one thread gives, damaged
// data included.
#include "older/trwSensorDecoder.h"

#include "developThreads.h"
#include "jc1DevelopSupport.h"
#include "older/planeDecodeAside.h"
#include "older/planeGeometry.h"
#include "older/trwBlockCoding.h"
#include "older/trwPartsDecoder.h"
#include "olderTestSupport.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace older_tests {
namespace {

using fixtures::encodeTrwSensor;
using fixtures::OlderTrwSpec;
using fixtures::TrwSensorCoding;
using namespace kv::img::older;
using namespace kv::img::jc1;

// A block whose sensor is width x height (crop and mask the whole sensor)
// with the given decoder table and black levels.
RawPropertyBlock blockFor(uint16_t width, uint16_t height, std::array<uint32_t, 4> decoder = {},
                          std::array<uint16_t, 4> black = {}) {
    RawPropertyBlock block =
        blockWithSensor({34, width, height, 0, 0, 0, 0, uint16_t(width - 1), uint16_t(height - 1),
                         0, 0, uint16_t(width - 1), uint16_t(height - 1)});
    const kv::MutableByteView table = propertySlot(block, 0x1835).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < 4; ++i) table.putU32(4 * i, decoder[i]);
    const kv::MutableByteView presets = propertySlot(block, 0x10A9).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < 4; ++i) presets.putU16(58 + 2 * i, black[i]);
    return block;
}

// A file whose sensor data (low bits, lead and coded blocks) starts at 26.
Bytes fileWith(const Bytes &sensorData) {
    Bytes file(26 + sensorData.size(), 0);
    file[0] = file[1] = 'I';
    std::copy(sensorData.begin(), sensorData.end(), file.begin() + 26);
    return file;
}

struct Decoded {
    int32_t status = -1;
    std::vector<uint16_t> samples;
};

Decoded decode(const Bytes &file, const RawPropertyBlock &block, uint64_t samples) {
    HostStream source(file);
    kvlStream *plane = kvlCreateMemStream(uint32_t(samples * 2), 1, nullptr);
    Decoded d;
    d.status = DecodeTrwSensorData(source.stream(), block, plane).number();
    EXPECT_FALSE(source.isOpen());
    const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
    d.samples.assign(p, p + samples);
    kvlDisposeMemStream(plane, 1);
    return d;
}

TEST(TrwSensorDecoder, HandCodedBlocks) {
    // Two blocks of a row of 128 (set 0): coefficients 2, 1 and -1 at 0, 1
    // and 3, then a block whose coefficient 0 differs by -2 (so is 0) with 3
    // behind seventeen zeros (a ZRL and run 1); the last byte, 0xFF, is
    // followed by one that is skipped.
    Bytes lowBits(32, 0);
    lowBits[0] = 0x03; // sample 0: 3
    lowBits[1] = 0x08; // sample 5: 2
    Bytes twoBlocks = lowBits;
    twoBlocks.insert(twoBlocks.end(), {0xB6, 0x7D, 0x7E, 0xEB, 0xFD, 0xF7, 0xFE, 0xFF, 0x5A});
    std::vector<uint16_t> twoExpected(128);
    for (size_t i = 0; i < 128; ++i)
        twoExpected[i] = uint16_t((i % 2 == 1 ? 512 : i < 82 ? 514 : 517) << 2);
    twoExpected[0] |= 3;
    twoExpected[1] = 513 << 2;
    twoExpected[3] = 512 << 2;
    twoExpected[5] |= 2;

    // Rows of 64 (set 0): a flat block, then one whose coefficient 0 is
    // +2047 (category 11, eleven 1 bits) after the predictors restarted; a
    // 0xFF inside the stream is followed by 0xC3, which is skipped.
    Bytes carry(32, 0);
    carry.insert(carry.end(), {0xF7, 0xEF, 0xF7, 0xFF, 0xC3, 0xFD, 0xFF, 0x11});
    std::vector<uint16_t> carryExpected(128, 2048);
    for (size_t i = 64; i < 128; i += 2) carryExpected[i] = 2559 << 2;

    // Coefficient 0 of -2047: 512 - 2047 = -1535, shifted left by 2 and
    // kept to 16 bits (65536 - 6140); the even predictor carries it on.
    Bytes wrap(16, 0);
    wrap.insert(wrap.end(), {0xFC, 0x00, 0x3F, 0x7F});
    std::vector<uint16_t> wrapExpected(64, 2048);
    for (size_t i = 0; i < 64; i += 2) wrapExpected[i] = 59396;

    struct Case {
        const char *what;
        uint16_t width, height;
        Bytes data;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"flat block", 64, 1,
         [] {
             Bytes b(16, 0);
             b.insert(b.end(), {0xF7, 0xEF});
             return b;
         }(),
         std::vector<uint16_t>(64, 2048)},
        {"carry, runs and the byte after a final 0xFF", 128, 1, twoBlocks, twoExpected},
        {"the byte after 0xFF inside the stream", 64, 2, carry, carryExpected},
        {"16-bit wrap", 64, 1, wrap, wrapExpected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d =
            decode(fileWith(c.data), blockFor(c.width, c.height), uint64_t{c.width} * c.height);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.samples, c.expected);
    }
}

// Samples whose differences the tables can code: busy (every coefficient
// set, sizes up to 10) or sparse (flat with a few steps: zero runs).
std::vector<uint16_t> randomPlane(uint32_t n, bool sparse, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint16_t> s(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t value =
            sparse ? (random() % 20 == 0 ? 400 + random() % 400 : 600) : 100 + random() % 1001;
        s[i] = uint16_t(value << 2 | (random() & 3));
    }
    return s;
}

TEST(TrwSensorDecoder, RoundTripsEveryTableSet) {
    struct Shape {
        uint16_t width, height;
    };
    // Rows of 38 restart the predictors inside a group of four; 38 x 27
    // leaves two samples after the last whole block, which stay 0.
    for (const Shape shape : {Shape{64, 16}, Shape{38, 27}, Shape{130, 9}}) {
        const uint32_t n = uint32_t(shape.width) * shape.height;
        for (uint32_t set : {0u, 1u, 2u, 7u}) {
            for (bool sparse : {false, true}) {
                SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " set "
                                                << set << (sparse ? " sparse" : " busy"));
                const std::vector<uint16_t> samples = randomPlane(n, sparse, set * 31 + n);
                TrwSensorCoding coding;
                coding.tableSet = set;
                coding.lead = Bytes(5, 0xEE);
                coding.afterFF = uint8_t(set * 40 + 3);
                const Bytes data = encodeTrwSensor(samples, shape.width, shape.height, coding);
                const Decoded d =
                    decode(fileWith(data), blockFor(shape.width, shape.height, {set, 2, 3, 0}), n);
                ASSERT_EQ(d.status, 0);
                std::vector<uint16_t> expected = samples;
                for (uint32_t i = n / 64 * 64; i < n; ++i) expected[i] = 0;
                EXPECT_EQ(d.samples, expected);
            }
        }
    }
}

// The coded blocks of a byte string, the byte after every 0xFF skipped and
// zero bits counted past the end, for the block decode's builds.
class ByteBitReader {
public:
    explicit ByteBitReader(const Bytes &coded) : coded_(coded) {}
    trw_blocks::BitWindow refillIfLow(trw_blocks::BitWindow w) {
        while (w.held <= 56) {
            if (at_ >= coded_.size()) {
                w.held += 8;
                padding_ += 8;
                continue;
            }
            const uint8_t b = coded_[at_++];
            w.bits |= uint64_t{b} << (56 - w.held);
            w.held += 8;
            if (b == 0xFF) ++at_;
        }
        return w;
    }
    bool overrun(const trw_blocks::BitWindow &w) const { return w.held < padding_; }

private:
    const Bytes &coded_;
    size_t at_ = 0;
    int padding_ = 0;
};

// Every block's answer and coefficients, and the bits left, by one build.
template <class Decode>
std::vector<int32_t> blocksDecodedBy(Decode decodeBlock, const Bytes &coded, uint32_t set,
                                     uint32_t blocks) {
    trw_blocks::BlockTables tables;
    trw_blocks::buildBlockTables(tableSetOf(set), &tables);
    ByteBitReader in(coded);
    trw_blocks::BitWindow window{0, 0};
    std::vector<int32_t> seen;
    for (uint32_t b = 0; b < blocks; ++b) {
        int32_t coefficient[64];
        const bool ok = decodeBlock(in, window, tables, coefficient);
        seen.push_back(ok);
        if (!ok) break;
        seen.insert(seen.end(), coefficient, coefficient + 64);
        seen.push_back(window.held);
        seen.push_back(int32_t(window.bits >> 32));
    }
    return seen;
}

TEST(TrwSensorDecoder, BlockDecodeBuildsAgree) {
    const uint16_t width = 128, height = 32;
    const uint32_t blocks = width * height / 64;
    for (const uint32_t set : {0u, 1u, 2u}) {
        for (const bool sparse : {false, true}) {
            const Bytes data = encodeTrwSensor(randomPlane(width * height, sparse, set + 11), width,
                                               height, {set, {}, 0x5A});
            const Bytes whole(data.begin() + width * height / 4, data.end());
            Bytes flipped = whole;
            const Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
            for (size_t i = 7; i < flipped.size(); i += 97) flipped[i] ^= 0x24;
            for (const Bytes *coded : {&whole, static_cast<const Bytes *>(&flipped), &cut}) {
                SCOPED_TRACE(testing::Message() << "set " << set << (sparse ? " sparse" : " busy")
                                                << " bytes " << coded->size());
                const auto plain = blocksDecodedBy(trw_blocks::decodeBlockPlain<ByteBitReader>,
                                                   *coded, set, blocks);
                EXPECT_EQ(plain.size(), coded == &whole ? blocks * 67 : plain.size());
#ifdef KV_X86_SIMD
                if (kv::lanes::runsBmi2Form()) {
                    EXPECT_EQ(blocksDecodedBy(trw_blocks::decodeBlockBmi2<ByteBitReader>, *coded,
                                              set, blocks),
                              plain);
                }
#endif
            }
        }
    }
}

TEST(TrwSensorDecoder, SkippedByteMayOpenTheNextChunk) {
    const uint16_t width = 96, height = 64;
    const std::vector<uint16_t> samples = randomPlane(width * height, false, 5);
    const Bytes plain = encodeTrwSensor(samples, width, height);
    const size_t coded = width * height / 4;
    size_t ff = coded;
    while (plain.at(ff) != 0xFF) ++ff;
    // A lead that puts that 0xFF at the chunk's last byte.
    TrwSensorCoding coding;
    coding.lead = Bytes(kChunkSize - 1 - (ff - coded), 0x00);
    const Bytes data = encodeTrwSensor(samples, width, height, coding);
    ASSERT_EQ(data.at(coded + kChunkSize - 1), 0xFF);
    const auto lead = uint32_t(coding.lead.size());
    const Decoded d =
        decode(fileWith(data), blockFor(width, height, {0, lead - 100, 100, 0}), samples.size());
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.samples, samples);
}

TEST(TrwSensorDecoder, DamagedData) {
    auto coded = [](uint32_t lowBytes, std::initializer_list<uint8_t> bytes) {
        Bytes b(lowBytes, 0);
        b.insert(b.end(), bytes);
        return fileWith(b);
    };
    struct Case {
        const char *what;
        Bytes file;
        RawPropertyBlock block;
        Status expected;
    } cases[] = {
        {"a code that leads to no symbol", coded(16, {0xFF, 0xFF, 0xFF, 0xFF}), blockFor(64, 1),
         status::CorruptData},
        {"a run past position 63", coded(16, {0xF7, 0xF7, 0xFD, 0xFF, 0x00, 0x7F, 0xDF}),
         blockFor(64, 1), status::CorruptData},
        {"coded data ending before the last block", coded(32, {0xF7, 0xEF}), blockFor(64, 2),
         status::CorruptData},
        {"data start beyond the data", coded(16, {0xF7, 0xEF}), blockFor(64, 1, {0, 1, 1, 0}),
         status::CorruptData},
        {"data start near 2^33", coded(16, {0xF7, 0xEF}),
         blockFor(64, 1, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0}), status::CorruptData},
        {"low bits the file does not hold", coded(15, {}), blockFor(64, 1), status::CorruptData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.file, c.block, 128).status, c.expected);
    }
}

TEST(TrwSensorDecoder, StreamsAndFaults) {
    const uint16_t width = 40, height = 32;
    const std::vector<uint16_t> samples = randomPlane(width * height, true, 9);
    const Bytes file = fileWith(encodeTrwSensor(samples, width, height));
    const RawPropertyBlock block = blockFor(width, height);

    forEachSourceFault(
        file,
        [&](HostStream &host) {
            kvlStream *plane = kvlCreateMemStream(width * height * 2, 1, nullptr);
            const Status result = DecodeTrwSensorData(host.stream(), block, plane);
            kvlDisposeMemStream(plane, 1);
            return result.number();
        },
        false);

    HostStream noClose(file);
    noClose.drop(Call::Close);
    HostStream planeHost;
    EXPECT_EQ(DecodeTrwSensorData(noClose.stream(), block, planeHost.stream()),
              status::MissingCallback);
    HostStream source(file);
    planeHost.drop(Call::Write);
    EXPECT_EQ(DecodeTrwSensorData(source.stream(), block, planeHost.stream()),
              status::MissingCallback);
    EXPECT_FALSE(source.isOpen());

    HostStream refusing;
    refusing.failCall(Call::Open, 1, kInjectedError);
    EXPECT_EQ(DecodeTrwSensorData(source.stream(), block, refusing.stream()),
              status::PlaneOpenFailed);
    EXPECT_FALSE(source.isOpen());

    // A plane too small for the samples is an error, never a silent cut.
    kvlStream *small = kvlCreateMemStream(width * height * 2 - 2, 1, nullptr);
    EXPECT_EQ(DecodeTrwSensorData(source.stream(), block, small), STREAM_WRITE_ERROR);
    kvlDisposeMemStream(small, 1);

    // The plane through a host stream that takes writes in pieces.
    HostStream pieces;
    pieces.setWritePiece(7);
    ASSERT_EQ(DecodeTrwSensorData(source.stream(), block, pieces.stream()), 0);
    EXPECT_EQ(pieces.data().size(), samples.size() / 64 * 64 * 2);
}

TEST(TrwSensorDecoder, BlackLevelBySite) {
    const uint16_t width = 4, height = 2;
    RawPropertyBlock block = blockFor(width, height);
    // Colour 1 (red) at even rows and columns, 0 and 3 the greens, 2 blue.
    const std::array<uint16_t, 4> black = {10, 20, 30, 40};
    const uint16_t before[8] = {100, 100, 25, 5, 100, 100, 40, 30};
    // Colours: row 0: 1 0 1 0; row 1: 3 2 3 2.
    const uint16_t after[8] = {80, 90, 5, 0, 60, 70, 0, 0};
    kvlStream *plane = kvlCreateMemStream(16, 1, nullptr);
    std::memcpy(kvlMemStreamData(plane), before, 16);
    ASSERT_EQ(SubtractBlackLevel(block, plane, black, BlackSource::ByColour), 0);
    EXPECT_EQ(std::memcmp(kvlMemStreamData(plane), after, 16), 0);
    ASSERT_EQ(SubtractBlackLevel(block, plane, {0, 0, 0, 0}, BlackSource::ByColour), 0);
    EXPECT_EQ(std::memcmp(kvlMemStreamData(plane), after, 16), 0);
    kvlDisposeMemStream(plane, 1);

    // An odd width: the last column of each row is an even column, at the
    // extremes of the sample range.
    RawPropertyBlock odd = blockFor(3, 2);
    const uint16_t oddBefore[6] = {65535, 20, 25, 0, 65535, 45};
    const uint16_t oddAfter[6] = {65515, 10, 5, 0, 65505, 5};
    plane = kvlCreateMemStream(12, 1, nullptr);
    std::memcpy(kvlMemStreamData(plane), oddBefore, 12);
    ASSERT_EQ(SubtractBlackLevel(odd, plane, black, BlackSource::ByColour), 0);
    EXPECT_EQ(std::memcmp(kvlMemStreamData(plane), oddAfter, 12), 0);
    kvlDisposeMemStream(plane, 1);
}

TEST(TrwSensorDecoder, DecodeRawPlaneCorrectsAndMirrors) {
    OlderTrwSpec spec; // 72 x 40, crop (4, 2) to (67, 37)
    spec.black = {12, 13, 14, 15};
    const std::vector<uint16_t> samples = randomPlane(72 * 40, false, 77);
    const Bytes file = fixtures::olderTrwFile(spec, encodeTrwSensor(samples, 72, 40));
    HostStream host(file);
    RawPropertyBlock block;
    ASSERT_EQ(ReadRawProperties(&block, host.stream()), 0);
    kvlStream *plane = nullptr;
    ASSERT_EQ(DecodeRawPlane(&plane, host.stream(), block, kPlaneRules), 0);
    ASSERT_NE(plane, nullptr);
    const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
    auto corrected = [&](uint32_t x, uint32_t y) {
        const uint16_t s = samples[y * 72 + x], b = spec.black[bayerColour(x, y)];
        return uint16_t(s > b ? s - b : 0);
    };
    EXPECT_EQ(p[10 * 72 + 20], corrected(20, 10)); // inside the crop area
    EXPECT_EQ(p[1 * 72 + 20], corrected(20, 3));   // the row above mirrored about row 2
    EXPECT_EQ(p[10 * 72 + 1], corrected(7, 10));   // a left column mirrored about column 4
    EXPECT_EQ(p[38 * 72 + 30], corrected(30, 38)); // the first row below keeps its samples
    EXPECT_EQ(p[39 * 72 + 30], corrected(30, 37)); // and the next mirrors about it
    kvlDisposeMemStream(plane, 1);
    EXPECT_FALSE(host.isOpen());

    // Coded data cut short: nothing reaches the caller.
    const Bytes cut(file.begin(), file.begin() + 26 + 72 * 40 / 4 + 40);
    HostStream damaged(cut);
    plane = reinterpret_cast<kvlStream *>(&host);
    EXPECT_EQ(DecodeRawPlane(&plane, damaged.stream(), block, kPlaneRules), status::CorruptData);
    EXPECT_EQ(plane, nullptr);
}

// A plane in memory is decoded, corrected and mirrored where it lies, any
// other through its stream: every sample the same either way.
TEST(TrwSensorDecoder, PlaneInMemoryAndThroughAStreamAgree) {
    OlderTrwSpec spec; // 72 x 40, crop (4, 2) to (67, 37)
    spec.black = {12, 13, 14, 15};
    const std::vector<uint16_t> samples = randomPlane(72 * 40, false, 78);
    const Bytes file = fixtures::olderTrwFile(spec, encodeTrwSensor(samples, 72, 40));
    HostStream host(file);
    RawPropertyBlock block;
    ASSERT_EQ(ReadRawProperties(&block, host.stream()), 0);
    // Rows above 2 mirror about row 2, from 38 on about row 38; columns
    // left of 4 about column 4, from 68 on about column 68.
    auto mirrored = [](uint32_t v, uint32_t low, uint32_t high) {
        return v < low ? 2 * low - v : v > high ? 2 * high - v : v;
    };
    std::vector<uint16_t> expected(samples.size());
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 72; ++x) {
            const uint32_t sx = mirrored(x, 4, 68), sy = mirrored(y, 2, 38);
            const uint16_t s = samples[sy * 72 + sx], b = spec.black[bayerColour(sx, sy)];
            expected[y * 72 + x] = uint16_t(s > b ? s - b : 0);
        }

    kvlStream *plane = nullptr;
    ASSERT_EQ(DecodeRawPlane(&plane, host.stream(), block, kPlaneRules), 0);
    const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p));
    kvlDisposeMemStream(plane, 1);

    HostStream through;
    ASSERT_EQ(DecodeTrwSensorData(host.stream(), block, through.stream()), 0);
    ASSERT_EQ(SubtractBlackLevel(block, through.stream(), blackLevelsOf(block, kPlaneRules.black),
                                 kPlaneRules.black.source),
              0);
    ASSERT_EQ(
        MirrorPlaneBorders(sensorInfoFrom(propertySlot(block, kSensorInfoTag)), through.stream()),
        0);
    ASSERT_EQ(through.data().size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(through.data().data(), expected.data(), through.data().size()), 0);
}

// ---- The decode beside the bands ----

// A plane decoded beside the bands is the one DecodeRawPlane makes, row for
// row as its rows are published: the black level by colour or by site, the
// rows above and below the image and its side columns mirrored, where the
// rows below mirror rows above the image too, where the image starts at
// the plane's first row, where the rows above it would mirror rows below it
// (mirrored whole at the end), and where the last rows lie past the whole
// blocks; from a host that gives its file whole in each read or a few
// hundred bytes at a time (the decode then waiting for its bytes). A reader
// that takes the rows as they are published finds them final (the rows
// above a tall image among them, published only once the rows they mirror
// are).
TEST(TrwSensorDecoder, PlaneDecodedAsideIsTheWholeDecodesRowForRow) {
    struct Case {
        const char *what;
        std::array<uint16_t, 13> sensor; // the record's first words
        BlackSource black;
    };
    const Case cases[] = {
        {"crop inside the plane",
         {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39},
         BlackSource::ByColour},
        {"black by site", {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39}, BlackSource::ByPosition},
        {"rows below mirror rows above",
         {34, 72, 40, 0, 0, 4, 6, 67, 12, 0, 0, 3, 39},
         BlackSource::ByColour},
        {"image from the first row",
         {34, 72, 40, 0, 0, 0, 0, 71, 30, 0, 0, 3, 39},
         BlackSource::ByColour},
        {"rows above mirror rows below",
         {34, 72, 40, 0, 0, 4, 10, 67, 18, 0, 0, 3, 39},
         BlackSource::ByColour},
        {"rows past the whole blocks",
         {34, 72, 41, 0, 0, 4, 2, 67, 38, 0, 0, 3, 40},
         BlackSource::ByPosition},
        {"rows above the image final after several steps",
         {34, 256, 300, 0, 0, 4, 40, 251, 200, 0, 0, 3, 299},
         BlackSource::ByColour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OlderTrwSpec spec;
        std::copy(c.sensor.begin(), c.sensor.end(), spec.sensor.begin());
        spec.black = {12, 13, 14, 15};
        const uint32_t width = c.sensor[1], height = c.sensor[2];
        const Bytes file = fixtures::olderTrwFile(
            spec, encodeTrwSensor(randomPlane(width * height, false, height), width, height));
        HostStream host(file);
        RawPropertyBlock block;
        ASSERT_EQ(ReadRawProperties(&block, host.stream()), 0);
        PlaneRules rules = kPlaneRules;
        rules.black.source = c.black;
        kvlStream *whole = nullptr;
        ASSERT_EQ(DecodeRawPlane(&whole, host.stream(), block, rules), 0);
        const auto *expected = static_cast<const uint16_t *>(kvlMemStreamData(whole));

        for (const uint32_t piece : {0u, 300u}) {
            SCOPED_TRACE(piece);
            host.setReadPiece(piece);
            PlaneDecodeAside aside;
            const kv::img::graph::RowWatermark &final = *aside.Rows().finalLines;
            std::thread reader([&] {
                int64_t seen = 0;
                while (seen < int64_t{height}) {
                    ASSERT_TRUE(final.WaitFor(seen + 1));
                    const int64_t now = final.Final();
                    const auto *rows =
                        static_cast<const uint16_t *>(kvlMemStreamData(aside.Plane()));
                    EXPECT_TRUE(std::equal(expected + seen * width, expected + now * width,
                                           rows + seen * width))
                        << "rows " << seen << " to " << now;
                    seen = now;
                }
            });
            const Status begun = aside.Begin(host.stream(), block, rules);
            EXPECT_EQ(begun, 0);
            EXPECT_FALSE(host.isOpen());
            EXPECT_EQ(aside.Finish(), 0);
            reader.join();
            if (!begun.ok()) continue;
            const auto *rows = static_cast<const uint16_t *>(kvlMemStreamData(aside.Plane()));
            EXPECT_TRUE(std::equal(expected, expected + size_t{width} * height, rows));
        }
        kvlDisposeMemStream(whole, 1);
    }
}

// An aside whose Begin handed the blocks to the decode on its own thread
// (the file's bytes fit what the blocks can use) may go without Finish,
// while its decode runs or once every row is published: the decode's
// streams are closed before the plane goes (a use of the plane after it
// went is what the sanitizers' build finds).
TEST(TrwSensorDecoder, PlaneDecodedAsideGoesWithoutFinish) {
    OlderTrwSpec spec;
    const std::array<uint16_t, 13> sensor = {34, 256, 300, 0, 0, 4, 40, 251, 200, 0, 0, 3, 299};
    std::copy(sensor.begin(), sensor.end(), spec.sensor.begin());
    const Bytes file =
        fixtures::olderTrwFile(spec, encodeTrwSensor(randomPlane(256 * 300, false, 5), 256, 300));
    HostStream host(file);
    RawPropertyBlock block;
    ASSERT_EQ(ReadRawProperties(&block, host.stream()), 0);
    TrwCodedBlocks coded;
    coded.position = 26 + 256 * 300 / 4;
    coded.bytes = file.size() - coded.position;
    coded.blocks = 256 * 300 / 64;
    ASSERT_TRUE(TrwCodedBytesFitTheBlocks(coded));
    for (const bool published : {false, true}) {
        SCOPED_TRACE(published ? "every row published" : "the decode running");
        {
            PlaneDecodeAside aside;
            ASSERT_EQ(aside.Begin(host.stream(), block, kPlaneRules), 0);
            if (published) {
                EXPECT_TRUE(aside.Rows().finalLines->WaitFor(300));
            }
        }
        EXPECT_FALSE(host.isOpen());
    }
}

// ---- The decode split over threads ----

// Rows whose differences alternate between busy and sparse stretches, so
// that the parts meet the stream's blocks in both kinds of coding.
std::vector<uint16_t> mixedPlane(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint16_t> s = randomPlane(width * height, false, seed);
    const std::vector<uint16_t> sparse = randomPlane(width * height, true, seed + 1);
    for (uint32_t y = 0; y < height; ++y)
        if (y % 7 >= 4) std::copy_n(sparse.begin() + y * width, width, s.begin() + y * width);
    return s;
}

struct PartsFile {
    Bytes file;
    RawPropertyBlock block;
    TrwCodedBlocks coded;
    uint32_t tableSet;
};

// The sensor file of width x height samples and where its blocks lie; the
// coded blocks point into `samples`.
PartsFile partsFile(const std::vector<uint16_t> &plane, uint32_t width, uint32_t height,
                    const TrwSensorCoding &coding, const Bytes &trailer,
                    std::vector<uint16_t> &samples) {
    PartsFile f;
    Bytes data = encodeTrwSensor(plane, width, height, coding);
    data.insert(data.end(), trailer.begin(), trailer.end());
    f.file = fileWith(data);
    const auto lead = uint32_t(coding.lead.size());
    f.block = blockFor(uint16_t(width), uint16_t(height),
                       {coding.tableSet, lead / 2, lead - lead / 2, 0});
    f.tableSet = coding.tableSet;
    samples.assign(plane.size(), 0);
    const uint64_t lowBytes = uint64_t{width} * height / 4;
    f.coded.position = 26 + lowBytes;
    f.coded.bytes = f.file.size() - f.coded.position;
    f.coded.dataStart = lead;
    f.coded.lowBits = f.file.data() + 26;
    f.coded.samples = samples.data();
    f.coded.width = width;
    f.coded.blocks = uint64_t{width} * height / 64;
    return f;
}

// The blocks decoded straight by the split decode: whether it took them.
bool decodeInParts(const PartsFile &f, int32_t threads) {
    HostStream source(f.file);
    int32_t err = 0;
    kvlStreamOpen(source.stream(), 1, &err);
    EXPECT_EQ(err, 0);
    trw_blocks::BlockTables tables;
    trw_blocks::buildBlockTables(tableSetOf(f.tableSet), &tables);
    TrwCodedBytes read;
    const TrwPartsOutcome outcome =
        DecodeTrwBlocksInParts(source.stream(), f.coded, tables, threads, &read);
    kvlStreamClose(source.stream(), &err);
    return outcome == TrwPartsOutcome::Decoded;
}

Decoded decodeOnThreads(const PartsFile &f, const char *threads) {
    const testing_support::DevelopThreads scope(threads);
    return decode(f.file, f.block, f.coded.blocks * 64);
}

TEST(TrwSensorDecoder, SplitOverThreadsGivesTheWriterPlane) {
    struct Shape {
        uint32_t width, height;
    };
    // Rows of whole blocks; rows of 520 start a new block every 65 blocks
    // (a row ends inside a block); rows of 518 end inside a group of four.
    for (const Shape shape : {Shape{512, 384}, Shape{520, 300}, Shape{518, 301}}) {
        for (uint32_t set : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message()
                         << shape.width << " x " << shape.height << " set " << set);
            const std::vector<uint16_t> plane =
                mixedPlane(shape.width, shape.height, set + shape.width);
            TrwSensorCoding coding;
            coding.tableSet = set;
            coding.lead = Bytes(7, 0xFF);
            coding.afterFF = set == 1 ? 0xFF : uint8_t(0x40 + set);
            // Bytes after the coded blocks, which no part may take for blocks.
            std::mt19937 random(set);
            Bytes trailer(set == 2 ? 150000 : 0);
            for (uint8_t &b : trailer) b = uint8_t(random());
            std::vector<uint16_t> samples;
            const PartsFile f =
                partsFile(plane, shape.width, shape.height, coding, trailer, samples);
            ASSERT_GE(f.coded.bytes, 3u * 32 * 1024);
            std::vector<uint16_t> expected = plane;
            for (uint64_t i = f.coded.blocks * 64; i < expected.size(); ++i) expected[i] = 0;
            expected.resize(f.coded.blocks * 64);

            for (int32_t threads : {3, 8}) {
                SCOPED_TRACE(threads);
                std::fill(samples.begin(), samples.end(), 0);
                ASSERT_TRUE(decodeInParts(f, threads));
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin()));
            }
            const Decoded d = decodeOnThreads(f, "8");
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(d.samples, expected);
        }
    }
}

// Coded bytes read whole for the split and taken apart are put back for
// the stream decoder as the source gave them from the data's start on,
// where it reads them through the relay: each byte after a 0xFF reads as
// 0, as the decoder skips it whatever it is (a 0xFF among those, and a
// file that ends in a 0xFF, included).
TEST(TrwSensorDecoder, CodedBytesPutBackAsTheSourceGaveThem) {
    const Bytes codedParts[] = {
        {1, 2, 0xFF, 7, 3, 0xFF, 0xFF, 0xFF, 4, 5},
        {0xFF, 0xFF, 0xFF, 0x00, 6},
        {8, 9, 0xFF},
        {0xFF},
        {4, 4, 4},
    };
    for (const Bytes &part : codedParts) {
        Bytes file(10, 0x11);
        const Bytes lead = {0xAA, 0xFF, 0xBB}; // before the data's start
        file.insert(file.end(), lead.begin(), lead.end());
        file.insert(file.end(), part.begin(), part.end());
        TrwCodedBlocks coded;
        coded.position = 10;
        coded.bytes = file.size() - 10;
        coded.dataStart = lead.size();
        coded.blocks = 1;
        HostStream source(file);
        TrwCodedBytes read;
        ASSERT_TRUE(ReadTrwCodedBytes(source.stream(), coded, &read));
        PutBackTrwCodedBytes(&read, coded);
        Bytes expected(file.begin() + 13, file.end());
        for (size_t i = 0; i + 1 < expected.size(); ++i)
            if (expected[i] == 0xFF) expected[++i] = 0;
        kvlStream *relay = read.relay->Stream();
        int32_t err = 0;
        EXPECT_EQ(relay->Seek(relay->context, KVL_SEEK_SET, 10, &err), 10);
        Bytes back(coded.bytes + 1);
        uint32_t n = uint32_t(back.size());
        relay->Read(relay->context, back.data(), &n, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(n, coded.bytes);
        back.resize(n);
        EXPECT_EQ(Bytes(back.begin() + 3, back.end()), expected);
    }
}

// A source that fails while the split reads it leaves the plane to the
// stream decoder, which reads no further than the blocks it decodes: a
// medium damaged past them decodes on eight threads as on one, one damaged
// inside them fails on both alike. A read that fails once, whichever it
// is, answers on eight threads as on one: the stream decoder reads what
// the split read, the failure where the source gave it, and never the
// source again.
TEST(TrwSensorDecoder, SplitOverThreadsAnswersReadFailuresAsOneThread) {
    std::vector<uint16_t> samples;
    // Bytes behind the blocks, as the rest of a file lies there, more than a
    // chunk of the stream decoder's reads.
    const Bytes trailer(3 * kChunkSize, 0x5C);
    const PartsFile f = partsFile(mixedPlane(512, 320, 9), 512, 320, {}, trailer, samples);
    ASSERT_TRUE(decodeInParts(f, 8));
    const Decoded clean = decodeOnThreads(f, "1");
    ASSERT_EQ(clean.status, 0);
    const auto blocksEnd = uint32_t(f.file.size() - trailer.size());
    struct Window {
        const char *what;
        uint32_t from;
        bool fails; // on every thread count
    } windows[] = {
        {"inside the blocks", uint32_t(f.coded.position) + 40000, true},
        {"far behind the blocks", blocksEnd + 2 * kChunkSize, false},
        {"the file's last byte", uint32_t(f.file.size()) - 1, false},
    };
    for (const Window &w : windows) {
        SCOPED_TRACE(w.what);
        for (const char *threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            const testing_support::DevelopThreads scope(threads);
            HostStream source(f.file);
            source.failReadsOf(w.from, w.from + 16, kInjectedError);
            kvlStream *plane = kvlCreateMemStream(uint32_t(f.coded.blocks * 128), 1, nullptr);
            EXPECT_EQ(DecodeTrwSensorData(source.stream(), f.block, plane).number(),
                      w.fails ? kInjectedError : 0);
            const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
            if (!w.fails) {
                EXPECT_TRUE(std::equal(clean.samples.begin(), clean.samples.end(), p));
            }
            kvlDisposeMemStream(plane, 1);
            EXPECT_FALSE(source.isOpen());
        }
    }
    for (int k = 1;; ++k) {
        int32_t results[2];
        int reads[2];
        for (int threads : {0, 1}) { // on one thread, then on eight
            const testing_support::DevelopThreads scope(threads == 0 ? "1" : "8");
            HostStream source(f.file);
            source.failCall(Call::Read, k, kInjectedError);
            kvlStream *plane = kvlCreateMemStream(uint32_t(f.coded.blocks * 128), 1, nullptr);
            results[threads] = DecodeTrwSensorData(source.stream(), f.block, plane).number();
            const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
            const bool same = std::equal(clean.samples.begin(), clean.samples.end(), p);
            kvlDisposeMemStream(plane, 1);
            reads[threads] = source.calls(Call::Read);
            SCOPED_TRACE(testing::Message() << "read " << k << ", threads " << threads);
            EXPECT_TRUE(results[threads] == kInjectedError || (results[threads] == 0 && same))
                << results[threads];
            EXPECT_FALSE(source.isOpen());
        }
        if (reads[1] < k) break;
        SCOPED_TRACE(k);
        EXPECT_EQ(results[1], results[0]);
    }
}

TEST(TrwSensorDecoder, SplitOverThreadsAnswersDamagedDataAsOneThread) {
    const uint32_t width = 512, height = 320;
    std::vector<uint16_t> samples;
    const PartsFile good = partsFile(mixedPlane(width, height, 3), width, height, {}, {}, samples);
    const size_t codedFrom = 26 + width * height / 4, coded = good.file.size() - codedFrom;
    struct Change {
        const char *what;
        double at; // where in the coded bytes
        int kind;  // 0: cut there, 1: a byte flipped, 2: a run of 0xFF, 3: a run of zeros,
                   // 4: a run of 0xFF put in (the stream's blocks all still behind it)
    };
    const Change changes[] = {
        {"cut early", 0.3, 0},
        {"cut late", 0.97, 0},
        {"flip in the first part", 0.05, 1},
        {"flip at a part's start", 0.5, 1},
        {"flip near the end", 0.99, 1},
        {"0xFF run mid-stream", 0.4, 2},
        {"zeros mid-stream", 0.7, 3},
        {"0xFF run put in mid-stream", 0.6, 4},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        PartsFile f = good;
        const size_t at = codedFrom + size_t(c.at * double(coded));
        if (c.kind == 0) f.file.resize(at);
        if (c.kind == 1) f.file[at] ^= 0x5A;
        for (size_t i = 0; i < 64 && (c.kind == 2 || c.kind == 3); ++i)
            f.file[at + i] = c.kind == 2 ? 0xFF : 0x00;
        if (c.kind == 4) f.file.insert(f.file.begin() + std::ptrdiff_t(at), 64, 0xFF);
        f.coded.lowBits = f.file.data() + 26;
        f.coded.bytes = f.file.size() - f.coded.position;

        const Decoded one = decodeOnThreads(f, "1");
        const Decoded many = decodeOnThreads(f, "8");
        EXPECT_EQ(many.status, one.status);
        if (one.status == 0) {
            EXPECT_EQ(many.samples, one.samples);
        }
        // Where the split decode takes the blocks, they are one thread's.
        std::fill(samples.begin(), samples.end(), 0);
        f.coded.samples = samples.data();
        if (decodeInParts(f, 8)) {
            EXPECT_EQ(one.status, 0);
            EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.end(), samples.begin()));
        }
    }
}

} // namespace
} // namespace older_tests
