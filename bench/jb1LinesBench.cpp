// The JB1 engine's line machinery on rows of the 0x80000E31's width (4082
// samples), one thread, each beside a reference in the same run:
// - the 16-bit chroma median row beside the 8-bit one over the same scene
//   (its chroma 256 times finer, with the noise of 16-bit chroma), and
//   beside a plain sort of each 25-value window;
// - the demosaic rows (LoadLine, Demosaic, AdvanceLines a line) in 8 and 16
//   bits beside a plain bilinear demosaic of the same Bayer rows in memory;
// - a line's whole stage sequence in 16 bits beside the same in 8 bits.
// The kit's stages run at the lane set a develop would read (KV_LANES). The
// ratios kit / reference are printed at the end.
#include "JB1/chromaMedian.h"
#include "JB1/lineProcessor.h"
#include "records/engineStatus.h"
#include "sideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace kv::img::jb1;

constexpr int32_t kWidth = 4082, kLines = 256;

// The lane set of the kit's stages, read once as a develop reads it.
KvLaneSet kitLanes{};

using Rows16 = std::vector<std::vector<int16_t>>;

// Chroma of a smooth colourful scene with noise: 8-bit values and the same
// scene in 16-bit units, each with its own noise.
const Rows16 &chromaRows(bool wide) {
    static const auto rows = [] {
        std::array<Rows16, 2> out;
        std::mt19937 random(4082);
        std::uniform_int_distribution<int32_t> noise8(-3, 3), noise16(-800, 800);
        for (int32_t y = 0; y < kLines + 4; ++y) {
            std::vector<int16_t> r8(kWidth), r16(kWidth);
            for (int32_t x = 0; x < kWidth; ++x) {
                const double base =
                    40 * std::sin(x / 40.0 + y / 70.0) + 20 * std::cos(x / 13.0 - y / 9.0);
                r8[size_t(x)] =
                    int16_t(std::clamp<int32_t>(int32_t(base) + noise8(random), -128, 127));
                r16[size_t(x)] = int16_t(
                    std::clamp<int32_t>(int32_t(base * 256) + noise16(random), -32768, 32767));
            }
            out[0].push_back(std::move(r8));
            out[1].push_back(std::move(r16));
        }
        return out;
    }();
    return rows[wide ? 1 : 0];
}

template <class Row>
void medianRows(bool wide, std::vector<int16_t> &out, std::vector<uint64_t> &scratch) {
    const Rows16 &rows = chromaRows(wide);
    for (int32_t y = 0; y < kLines; ++y) {
        const int16_t *const window[5] = {rows[size_t(y)].data(), rows[size_t(y) + 1].data(),
                                          rows[size_t(y) + 2].data(), rows[size_t(y) + 3].data(),
                                          rows[size_t(y) + 4].data()};
        Row::run(window, out.data(), scratch.data());
        benchmark::DoNotOptimize(out.data());
    }
}
struct Median8 {
    static void run(const int16_t *const (&w)[5], int16_t *out, void *s) {
        ChromaMedianRow8(w, kWidth, out, s, kitLanes);
    }
};
struct Median16 {
    static void run(const int16_t *const (&w)[5], int16_t *out, void *s) {
        ChromaMedianRow16(w, kWidth, out, s);
    }
};

