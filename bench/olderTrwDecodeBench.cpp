// The older engines' TRW sensor decoder on a 3072 x 2048 sensor strip (the
// JC1 size the develop library gives), from memory on one thread, side by
// side with libjpeg-turbo's jpeg_read_coefficients on the same coefficient
// blocks in a greyscale baseline JPEG coded with the same tables.
//
// The strip comes from the tests' TRW sensor writer, with 0x00 written after
// every 0xFF: its coded blocks are then also a valid JPEG entropy-coded
// segment (the first-difference table as DC table, the run/size table as AC
// table, coefficient k at zig-zag position k, DC coded as the difference to
// the previous block, 1 bits padding the last byte). The JPEG wraps exactly
// those bytes as 384 x 256 blocks of 8 x 8. Both sides do the same Huffman
// work; the kit also rebuilds the samples from the coefficients and writes
// the plane.
//
// BM_DecodeVersusLibjpeg times decoding alone and reports ns per
// coefficient for both and kit / libjpeg-turbo (target: at most 1.5).
// BM_BlackLevel and BM_MirrorBorders time the steps after decoding apart.
// BM_Jc2PlaneVersusJc1 times the whole plane of each engine from the same
// coded data (decoding, black levels, mirror): JC2's black levels by Bayer
// site at bytes 74 to 81 of record 0x10A9 against JC1's by colour at 58 to
// 65 (target: JC2 / JC1 at most 1.05, so JC2's rules cost nothing
// measurable).
// BM_Ja1PlaneVersusJc1 times JA1's plane from the same coded data
// (decoding, the black measured over the mask, the white-balance block
// statistics, mirror; nothing subtracted) beside JC1's (target: JA1 / JC1
// at most 1.3); BM_Ja1StatisticsShare prints the share of JA1's plane that
// its black measurement and statistics take.
#include "JA1/ja1Plane.h"
#include "JC1/jc1Plane.h"
#include "JC1/jc1Properties.h"
#include "JC2/jc2Plane.h"
#include "ja1Fixtures.h"
#include "older/planeGeometry.h"
#include "older/trwSensorDecoder.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"
#include "trwSensorFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <setjmp.h>
#include <vector>

namespace {

using fixtures::Bytes;
using namespace kv::img::older;
using namespace kv::img::jc1;

constexpr uint16_t kWidth = 3072;
constexpr uint16_t kHeight = 2048;
constexpr uint64_t kCoefficients = uint64_t{kWidth} * kHeight;

// A Bayer strip of smooth gradients per site with noise of a few dozen
// levels, inside what the code tables hold.
const std::vector<uint16_t> &samples() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> s(kCoefficients);
        uint32_t state = 0x2545F491u;
        auto noise = [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return int32_t(state % 49) - 24;
        };
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t site = (y & 1) * 2 + (x & 1);
                const int32_t phase = int32_t((x / 4 + y / 3) * (site + 1) % 2000);
                const int32_t v = 300 + (phase < 1000 ? phase : 2000 - phase) + noise();
                s[size_t{y} * kWidth + x] = uint16_t(v << 2 | int32_t(state & 3));
            }
        return s;
    }();
    return image;
}

const Bytes &sensorData() {
    static const Bytes data = fixtures::encodeTrwSensor(samples(), kWidth, kHeight);
    return data;
}

// The file: a 26-byte header, then the sensor data.
const Bytes &trwFile() {
    static const Bytes file = [] {
        Bytes f(26, 0);
        f[0] = f[1] = 'I';
        f.insert(f.end(), sensorData().begin(), sensorData().end());
        return f;
    }();
    return file;
}

