// The ZetJPEG4 decoder: hand-built streams whose samples are worked out by
// hand, random images of every predictor, precision, component count and
// restart interval round-tripped through the fixture writer, decoding in
// several calls, and every refusal as one table.
#include "zetjpeg4/zetJpeg4.h"

#include "losslessJpegWriter.h"
#include "support/cpuFeatures.h"
#include "zetjpeg4/zetDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace kv::img::zetjpeg4 {
namespace {

using fixtures::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A marker segment: marker, length (counting itself), body.
Bytes seg(uint8_t code, const Bytes &body) {
    const size_t length = body.size() + 2;
    return cat({{0xFF, code, uint8_t(length >> 8), uint8_t(length)}, body});
}

// A DHT table: Tc/Th, BITS (the first lengths given), HUFFVAL.
Bytes table(uint8_t tcTh, Bytes bits, const Bytes &values) {
    bits.resize(16, 0);
    return cat({{tcTh}, bits, values});
}

// SOF3 of one component (id 1, sampling 0x11, Tq 0).
Bytes sof3(uint8_t p, uint16_t y, uint16_t x) {
    return seg(0xC3, {p, uint8_t(y >> 8), uint8_t(y), uint8_t(x >> 8), uint8_t(x), 1, 1, 0x11, 0});
}
// SOS of that component with DC table 0, predictor ss and point transform al.
Bytes sos(uint8_t ss, uint8_t al = 0) { return seg(0xDA, {1, 1, 0x00, ss, 0, al}); }

const Bytes soi = {0xFF, 0xD8}, eoi = {0xFF, 0xD9};

struct Decoder {
    ZetDecoder *handle = nullptr;
    Bytes bytes;
    ZetStatus opened;
    explicit Decoder(Bytes b, uint32_t flags = 0) : bytes(std::move(b)) {
        opened = jpgROpen(bytes.data(), int32_t(bytes.size()), flags, &handle);
    }
    ~Decoder() {
        if (handle != nullptr) {
            EXPECT_EQ(jpgRClose(handle), ZetStatus::Ok);
        }
    }
    int32_t width() const {
        int32_t x = 0, y = 0;
        EXPECT_EQ(jpgRGetSize(handle, &x, &y), ZetStatus::Ok);
        return x;
    }
    int32_t components() const {
        int32_t nf = 0;
        EXPECT_EQ(jpgRGetComponents(handle, &nf), ZetStatus::Ok);
        return nf;
    }
    int32_t precision() const {
        int32_t p = 0;
        EXPECT_EQ(jpgRGetPrecision(handle, &p), ZetStatus::Ok);
        return p;
    }
    uint32_t endFlag() const {
        uint32_t flag = 99;
        EXPECT_EQ(jpgRGetEndFlag(handle, &flag), ZetStatus::Ok);
        return flag;
    }
    size_t bytesPerSample() const { return precision() <= 8 ? 1 : 2; }
    size_t lineBytes() const { return size_t(width()) * size_t(components()) * bytesPerSample(); }

    // Decodes lines lines into buffer (stride bytes a line), answering the status.
    ZetStatus decode(Bytes &buffer, size_t stride, int32_t lines) {
        ZetImageDesc image;
        image.stride = int32_t(stride);
        image.samples = buffer.data();
        image.bufferSize = int32_t(buffer.size());
        return jpgRDecodeLossless(handle, &image, lines);
    }
    // Every line of the frame in one call, as samples.
    std::vector<uint16_t> decodeAll(int32_t lines, ZetStatus expect = ZetStatus::Ok) {
        const size_t line = lineBytes();
        Bytes buffer(line * size_t(lines));
        EXPECT_EQ(decode(buffer, line, lines), expect);
        return samplesOf(buffer);
    }
    std::vector<uint16_t> samplesOf(const Bytes &buffer) const {
        std::vector<uint16_t> s(buffer.size() / bytesPerSample());
        for (size_t i = 0; i < s.size(); ++i) {
            if (bytesPerSample() == 1) {
                s[i] = buffer[i];
            } else {
                uint16_t v;
                std::memcpy(&v, &buffer[2 * i], 2);
                s[i] = v;
            }
        }
        return s;
    }
};

// ---- Hand-built streams ----

struct HandCase {
    const char *name;
    Bytes stream;
    int32_t lines;
    std::vector<uint16_t> samples;
};

TEST(ZetJpeg4, HandBuiltStreamsDecodeToTheirSamples) {
    // Table 0 with two codes of 2 bits: 00 = category 1, 01 = category 11.
    const Bytes wrapTable = seg(0xC4, table(0x00, {0, 2}, {1, 11}));
    // Table 0 with one code of 1 bit: 0 = category 0.
    const Bytes zeroTable = seg(0xC4, table(0x00, {1}, {0}));
    const HandCase cases[] = {
        // P = 12, 3 x 1: 2048 + 2047 (01 11111111111) = 4095; + 1 (00 1)
        // wraps to 0; - 1 (00 0) wraps to 4095. 0111111111111001000 + 11111.
        {"wrap12",
         cat({soi, wrapTable, sof3(12, 1, 3), sos(1), {0x7F, 0xF9, 0x1F}, eoi}),
         1,
         {4095, 0, 4095}},
        // P = 8 in byte arithmetic: 128 + 1151 (01 10001111111) = 1279,
        // stored modulo 256 as 255; + 1 = 0; - 1 = 255.
        // 0110001111111001000 + 11111.
        {"wrap8",
         cat({soi, wrapTable, sof3(8, 1, 3), sos(1), {0x63, 0xF9, 0x1F}, eoi}),
         1,
         {255, 0, 255}},
        // Predictor 1 on a constant image of 2^(P - 1): every difference 0.
        {"constant", cat({soi, zeroTable, sof3(14, 3, 4), sos(1), {0x00, 0x0F}, eoi}), 3,
         std::vector<uint16_t>(12, 8192)},
        // Pt = 2 of P = 12: the first value is 2^(12 - 2 - 1) = 512, kept
        // without shifting back.
        {"pointTransform",
         cat({soi, zeroTable, sof3(12, 1, 2), sos(1, 2), {0x3F}, eoi}),
         1,
         {512, 512}},
        // One component, 2 x 3, predictor 4, a restart every two lines, the
        // fixture writer's worked stream: 100 104 / 101 107 / 90 93.
        {"predictor4Restart",
         cat({soi,
              seg(0xC4, table(0x00, {0, 1, 2, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 0, 1},
                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})),
              seg(0xDD, {0, 4}),
              sof3(8, 3, 2),
              sos(4),
              {0xA0, 0xE2, 0x2B, 0xBF, 0xFF, 0xD0, 0xA9, 0x97, 0xFF, 0x00},
              eoi}),
         3,
         {100, 104, 101, 107, 90, 93}},
    };
    for (const HandCase &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d(c.stream);
        ASSERT_EQ(d.opened, ZetStatus::Ok);
        EXPECT_EQ(d.decodeAll(c.lines), c.samples);
        EXPECT_EQ(d.endFlag(), 0u);
    }
}