// The 13th of each window by sorting its 25 values.
void sortedMedianRows(std::vector<int16_t> &out) {
    const Rows16 &rows = chromaRows(true);
    int16_t window[25];
    for (int32_t y = 0; y < kLines; ++y) {
        for (int32_t x = 2; x < kWidth - 2; ++x) {
            int32_t n = 0;
            for (int32_t k = 0; k < 5; ++k)
                for (int32_t c = x - 2; c <= x + 2; ++c)
                    window[n++] = rows[size_t(y + k)][size_t(c)];
            std::sort(window, window + 25);
            out[size_t(x)] = window[12];
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ChromaMedian16VersusMedian8(benchmark::State &state) {
    std::vector<int16_t> out(kWidth);
    std::vector<uint64_t> scratch(kChromaMedianScratch16 / 8, 0);
    (void)chromaRows(false);
    side_by_side::timePair(
        state, "16-bit median / 8-bit median", [&] { medianRows<Median16>(true, out, scratch); },
        [&] { medianRows<Median8>(false, out, scratch); });
}

void BM_ChromaMedian16VersusSort(benchmark::State &state) {
    std::vector<int16_t> out(kWidth);
    std::vector<uint64_t> scratch(kChromaMedianScratch16 / 8, 0);
    (void)chromaRows(false);
    side_by_side::timePair(
        state, "16-bit median / per-pixel sort", [&] { medianRows<Median16>(true, out, scratch); },
        [&] { sortedMedianRows(out); });
}

// A G R / B G mosaic of 12-bit samples over a smooth scene with noise.
const std::vector<std::vector<uint16_t>> &mosaic() {
    static const auto rows = [] {
        std::vector<std::vector<uint16_t>> m;
        std::mt19937 random(31);
        std::uniform_int_distribution<int32_t> noise(0, 40);
        for (int32_t y = 0; y < kLines + 2; ++y) {
            std::vector<uint16_t> row(kWidth);
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool green = ((x + y) & 1) == 0;
                const int32_t level = 800 + (x * 5 + y * 3) % 2400 + (green ? 300 : 0);
                row[size_t(x)] = uint16_t(std::min(4095, level + noise(random)));
            }
            m.push_back(std::move(row));
        }
        return m;
    }();
    return rows;
}

// Plain bilinear: each inner row's R, G and B from the means of its
// neighbours of each colour in the 3 x 3 window.
void bilinearRows(std::vector<uint16_t> (&out)[3]) {
    const auto &m = mosaic();
    for (int32_t y = 1; y <= kLines; ++y) {
        const uint16_t *up = m[size_t(y - 1)].data(), *row = m[size_t(y)].data(),
                       *down = m[size_t(y + 1)].data();
        uint16_t *r = out[0].data(), *g = out[1].data(), *b = out[2].data();
        const bool evenLine = (y & 1) == 0;
        for (int32_t x = 1; x < kWidth - 1; ++x) {
            const int32_t cross = (up[x] + down[x] + row[x - 1] + row[x + 1] + 2) >> 2;
            const int32_t diagonal = (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] + 2) >> 2;
            const int32_t across = (row[x - 1] + row[x + 1] + 1) >> 1;
            const int32_t vertical = (up[x] + down[x] + 1) >> 1;
            if (((x + y) & 1) == 0) { // green
                g[x] = row[x];
                r[x] = uint16_t(evenLine ? across : vertical);
                b[x] = uint16_t(evenLine ? vertical : across);
            } else if (evenLine) { // red
                r[x] = row[x], g[x] = uint16_t(cross), b[x] = uint16_t(diagonal);
            } else { // blue
                b[x] = row[x], g[x] = uint16_t(cross), r[x] = uint16_t(diagonal);
            }
        }
        benchmark::DoNotOptimize(r);
    }
}

void demosaicRows(CLineProcessor &lines, bool wide) {
    const auto &m = mosaic();
    for (int32_t j = 0; j < kLines; ++j) {
        (void)lines.LoadLine(m[size_t(j)].data());
        benchmark::DoNotOptimize(wide ? lines.Demosaic16(j) : lines.Demosaic8(j));
        lines.AdvanceLines();
    }
}

void BM_DemosaicVersusBilinear(benchmark::State &state) {
    const bool wide = state.range(0) == 16;
    CLineProcessor lines;
    if (lines.AllocateLineBuffers(kWidth, kLines, wide ? 65536 : 4096, kitLanes) != status::Ok) {
        state.SkipWithError("no line buffers");
        return;
    }
    std::vector<uint16_t> out[3] = {std::vector<uint16_t>(kWidth), std::vector<uint16_t>(kWidth),
                                    std::vector<uint16_t>(kWidth)};
    (void)mosaic();
    side_by_side::timePair(
        state, wide ? "demosaic16 rows / bilinear" : "demosaic8 rows / bilinear",
        [&] { demosaicRows(lines, wide); }, [&] { bilinearRows(out); });
}

// A develop's tables and every stage of a line, as the 8-bit (kind 4) or
// 16-bit (kind 7) line pass runs them with the false-colour suppression
// and the sharpening on.
struct LinePass {
    CLineProcessor lines;
    ColourSettings colour;
    bool wide;

    explicit LinePass(bool sixteen) : wide(sixteen) {
        colour.matrix1 = {160, -20, -12, -24, 170, -18, -6, -40, 174};
        colour.colourGain = {512, 512, 512};
        colour.matrix2x8 = {4500, -300, -104, -200, 4400, -104, -50, -350, 4496};
        const CurvePoints curve =
            wide ? CurvePoints{{{8007, 9215},
                                {20015, 30463},
                                {40007, 52223},
                                {57343, 63231},
                                {65535, 65535}}}
                 : CurvePoints{{{500, 40}, {1200, 110}, {2500, 200}, {3583, 240}, {4095, 255}}};
        const int32_t n = wide ? 65536 : 4096;
        bool ok = lines.AllocateLineBuffers(kWidth, kLines, n, kitLanes) == status::Ok;
        lines.SetWhitePoint(wide ? 52800 : 3300);
        for (Channel c : {Channel::R, Channel::G, Channel::B})
            ok = ok && lines.ChannelTable(c, curve, n, n == 4096 ? 256 : 65536) == status::Ok;
        if (!ok) std::abort();
    }

    void run() {
        const auto &m = mosaic();
        const LineStageSet &stage = wide ? kLineStages16 : kLineStages8;
        const WhiteBalanceGains gains{900, 512, 700};
        const SharpenSettings sharpen{16, 15, 16, 15, 6};
        std::vector<uint8_t> out8(size_t(kWidth) * 3);
        std::vector<uint16_t> out16(size_t(kWidth) * 3);
        for (int32_t j = 0; j < kLines; ++j) {
            (void)lines.LoadLine(m[size_t(j)].data());
            (void)(lines.*stage.whiteBalance)(j, gains);
            (void)(lines.*stage.demosaic)(j);
            (void)(lines.*stage.colour)(colour);
            (void)(lines.*stage.chromaMedian)();
            (void)(lines.*stage.suppressFalseColour)();
            (void)(lines.*stage.sharpen)(sharpen);
            (void)(lines.*stage.yccToRgb)({true, true});
            (void)(wide ? lines.StoreRow16(out16.data(), 0, kWidth)
                        : lines.StoreRow8(out8.data(), 0, kWidth));
            benchmark::DoNotOptimize(out8.data());
            benchmark::DoNotOptimize(out16.data());
            lines.AdvanceLines();
        }
    }
};

void BM_LinePass16VersusLinePass8(benchmark::State &state) {
    LinePass pass16(true), pass8(false);
    (void)mosaic();
    side_by_side::timePair(
        state, "line pass 16-bit / 8-bit", [&] { pass16.run(); }, [&] { pass8.run(); });
}

} // namespace

BENCHMARK(BM_ChromaMedian16VersusMedian8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaMedian16VersusSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemosaicVersusBilinear)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePass16VersusLinePass8)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    kitLanes = kvReadDevelopLanes();
    return side_by_side::runAndPrintRatios(argc, argv, "kit time / reference time:");
}