// A block of either engine: the strip's sensor record and four black
// levels at the engine's place in record 0x10A9.
template <class Block> Block blockOf(uint32_t blackByte) {
    Block b;
    const kv::MutableByteView s = propertySlot(b, 0x1031).withOrder(kv::hostByteOrder);
    const uint16_t words[13] = {34,         kWidth,      kHeight, 0, 0, 8,          6,
                                kWidth - 9, kHeight - 7, 0,       0, 7, kHeight - 1};
    for (uint32_t i = 0; i < 13; ++i) s.putU16(2 * i, words[i]);
    const kv::MutableByteView presets = propertySlot(b, 0x10A9).withOrder(kv::hostByteOrder);
    for (uint32_t c = 0; c < 4; ++c) presets.putU16(blackByte + 2 * c, uint16_t(250 + c));
    return b;
}

RawPropertyBlock block() { return blockOf<RawPropertyBlock>(58); }

// The greyscale baseline JPEG around the same coded blocks.
const Bytes &jpegFile() {
    static const Bytes file = [] {
        const TrwHuffmanTableSet &set = kTrwTableSets[0];
        Bytes j = {0xFF, 0xD8};
        auto segment = [&](uint8_t marker, const Bytes &body) {
            j.insert(j.end(),
                     {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
            j.insert(j.end(), body.begin(), body.end());
        };
        Bytes dqt(65, 1);
        dqt[0] = 0;
        segment(0xDB, dqt);
        segment(0xC0, {8, kHeight >> 8, kHeight & 0xFF, kWidth >> 8, kWidth & 0xFF, 1, 1, 0x11, 0});
        Bytes dc = {0x00};
        dc.insert(dc.end(), set.firstCounts, set.firstCounts + 16);
        dc.insert(dc.end(), set.firstSymbols, set.firstSymbols + 12);
        segment(0xC4, dc);
        Bytes ac = {0x10};
        ac.insert(ac.end(), set.runCounts, set.runCounts + 16);
        ac.insert(ac.end(), set.runSymbols, set.runSymbols + 162);
        segment(0xC4, ac);
        segment(0xDA, {1, 1, 0x00, 0, 63, 0});
        const size_t coded = kCoefficients / 4;
        j.insert(j.end(), sensorData().begin() + long(coded), sensorData().end());
        j.insert(j.end(), {0xFF, 0xD9});
        return j;
    }();
    return file;
}

// ---- The kit ----

// Decodes the strip into the plane; the plane stream is rewound by the
// decoder's own open.
int32_t kitDecode(kvlStream *plane) {
    const Bytes &file = trwFile();
    kvlStream *source = kvlCreateBorrowedMemStream(uint32_t(file.size()),
                                                   const_cast<uint8_t *>(file.data()), 1, nullptr);
    static const RawPropertyBlock b = block();
    const Status result = DecodeTrwSensorData(source, b, plane);
    kvlDisposeMemStream(source, 0);
    return result.number();
}

// ---- libjpeg-turbo ----

struct ErrorExit {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void onError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorExit *>(info->err)->jump, 1); }

// Reads every coefficient block; false when libjpeg-turbo refuses the file.
bool libjpegRead(int16_t *firstOfLastBlock) {
    jpeg_decompress_struct info;
    ErrorExit errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    const Bytes &file = jpegFile();
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&info);
    const JDIMENSION lastRow = info.comp_info[0].height_in_blocks - 1;
    JBLOCKARRAY rows = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                    arrays[0], lastRow, 1, FALSE);
    *firstOfLastBlock = rows[0][info.comp_info[0].width_in_blocks - 1][0];
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Before anything is timed: the kit gives back the samples, and
// libjpeg-turbo reads the same blocks (its last block's coefficient 0 is
// the kit's running sum, that is the last block's first sample minus the
// even predictor before it).
bool checked() {
    static const bool ok = [] {
        kvlStream *plane = kvlCreateMemStream(uint32_t(kCoefficients * 2), 1, nullptr);
        bool same = kitDecode(plane) == 0 &&
                    std::memcmp(kvlMemStreamData(plane), samples().data(), kCoefficients * 2) == 0;
        kvlDisposeMemStream(plane, 1);
        int16_t last = 0;
        same = same && libjpegRead(&last);
        const size_t first = kCoefficients - 64;
        const int32_t previous = int32_t(samples()[first - 2] >> 2);
        const int32_t expected = int32_t(samples()[first] >> 2) - previous;
        if (!same || last != expected) std::fprintf(stderr, "the two decoders disagree\n");
        return same && last == expected;
    }();
    return ok;
}