TEST(ZetJpeg4, HuffmanCodesFollowTheirLengths) {
    // The DC luminance table of T.81 Annex K.
    const uint8_t counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1};
    const uint8_t symbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ZetHuffmanSlot slot;
    ASSERT_EQ(buildZetCodeList(slot, counts, symbols, 12), ZetStatus::Ok);
    const uint32_t codes[12] = {0b00,   0b010,   0b011,    0b100,     0b101,      0b110,
                                0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110, 0b111111110};
    const int lengths[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(slot.codes[i].code, codes[i]) << i;
        EXPECT_EQ(slot.codes[i].length, lengths[i]) << i;
    }
    EXPECT_EQ(slot.codes[12].length, 0);
    EXPECT_EQ(slot.longest, 9u);
    ASSERT_EQ(buildZetLookup(slot), ZetStatus::Ok);
    EXPECT_EQ(slot.lookup[0b000000000], 0);  // 00...
    EXPECT_EQ(slot.lookup[0b011111111], 2);  // 011...
    EXPECT_EQ(slot.lookup[0b111111110], 11); // the longest code
    EXPECT_EQ(slot.lookup[0b111111111], kZetNoCode);
}

// ---- Random images through the fixture writer ----

std::vector<uint16_t> randomImage(size_t count, int bits, uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t top = (1u << bits) - 1;
    std::vector<uint16_t> s(count);
    int32_t walk = int32_t(top / 2);
    for (size_t i = 0; i < count; ++i) {
        if (i % 3 == 0) {
            s[i] = uint16_t(random() & top);
        } else {
            walk = std::clamp<int32_t>(walk + int32_t(random() % 7) - 3, 0, int32_t(top));
            s[i] = uint16_t(walk);
        }
    }
    return s;
}

TEST(ZetJpeg4, RandomImagesOfEveryPredictorRoundTrip) {
    uint32_t seed = 7;
    for (uint8_t predictor = 1; predictor <= 7; ++predictor)
        for (uint8_t precision : {16, 15, 14, 12, 9, 8, 5, 2})
            for (uint8_t components = 1; components <= 4; ++components)
                for (uint16_t restartLines : {0, 1, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << "predictor " << int(predictor) << " P " << int(precision)
                                 << " Nf " << int(components) << " restart " << restartLines);
                    fixtures::LosslessJpegOptions o{13, 9, precision};
                    o.components = components;
                    o.predictor = predictor;
                    o.restartInterval = uint16_t(restartLines * o.width);
                    o.pointTransform = precision > 12 && predictor == 5 ? 2 : 0;
                    o.longCodes = predictor == 3;
                    o.sharedTable = components == 2 && predictor == 2;
                    const std::vector<uint16_t> samples =
                        randomImage(size_t{o.width} * o.height * components,
                                    precision - o.pointTransform, seed++);
                    Decoder d(fixtures::losslessJpeg(o, samples));
                    ASSERT_EQ(d.opened, ZetStatus::Ok);
                    EXPECT_EQ(d.decodeAll(o.height), samples);
                    EXPECT_EQ(d.endFlag(), 0u);
                }
}