void BM_DecodeVersusLibjpeg(benchmark::State &state) {
    if (!checked()) {
        state.SkipWithError("the decoders disagree with the encoded strip");
        return;
    }
    // Both sides allocate what they decode into: the kit its plane,
    // libjpeg-turbo its coefficient arrays.
    side_by_side::Pairs pairs;
    bool failed = false;
    for (auto _ : state)
        pairs.time(
            [&] {
                kvlStream *plane = kvlCreateMemStream(uint32_t(kCoefficients * 2), 1, nullptr);
                failed |= plane == nullptr || kitDecode(plane) != 0;
                kvlDisposeMemStream(plane, 1);
            },
            [&] {
                int16_t last = 0;
                failed |= !libjpegRead(&last);
            });
    if (failed) state.SkipWithError("a decode failed");
    state.counters["kit_ns_per_coef"] = pairs.kitMedianMs() * 1e6 / double(kCoefficients);
    state.counters["ref_ns_per_coef"] = pairs.referenceMedianMs() * 1e6 / double(kCoefficients);
    pairs.report(state, "TRW decode / jpeg_read_coefficients, both allocate");
}
BENCHMARK(BM_DecodeVersusLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BlackLevel(benchmark::State &state) {
    kvlStream *plane = kvlCreateMemStream(uint32_t(kCoefficients * 2), 1, nullptr);
    if (kitDecode(plane) != 0) state.SkipWithError("decode failed");
    const RawPropertyBlock b = block();
    for (auto _ : state) benchmark::DoNotOptimize(SubtractBlackLevel(b, plane, {0, 0, 0, 0}, BlackSource::ByColour));
    kvlDisposeMemStream(plane, 1);
}
BENCHMARK(BM_BlackLevel)->Unit(benchmark::kMillisecond);

void BM_MirrorBorders(benchmark::State &state) {
    kvlStream *plane = kvlCreateMemStream(uint32_t(kCoefficients * 2), 1, nullptr);
    if (kitDecode(plane) != 0) state.SkipWithError("decode failed");
    const RawPropertyBlock b = block();
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(b, 0x1031));
    for (auto _ : state) benchmark::DoNotOptimize(MirrorPlaneBorders(s, plane));
    kvlDisposeMemStream(plane, 1);
}
BENCHMARK(BM_MirrorBorders)->Unit(benchmark::kMillisecond);

// The source stream over the strip, rewound by each decode's own open.
kvlStream *fileSource() {
    const Bytes &file = trwFile();
    return kvlCreateBorrowedMemStream(uint32_t(file.size()), const_cast<uint8_t *>(file.data()), 1,
                                      nullptr);
}