// At 15 bits the predictors that add or halve differences (4 to 6) form
// sums beyond 0..2 x 2^15 on conforming streams; the sum taken modulo 2^16
// and masked to 15 bits gives every sample back, where a single correction
// by 2^15 leaves many of them off by 2^15.
TEST(ZetJpeg4, FifteenBitStreamsOfThePredictorsThatAddDifferences) {
    uint32_t seed = 1500;
    for (uint8_t predictor : {4, 5, 6})
        for (uint8_t components : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "predictor " << int(predictor) << " Nf " << int(components));
            fixtures::LosslessJpegOptions o{32, 16, 15};
            o.components = components;
            o.predictor = predictor;
            // Independent samples over the whole range: predictions reach
            // far beyond 2^15.
            std::mt19937 random(seed++);
            std::vector<uint16_t> samples(size_t{o.width} * o.height * components);
            for (uint16_t &s : samples) s = uint16_t(random() & 0x7FFF);
            Decoder d(fixtures::losslessJpeg(o, samples));
            ASSERT_EQ(d.opened, ZetStatus::Ok);
            EXPECT_EQ(d.decodeAll(o.height), samples);
        }
}

// ---- The fast lines against the plain ones ----

// A fast line decoder and the plain one on the same bytes, in two calls
// (lines split at `split`): the same status, lines and end flag after
// each; the second call shows that both left the data at the same bit.
void expectLinesAsPlain(const Bytes &stream, int32_t lines, int32_t split,
                        ZetStatus (*decodeFast)(ZetDecoder *, const ZetImageDesc *, int32_t)) {
    Decoder fast(stream, kZetOpenNoEoiSearch), plain(stream, kZetOpenNoEoiSearch);
    ASSERT_EQ(fast.opened, plain.opened);
    if (fast.opened != ZetStatus::Ok) return;
    const size_t line = fast.lineBytes();
    Bytes fastLines(line * size_t(lines) + 1, 0xA5), plainLines = fastLines;
    for (const auto &[from, count] : {std::pair{0, split}, std::pair{split, lines - split}}) {
        ZetImageDesc image;
        image.stride = int32_t(line);
        image.samples = fastLines.data() + size_t(from) * line;
        image.bufferSize = int32_t(line * size_t(count));
        const ZetStatus status = decodeFast(fast.handle, &image, count);
        image.samples = plainLines.data() + size_t(from) * line;
        ASSERT_EQ(status, decodeZetLosslessPlain(plain.handle, &image, count));
        ASSERT_EQ(fastLines, plainLines);
        ASSERT_EQ(fast.endFlag(), plain.endFlag());
        if (status != ZetStatus::Ok) return;
    }
}

// The fast lines as jpgRDecodeLossless chooses them, those of the x86-64
// baseline and (where the processor has it) those compiled for BMI2, each
// as the plain.
void expectFastAsPlain(const Bytes &stream, int32_t lines, int32_t split) {
    const struct {
        const char *name;
        ZetStatus (*decode)(ZetDecoder *, const ZetImageDesc *, int32_t);
        bool runs;
    } builds[] = {{"chosen fast lines", &jpgRDecodeLossless, true},
                  {"baseline", &decodeZetLosslessBaseline, true},
                  {"BMI2", &decodeZetLosslessBmi2, kvProcessorHasBmi2()}};
    for (const auto &build : builds) {
        if (!build.runs) continue;
        SCOPED_TRACE(build.name);
        expectLinesAsPlain(stream, lines, split, build.decode);
    }
}

TEST(ZetJpeg4, FastLinesDecodeAsThePlainOnes) {
    // Every predictor and component count, at 16, 14, 12, 8 and 3 bits,
    // with restarts, long codes (beyond the fast table) and category 16
    // (the 16-bit wraps of a random image); then the same stream with bytes
    // of its scan overwritten (0xFF among them: markers, stuffing) and cut
    // short.
    std::mt19937 random(57);
    uint32_t seed = 700;
    for (uint8_t predictor = 1; predictor <= 7; ++predictor)
        for (uint8_t precision : {16, 14, 12, 8, 3})
            for (uint8_t components = 1; components <= 4; ++components) {
                SCOPED_TRACE(testing::Message() << "predictor " << int(predictor) << " P "
                                                << int(precision) << " Nf " << int(components));
                fixtures::LosslessJpegOptions o{29, 6, precision};
                o.components = components;
                o.predictor = predictor;
                o.restartInterval = predictor == 4 ? uint16_t(2 * o.width) : 0;
                o.longCodes = (predictor + components) % 3 == 0;
                std::vector<uint16_t> samples =
                    randomImage(size_t{o.width} * o.height * components, precision, seed++);
                if (precision == 16) {
                    for (size_t i = 0; i < samples.size(); i += 5) samples[i] ^= 0x8000;
                }
                const Bytes stream = fixtures::losslessJpeg(o, samples);
                expectFastAsPlain(stream, o.height, 2);

                // The scan's data start behind the SOS segment.
                size_t scan = 0;
                for (size_t i = 0; i + 3 < stream.size() && scan == 0; ++i)
                    if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
                        scan = i + 2 + (size_t{stream[i + 2]} << 8 | stream[i + 3]);
                ASSERT_GT(scan, 0u);
                ASSERT_LT(scan, stream.size());
                const size_t data = stream.size() - scan;
                for (int damage = 0; damage < 4; ++damage) {
                    Bytes broken = stream;
                    for (int k = 0; k < 3; ++k) {
                        const size_t at = scan + random() % data;
                        broken[at] = k == 0 ? 0xFF : uint8_t(random());
                    }
                    expectFastAsPlain(broken, o.height, 1 + damage);
                    broken.resize(scan + random() % data);
                    expectFastAsPlain(broken, o.height, 3);
                }
            }
}

// ---- A whole scan on several threads ----

// The scan decoded whole on `threads` threads and by the line decoder on
// the same bytes: the same status, lines and end flag, and no lines left
// for either afterwards. `split`, where given, tells whether the threads
// must take the scan where parts pay (at costs that let them on these small
// scans); where they take it, the lines are the line decoder's.
void expectThreadsAsOne(const Bytes &stream, int32_t lines, int32_t threads,
                        std::optional<bool> split) {
    Decoder many(stream), one(stream), parts(stream);
    ASSERT_EQ(many.opened, one.opened);
    if (many.opened != ZetStatus::Ok) return;
    const size_t line = many.lineBytes();
    Bytes manyLines(line * size_t(lines), 0xA5), oneLines = manyLines, partLines = manyLines;
    ZetImageDesc image;
    image.stride = int32_t(line);
    image.bufferSize = int32_t(line * size_t(lines));
    image.samples = partLines.data();
    const bool taken =
        decodeLosslessInParts(parts.handle, &image, lines, threads, {1.0, 32 * 1024});
    if (split) {
        EXPECT_EQ(taken, *split);
    }
    image.samples = manyLines.data();
    const ZetStatus status = jpgRDecodeLosslessOnThreads(many.handle, &image, lines, threads);
    image.samples = oneLines.data();
    ASSERT_EQ(status, jpgRDecodeLossless(one.handle, &image, lines));
    EXPECT_EQ(manyLines, oneLines);
    EXPECT_EQ(many.endFlag(), one.endFlag());
    if (taken) {
        EXPECT_EQ(status, ZetStatus::Ok);
        EXPECT_EQ(partLines, oneLines);
        EXPECT_EQ(parts.endFlag(), 0u);
    }
    EXPECT_EQ(jpgRDecodeLosslessOnThreads(many.handle, &image, 1, threads),
              jpgRDecodeLossless(one.handle, &image, 1));
}

TEST(ZetJpeg4, WholeScansOnSeveralThreadsDecodeAsOnOne) {
    // Predictor 1 without restarts at more than 8 bits is split: every
    // component count, one table for all components or one each, codes
    // beyond the fast table, and 16-bit wraps; the rest goes to the line
    // decoder.
    uint32_t seed = 900;
    struct Case {
        uint8_t precision, components, predictor;
        bool sharedTable, longCodes;
        uint16_t restartLines;
        bool split;
    } cases[] = {
        {12, 2, 1, false, false, 0, true},  {12, 2, 1, true, false, 0, true},
        {16, 1, 1, false, false, 0, true},  {14, 3, 1, false, true, 0, true},
        {9, 4, 1, false, false, 0, true},   {16, 2, 1, true, true, 0, true},
        {12, 2, 2, false, false, 0, false}, {12, 2, 1, false, false, 40, false},
        {8, 2, 1, false, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "P " << int(c.precision) << " Nf " << int(c.components) << " predictor "
                     << int(c.predictor) << (c.sharedTable ? " shared table" : "")
                     << (c.longCodes ? " long codes" : "") << " restart " << c.restartLines);
        fixtures::LosslessJpegOptions o{uint16_t(600 / c.components), 300, c.precision};
        o.components = c.components;
        o.predictor = c.predictor;
        o.sharedTable = c.sharedTable;
        o.longCodes = c.longCodes;
        o.restartInterval = uint16_t(c.restartLines * o.width);
        std::vector<uint16_t> samples =
            randomImage(size_t{o.width} * o.height * c.components, c.precision, seed++);
        // The last component smooth where the others are busy: tables of
        // their own that code alike only in part.
        if (c.components > 1 && !c.sharedTable) {
            for (size_t i = c.components - 1; i < samples.size(); i += c.components)
                samples[i] = uint16_t((i / c.components / 64) % 2 + 100);
        }
        if (c.precision == 16) {
            for (size_t i = 0; i < samples.size(); i += 5) samples[i] ^= 0x8000;
        }
        // Noise of 16 bits in long codes: differences of up to 32 bits, so
        // that a part holds fewer of them than the part before may read.
        if (c.precision == 16 && c.longCodes) {
            o.height = 110;
            samples.resize(size_t{o.width} * o.height * c.components);
            std::mt19937 noise(seed);
            for (uint16_t &v : samples) v = uint16_t(noise());
        }
        const Bytes stream = fixtures::losslessJpeg(o, samples);
        for (int32_t threads : {3, 8}) {
            SCOPED_TRACE(threads);
            expectThreadsAsOne(stream, o.height, threads, c.split);
        }
    }
}