void BM_Jc2PlaneVersusJc1(benchmark::State &state) {
    const RawPropertyBlock jc1Block = block();
    const auto jc2 = blockOf<kv::img::jc2::RawPropertyBlock>(74);
    kvlStream *source = fileSource();
    // The two planes differ only by where each site's black level comes from.
    kvlStream *a = nullptr, *b = nullptr;
    if (DecodeRawPlane(&a, source, jc1Block, kv::img::jc1::kPlaneRules).number() != 0 ||
        kv::img::jc2::DecodeRawPlane(&b, source, jc2).number() != 0 ||
        std::memcmp(kvlMemStreamData(a), kvlMemStreamData(b), kCoefficients * 2) == 0)
        state.SkipWithError("the planes are not what the rules make");
    disposePlane(a);
    disposePlane(b);
    side_by_side::timePair(
        state, "JC2 plane / JC1 plane (at most 1.05)",
        [&] {
            kvlStream *plane = nullptr;
            benchmark::DoNotOptimize(kv::img::jc2::DecodeRawPlane(&plane, source, jc2));
            disposePlane(plane);
        },
        [&] {
            kvlStream *plane = nullptr;
            benchmark::DoNotOptimize(DecodeRawPlane(&plane, source, jc1Block, kv::img::jc1::kPlaneRules));
            disposePlane(plane);
        });
    kvlDisposeMemStream(source, 0);
}
BENCHMARK(BM_Jc2PlaneVersusJc1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// JA1's develop information for the strip: the same sensor record, a mask
// of columns 0 to 6 (three pairs) over every row but the last, the
// camera's white-balance model and a shot at sensitivity 160.
TRWDevelopInfo ja1Info() {
    TRWDevelopInfo info;
    std::memset(&info, 0, sizeof info);
    const uint16_t words[13] = {34,         kWidth,      kHeight, 0, 0, 8,          6,
                                kWidth - 9, kHeight - 7, 0,       0, 7, kHeight - 1};
    for (uint32_t i = 0; i < 13; ++i) info.sensorInfo[i] = words[i];
    const Bytes model = fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord());
    std::memcpy(info.wbParamRecord, model.data(), sizeof info.wbParamRecord);
    info.shotInfo[2] = 160;
    info.shotInfo[3] = 2000;
    return info;
}

void BM_Ja1PlaneVersusJc1(benchmark::State &state) {
    const RawPropertyBlock jc1Block = block();
    const TRWDevelopInfo ja1 = ja1Info();
    kvlStream *source = fileSource();
    kvlStream *a = nullptr;
    kv::img::ja1::PlaneMeasurement measured;
    if (kv::img::ja1::DecodeRawPlane(&a, source, ja1, &measured).number() != 0)
        state.SkipWithError("JA1's plane failed");
    disposePlane(a);
    side_by_side::timePair(
        state, "JA1 plane with black and statistics / JC1 plane (at most 1.3)",
        [&] {
            kvlStream *plane = nullptr;
            benchmark::DoNotOptimize(kv::img::ja1::DecodeRawPlane(&plane, source, ja1, &measured));
            disposePlane(plane);
        },
        [&] {
            kvlStream *plane = nullptr;
            benchmark::DoNotOptimize(DecodeRawPlane(&plane, source, jc1Block, kv::img::jc1::kPlaneRules));
            disposePlane(plane);
        });
    kvlDisposeMemStream(source, 0);
}
BENCHMARK(BM_Ja1PlaneVersusJc1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Ja1StatisticsShare(benchmark::State &state) {
    const TRWDevelopInfo ja1 = ja1Info();
    kvlStream *source = fileSource();
    kvlStream *decoded = nullptr;
    kv::img::ja1::PlaneMeasurement measured;
    if (kv::img::ja1::DecodeRawPlane(&decoded, source, ja1, &measured).number() != 0)
        state.SkipWithError("JA1's plane failed");
    side_by_side::timePair(
        state, "JA1 black and statistics / JA1 plane",
        [&] { benchmark::DoNotOptimize(kv::img::ja1::WhiteBalanceStats(ja1, decoded, &measured)); },
        [&] {
            kvlStream *plane = nullptr;
            benchmark::DoNotOptimize(kv::img::ja1::DecodeRawPlane(&plane, source, ja1, &measured));
            disposePlane(plane);
        },
        false);
    disposePlane(decoded);
    kvlDisposeMemStream(source, 0);
}
BENCHMARK(BM_Ja1StatisticsShare)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    // Every decode on one thread: on more, a plane in memory is decoded in
    // parts (olderDevelopBench times that inside every-core develops).
    setenv("KV_DEVELOP_THREADS", "1", 1);
    return side_by_side::runAndPrintRatios(
        argc, argv, "kit / reference (TRW decode / jpeg_read_coefficients: target at most 1.5)");
}