TEST(ZetJpeg4, DamagedScansOnSeveralThreadsAnswerAsOnOne) {
    // Bytes of the scan overwritten (0xFF among them: stuffing and what
    // follows it), a run of 0xFF put in, the scan cut short.
    fixtures::LosslessJpegOptions o{300, 300, 12};
    const Bytes stream =
        fixtures::losslessJpeg(o, randomImage(size_t{o.width} * o.height * 2, 12, 77));
    size_t scan = 0;
    for (size_t i = 0; i + 3 < stream.size() && scan == 0; ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
            scan = i + 2 + (size_t{stream[i + 2]} << 8 | stream[i + 3]);
    ASSERT_GT(scan, 0u);
    const size_t data = stream.size() - scan;
    std::mt19937 random(5);
    for (int damage = 0; damage < 12; ++damage) {
        SCOPED_TRACE(damage);
        Bytes broken = stream;
        const size_t at = scan + random() % data;
        if (damage % 3 == 0) broken[at] = 0xFF;
        if (damage % 3 == 1) broken[at] = uint8_t(random());
        if (damage % 3 == 2) broken.insert(broken.begin() + std::ptrdiff_t(at), 24, 0xFF);
        expectThreadsAsOne(broken, o.height, 8, std::nullopt);
        broken.resize(scan + random() % data);
        expectThreadsAsOne(broken, o.height, 8, std::nullopt);
    }
}

// ---- Calls, buffers and the state kept between them ----

fixtures::LosslessJpegOptions twentyLines(uint8_t precision, uint8_t predictor) {
    fixtures::LosslessJpegOptions o{7, 20, precision};
    o.predictor = predictor;
    return o;
}

TEST(ZetJpeg4, DecodingInSeveralCallsGivesTheSameLines) {
    for (uint8_t precision : {14, 8}) {
        SCOPED_TRACE(int(precision));
        const fixtures::LosslessJpegOptions o = twentyLines(precision, 6);
        const std::vector<uint16_t> samples = randomImage(7 * 2 * 20, precision, 3);
        const Bytes stream = fixtures::losslessJpeg(o, samples);
        Decoder whole(stream), parts(stream);
        const std::vector<uint16_t> once = whole.decodeAll(20);
        EXPECT_EQ(once, samples);

        // Two calls of 10 lines, then nothing is left.
        const size_t line = parts.lineBytes();
        Bytes first(line * 10), second(line * 10);
        EXPECT_EQ(parts.decode(first, line, 10), ZetStatus::Ok);
        EXPECT_EQ(parts.decode(second, line, 10), ZetStatus::Ok);
        std::vector<uint16_t> joined = parts.samplesOf(first);
        const std::vector<uint16_t> rest = parts.samplesOf(second);
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, once);
        EXPECT_EQ(parts.decode(second, line, 1), ZetStatus::Failure);
    }
}

TEST(ZetJpeg4, LinesLandAtTheirStrideAndOnlyInTheBuffer) {
    // A stride of a line and 3 bytes, at an odd address: 16-bit samples are
    // written unaligned, the gaps stay, and the count is limited to the
    // lines that fit wholly in the buffer.
    const fixtures::LosslessJpegOptions o = twentyLines(12, 7);
    const std::vector<uint16_t> samples = randomImage(7 * 2 * 20, 12, 9);
    Decoder d(fixtures::losslessJpeg(o, samples));
    const size_t line = d.lineBytes(), stride = line + 3;
    Bytes storage(1 + stride * 5 + line - 1, 0xA5);
    ZetImageDesc image;
    image.stride = int32_t(stride);
    image.samples = storage.data() + 1;
    image.bufferSize = int32_t(storage.size() - 1); // room for 5 lines but not 6
    ASSERT_EQ(jpgRDecodeLossless(d.handle, &image, 20), ZetStatus::Ok);
    for (size_t y = 0; y < 5; ++y) {
        Bytes lineBytes(storage.begin() + ptrdiff_t(1 + y * stride),
                        storage.begin() + ptrdiff_t(1 + y * stride + line));
        EXPECT_EQ(d.samplesOf(lineBytes),
                  std::vector<uint16_t>(samples.begin() + ptrdiff_t(y * 14),
                                        samples.begin() + ptrdiff_t(y * 14 + 14)));
        if (y < 4) {
            EXPECT_EQ(Bytes(storage.begin() + ptrdiff_t(1 + y * stride + line),
                            storage.begin() + ptrdiff_t(1 + (y + 1) * stride)),
                      Bytes(3, 0xA5));
        }
    }
    EXPECT_EQ(storage[0], 0xA5);
    EXPECT_TRUE(std::all_of(storage.begin() + ptrdiff_t(1 + 4 * stride + line), storage.end(),
                            [](uint8_t b) { return b == 0xA5; }));
    // The next call goes on with line 5.
    Bytes next(line);
    ASSERT_EQ(d.decode(next, line, 1), ZetStatus::Ok);
    EXPECT_EQ(d.samplesOf(next), std::vector<uint16_t>(samples.begin() + 70, samples.begin() + 84));
}

TEST(ZetJpeg4, FrameWithoutLineCountDecodesOneLineACall) {
    // Y = 0 (the count left to a DNL segment): each call decodes one line.
    const fixtures::LosslessJpegOptions o = twentyLines(14, 1);
    const std::vector<uint16_t> samples = randomImage(7 * 2 * 20, 14, 4);
    Bytes stream = fixtures::losslessJpeg(o, samples);
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xC3) {
            stream[i + 5] = 0; // Y
            stream[i + 6] = 0;
            break;
        }
    Decoder d(stream);
    ASSERT_EQ(d.opened, ZetStatus::Ok);
    const size_t line = d.lineBytes();
    Bytes buffer(line * 3);
    for (size_t y = 0; y < 3; ++y) {
        ASSERT_EQ(d.decode(buffer, line, 3), ZetStatus::Ok);
        EXPECT_EQ(d.samplesOf(Bytes(buffer.begin(), buffer.begin() + ptrdiff_t(line))),
                  std::vector<uint16_t>(samples.begin() + ptrdiff_t(y * 14),
                                        samples.begin() + ptrdiff_t(y * 14 + 14)));
    }
}

TEST(ZetJpeg4, TruncatedScanDecodesFromFillBytesAndSaysSo) {
    // 2 x 8 of P = 8; table 0: 0 = category 0, 1 = category 1. One byte of
    // data (eight differences of 0) and no EOI: lines 0 to 3 are 128; from
    // line 4 on the data are 1-bits, each "1 1" a difference of +1.
    const Bytes s = cat({soi, seg(0xC4, table(0x00, {2}, {0, 1})), sof3(8, 8, 2), sos(1), {0x00}});
    Decoder d(s, kZetOpenNoEoiSearch);
    ASSERT_EQ(d.opened, ZetStatus::Ok);
    Bytes buffer(2 * 4);
    ASSERT_EQ(d.decode(buffer, 2, 4), ZetStatus::Ok);
    EXPECT_EQ(buffer, Bytes(8, 128));
    EXPECT_EQ(d.endFlag(), 0u);
    ASSERT_EQ(d.decode(buffer, 2, 4), ZetStatus::Ok);
    EXPECT_EQ(buffer, (Bytes{129, 130, 130, 131, 131, 132, 132, 133}));
    EXPECT_EQ(d.endFlag(), 2u);
}

// ---- Refusals ----

// A valid 2 x 2 stream of P = 8, predictor 1, and ways to break it.
Bytes baseStream(const Bytes &beforeFrame = {}, const Bytes &frame = sof3(8, 2, 2),
                 const Bytes &scan = sos(1)) {
    return cat({soi, seg(0xC4, table(0x00, {1}, {0})), beforeFrame, frame, scan, {0x0F}, eoi});
}

struct OpenCase {
    const char *name;
    Bytes stream;
    uint32_t flags;
    ZetStatus status;
};

TEST(ZetJpeg4, OpenRefusesDamagedHeaders) {
    const Bytes lossless4 =
        seg(0xC3, {8, 0, 2, 0, 2, 4, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0});
    const Bytes sos4 = seg(0xDA, {4, 1, 0, 2, 0, 3, 0, 4, 0, 1, 0, 0});
    Bytes nineTables;
    for (int i = 0; i < 9; ++i) nineTables = cat({nineTables, table(uint8_t(i % 4), {1}, {0})});
    Bytes all256(256);
    for (int i = 0; i < 256; ++i) all256[size_t(i)] = uint8_t(i);
    const Bytes base = baseStream();
    const Bytes withoutEoi(base.begin(), base.end() - 2);
    const OpenCase cases[] = {
        {"valid", base, 0, ZetStatus::Ok},
        {"noSoi", cat({{0xFF, 0xD9}, base}), 0, ZetStatus::NotJpeg},
        {"oneByte", {0xFF}, 0, ZetStatus::NotJpeg},
        {"noEoi", withoutEoi, 0, ZetStatus::NotJpeg},
        {"noEoiFlag2", withoutEoi, 2, ZetStatus::Ok},
        {"noEoiFlag4", withoutEoi, 4, ZetStatus::Ok},
        {"comAndApp1Skipped", baseStream(cat({seg(0xFE, {'h', 'i'}), seg(0xE1, {'E', 'x', 0})})), 0,
         ZetStatus::Ok},
        {"dqt16Bit", baseStream(seg(0xDB, cat({{0x10}, Bytes(128, 1)}))), 0, ZetStatus::Ok},
        {"dqtOneByteShort", baseStream(seg(0xDB, cat({{0x00}, Bytes(63, 1)}))), 0,
         ZetStatus::Malformed},
        {"dqtTable4", baseStream(seg(0xDB, cat({{0x04}, Bytes(64, 1)}))), 0, ZetStatus::Malformed},
        {"dhtTable4", baseStream(seg(0xC4, table(0x04, {1}, {0}))), 0, ZetStatus::Malformed},
        {"dhtClass2", baseStream(seg(0xC4, table(0x20, {1}, {0}))), 0, ZetStatus::Malformed},
        {"dhtOverSubscribed", baseStream(seg(0xC4, table(0x01, {3}, {0, 1, 2}))), 0,
         ZetStatus::Malformed},
        {"dhtEmptyTable", baseStream(seg(0xC4, table(0x01, {}, {}))), 0, ZetStatus::Ok},
        {"dhtSymbolsShort", baseStream(seg(0xC4, table(0x01, {0, 2}, {0}))), 0,
         ZetStatus::Malformed},
        {"dhtNinthTable", baseStream(seg(0xC4, nineTables)), 0, ZetStatus::Malformed},
        {"driLength6", baseStream(seg(0xDD, {0, 0, 0, 1})), 0, ZetStatus::Malformed},
        {"segmentLength1", baseStream({0xFF, 0xFE, 0x00, 0x01}), 0, ZetStatus::Malformed},
        {"segmentLength0", baseStream({0xFF, 0xE3, 0x00, 0x00}), 0, ZetStatus::Malformed},
        {"fillBytes", baseStream({0xFF}), 0, ZetStatus::NotJpeg},
        {"notAMarker", baseStream({0x12}), 0, ZetStatus::NotJpeg},
        {"sof5", baseStream({}, seg(0xC5, {8, 0, 2, 0, 2, 1, 1, 0x11, 0})), 0,
         ZetStatus::Unsupported},
        {"fiveComponents", baseStream({}, seg(0xC3, {8, 0, 2, 0, 2, 5})), 0,
         ZetStatus::Unsupported},
        {"fourComponents", cat({soi, seg(0xC4, table(0x00, {1}, {0})), lossless4, sos4, eoi}), 0,
         ZetStatus::Ok},
        {"sampling31",
         cat({soi, seg(0xC4, table(0x00, {1}, {0})),
              seg(0xC3, {8, 0, 2, 0, 2, 2, 1, 0x31, 0, 2, 0x11, 0}),
              seg(0xDA, {2, 1, 0, 2, 0, 1, 0, 0}), eoi}),
         0, ZetStatus::Unsupported},
        {"frameTooShort", baseStream({}, seg(0xC3, {8, 0, 2, 0, 2, 1, 1})), 0,
         ZetStatus::Malformed},
        {"scanNs0", baseStream({}, sof3(8, 2, 2), seg(0xDA, {0, 1, 0, 0})), 0,
         ZetStatus::Unsupported},
        {"scanTableSelector4", baseStream({}, sof3(8, 2, 2), seg(0xDA, {1, 1, 0x40, 1, 0, 0})), 0,
         ZetStatus::Malformed},
        {"scanUnknownComponent", baseStream({}, sof3(8, 2, 2), seg(0xDA, {1, 9, 0, 1, 0, 0})), 0,
         ZetStatus::Unsupported},
        {"scanTooShort", baseStream({}, sof3(8, 2, 2), seg(0xDA, {1, 1, 0, 1})), 0,
         ZetStatus::Malformed},
        {"noScanBeforeEoi", cat({soi, sof3(8, 2, 2), eoi}), 0, ZetStatus::NotJpeg},
        {"endInsideSegment", cat({soi, {0xFF, 0xC4, 0x00, 0x40, 0x00}}), 2, ZetStatus::DataEnded},
        {"endInsideLength", cat({soi, {0xFF, 0xC4, 0x00}}), 2, ZetStatus::DataEnded},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        ZetDecoder *handle = reinterpret_cast<ZetDecoder *>(uintptr_t{1});
        EXPECT_EQ(jpgROpen(c.stream.data(), int32_t(c.stream.size()), c.flags, &handle), c.status);
        if (c.status == ZetStatus::Ok) {
            EXPECT_EQ(jpgRClose(handle), ZetStatus::Ok);
        } else {
            EXPECT_EQ(handle, nullptr);
        }
    }
    // 256 codes (index 255 would read as "no code"): 255 codes of 8 bits
    // and one of 9, which fit the code space, are refused; 255 are taken.
    const Bytes table256 = table(0x01, {0, 0, 0, 0, 0, 0, 0, 255, 1}, all256);
    const Bytes stream = baseStream(seg(0xC4, table256));
    ZetDecoder *handle = nullptr;
    EXPECT_EQ(jpgROpen(stream.data(), int32_t(stream.size()), 0, &handle), ZetStatus::Malformed);
    const Bytes table255 =
        table(0x01, {0, 0, 0, 0, 0, 0, 0, 255}, Bytes(all256.begin(), all256.begin() + 255));
    const Bytes ok255 = baseStream(seg(0xC4, table255));
    EXPECT_EQ(jpgROpen(ok255.data(), int32_t(ok255.size()), 0, &handle), ZetStatus::Ok);
    EXPECT_EQ(jpgRClose(handle), ZetStatus::Ok);
}

struct DecodeCase {
    const char *name;
    Bytes stream;
    int32_t strideExtra; // added to the line's bytes
    int32_t bufferSize;  // -1: two lines at the stride
    ZetStatus status;
};

TEST(ZetJpeg4, DecodeRefusals) {
    // 2 x 2 of P = 8 whose data is all 0-bits: category 0 everywhere.
    auto stream = [](const Bytes &frame, const Bytes &scan, const Bytes &tables = {}) {
        return cat({soi,
                    tables.empty() ? seg(0xC4, table(0x00, {1}, {0})) : tables,
                    frame,
                    scan,
                    {0x00},
                    eoi});
    };
    const Bytes frame = sof3(8, 2, 2);
    const DecodeCase cases[] = {
        {"valid", stream(frame, sos(1)), 0, -1, ZetStatus::Ok},
        {"predictor0", stream(frame, sos(0)), 0, -1, ZetStatus::InvalidParameter},
        {"predictor8", stream(frame, sos(8)), 0, -1, ZetStatus::InvalidParameter},
        {"pointTransformAtPrecision", stream(frame, sos(1, 8)), 0, -1, ZetStatus::Malformed},
        {"precision1", stream(sof3(1, 2, 2), sos(1)), 0, -1, ZetStatus::NotJpeg},
        {"precision17", stream(sof3(17, 2, 2), sos(1)), 0, -1, ZetStatus::NotJpeg},
        {"baseline", stream(seg(0xC0, {8, 0, 2, 0, 2, 1, 1, 0x11, 0}), sos(1)), 0, -1,
         ZetStatus::Unsupported},
        {"scanOfFewerComponents",
         stream(seg(0xC3, {8, 0, 2, 0, 2, 2, 1, 0x11, 0, 2, 0x11, 0}), sos(1)), 0, -1,
         ZetStatus::Unsupported},
        {"undefinedTable", stream(frame, seg(0xDA, {1, 1, 0x20, 1, 0, 0})), 0, -1,
         ZetStatus::Malformed},
        {"strideBelowLine", stream(frame, sos(1)), -1, -1, ZetStatus::InvalidParameter},
        {"strideZero", stream(frame, sos(1)), -2, -1, ZetStatus::InvalidParameter},
        {"negativeBuffer", stream(frame, sos(1)), 0, -5, ZetStatus::InvalidParameter},
        {"emptyBuffer", stream(frame, sos(1)), 0, 0, ZetStatus::Ok},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d(c.stream);
        ASSERT_EQ(d.opened, ZetStatus::Ok);
        Bytes buffer(16, 0xA5);
        ZetImageDesc image;
        image.stride = 2 + c.strideExtra;
        image.samples = buffer.data();
        image.bufferSize = c.bufferSize == -1 ? 4 : c.bufferSize;
        EXPECT_EQ(jpgRDecodeLossless(d.handle, &image, 2), c.status);
        EXPECT_TRUE(
            std::all_of(buffer.begin() + 4, buffer.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(ZetJpeg4, InvalidCodeStopsAfterTheLinesDecoded) {
    // Table 0: 0 = category 0, 10 = category 1; the code 11 is none.
    // Line 0: 0 0 (128 128); line 1: 0 then 11: no code.
    const Bytes s = cat(
        {soi, seg(0xC4, table(0x00, {1, 1}, {0, 1})), sof3(8, 2, 2), sos(1), {0b00011111}, eoi});
    Decoder d(s);
    ASSERT_EQ(d.opened, ZetStatus::Ok);
    Bytes buffer(4, 0xA5);
    EXPECT_EQ(d.decode(buffer, 2, 2), ZetStatus::Failure);
    EXPECT_EQ(buffer[0], 128);
    EXPECT_EQ(buffer[1], 128);
    EXPECT_EQ(buffer[2], 128); // the first sample of line 1 was decoded
    EXPECT_EQ(buffer[3], 0xA5);
}

TEST(ZetJpeg4, HandlesAreCheckedAgainstLiveDecoders) {
    Decoder d(baseStream());
    ASSERT_EQ(d.opened, ZetStatus::Ok);
    int32_t x = 0, y = 0;
    EXPECT_EQ(jpgRGetSize(d.handle, &x, &y), ZetStatus::Ok);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(jpgRGetSize(d.handle, nullptr, &y), ZetStatus::InvalidDecoder);

    // A foreign block that even carries the tag and size words.
    uint32_t foreign[64] = {kZetTag, kZetSizeWord};
    auto *fake = reinterpret_cast<ZetDecoder *>(foreign);
    EXPECT_EQ(jpgRGetSize(fake, &x, &y), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRClose(fake), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRGetSize(nullptr, &x, &y), ZetStatus::InvalidDecoder);

    // A closed decoder.
    ZetDecoder *closed = nullptr;
    const Bytes s = baseStream();
    ASSERT_EQ(jpgROpen(s.data(), int32_t(s.size()), 0, &closed), ZetStatus::Ok);
    ASSERT_EQ(jpgRClose(closed), ZetStatus::Ok);
    EXPECT_EQ(jpgRGetSize(closed, &x, &y), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRClose(closed), ZetStatus::InvalidDecoder);
    Bytes buffer(8);
    ZetImageDesc image;
    image.stride = 2;
    image.samples = buffer.data();
    image.bufferSize = 8;
    EXPECT_EQ(jpgRDecodeLossless(closed, &image, 1), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRDecodeLossless(d.handle, nullptr, 1), ZetStatus::InvalidDecoder);

    // Arguments of open.
    ZetDecoder *out = nullptr;
    EXPECT_EQ(jpgROpen(nullptr, 4, 0, &out), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgROpen(s.data(), int32_t(s.size()), 0, nullptr), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgROpen(s.data(), 0, 0, &out), ZetStatus::InvalidParameter);
    EXPECT_EQ(jpgROpen(s.data(), -1, 0, &out), ZetStatus::InvalidParameter);
}

} // namespace
} // namespace kv::img::zetjpeg4
