// The JA1 develop's row kernels at a row width of 3072, one thread, each
// beside a plain loop over the same rows in the same run that does the same
// arithmetic written straightforwardly:
// - the 5 x 5 median row beside a partial sort of each 25-value window;
// - the symmetric 9-tap row (the chroma taps, / 128) beside a loop that
//   clamps every tap's column into the row;
// - the directional green row beside the same decisions written per sample.
// Each pass runs 256 rows, the kit's kernels at the lane set a develop would
// read (KV_LANES). The ratios kit / reference are printed at the end.
#include "JA1/ja1Median.h"
#include "JA1/ja1RowKernels.h"
#include "sideBySide.h"
#include "support/fixedWidth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kv::img::ja1;

// The reference loops take their width from this constant, so it also fixes their buffer sizes and
// edge columns.
constexpr int32_t kWidth = 3072, kRows = 256;

// The lane set of the kit's kernels, read once as a develop reads it.
KvLaneSet kitLanes{};

using Rows = std::vector<std::vector<Sample>>;

// Signed colour differences of a smooth scene with noise (the median and
// the 9-tap), and a 13-bit doubled mosaic (the directional green).
const Rows &differenceRows() {
    // Built once, on the first call, from a fixed seed, so the check pass and both timed sides
    // read identical rows. The eight rows beyond kRows leave room for the five-row window that
    // overRows slides down.
    static const Rows rows = [] {
        Rows out;
        std::mt19937 random(3072);
        std::uniform_int_distribution<int32_t> noise(-600, 600);
        for (int32_t y = 0; y < kRows + 8; ++y) {
            std::vector<Sample> row(kWidth);
            for (int32_t x = 0; x < kWidth; ++x) {
                const double base = 3000 * std::sin(x / 50.0 + y / 80.0) + 900 * std::cos(x / 11.0);
                // The sum stays within about -4500 to 4500, so it fits 16 bits. The mask stores
                // its two's complement: -1 becomes 0xFFFF, and the references cast to int16_t to
                // get -1 back.
                row[size_t(x)] = Sample(uint32_t(int32_t(base) + noise(random)) & 0xFFFFu);
            }
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

const Rows &mosaicRows() {
    static const Rows rows = [] {
        Rows out;
        std::mt19937 random(72);
        std::uniform_int_distribution<int32_t> noise(-200, 200);
        for (int32_t y = 0; y < kRows + 8; ++y) {
            std::vector<Sample> row(kWidth);
            for (int32_t x = 0; x < kWidth; ++x) {
                const double base = 6000 + 4000 * std::sin(x / 23.0) * std::cos(y / 31.0);
                // Sites where x + y is odd keep full strength and the others are scaled to 0.6,
                // giving the checkerboard that the green interpolation expects.
                const double colour = ((x + y) & 1) ? 1.0 : 0.6;
                row[size_t(x)] =
                    Sample(std::clamp<int32_t>(int32_t(base * colour) + noise(random), 0, 16382));
            }
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// Hands the kernel rows y to y + 4, so the row being filtered is y + 2. The last window ends at
// row 259, inside the 264 rows built. Since y and y + 2 have the same parity, a kernel may derive
// the centre row's parity from y.
template <class Kernel> void overRows(const Rows &rows, Kernel kernel) {
    for (int32_t y = 0; y < kRows; ++y) {
        const Sample *window[5];
        for (int i = 0; i < 5; ++i) window[i] = rows[size_t(y + i)].data();
        kernel(window, y);
    }
}

// ---- The 5 x 5 median ----

void referenceMedian(const Sample *const rows[5], Sample *out) {
    // Copying the centre row first gives the two columns at either end their output, as no full
    // window fits there.
    std::memcpy(out, rows[2], sizeof(Sample) * kWidth);
    int32_t window[25];
    for (int32_t x = 2; x < kWidth - 2; ++x) {
        int32_t k = 0;
        // Values are widened as signed numbers; left unsigned, a small negative difference would
        // sort above every positive one.
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t c = x - 2; c <= x + 2; ++c) window[k++] = int16_t(rows[i][c]);
        // Index 12 is the middle of 25: after the call, 12 values no greater lie before it and 12
        // no smaller after it. The rest need no full sort.
        std::nth_element(window, window + 12, window + 25);
        out[x] = Sample(uint32_t(window[12]) & 0xFFFFu);
    }
}

void BM_MedianVersusPartialSort(benchmark::State &state) {
    std::vector<Sample> out(kWidth), expected(kWidth);
    const Rows &rows = differenceRows();
    // An untimed pass compares whole rows, edges included, so the ratio is between two loops that
    // give the same result.
    overRows(rows, [&](const Sample *const *w, int32_t) {
        Median5x5Signed(w, kWidth, true, out.data(), kitLanes);
        referenceMedian(w, expected.data());
        if (out != expected) state.SkipWithError("the median differs from the partial sort");
    });
    // Both sides walk the rows through overRows and write to the same buffer, so the walking cost
    // falls on each alike.
    side_by_side::timePair(
        state, "5x5 median row / partial sort per window",
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t) {
                Median5x5Signed(w, kWidth, true, out.data(), kitLanes);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t) {
                referenceMedian(w, out.data());
                benchmark::DoNotOptimize(out.data());
            });
        });
}

// ---- The symmetric 9-tap ----

constexpr std::array<int32_t, 9> kChromaTaps{4, 7, 18, 21, 28, 21, 18, 7, 4};

void referenceNineTap(const Sample *in, Sample *out) {
    // 3071 / 9 is 341, so 3069 columns are filtered and the last three are copied through
    // unchanged.
    const int32_t filtered = 9 * ((kWidth - 1) / 9);
    for (int32_t x = 0; x < filtered; ++x) {
        int32_t sum = 0;
        for (int32_t d = -4; d <= 4; ++d) {
            // Clamping repeats the edge sample. It acts for columns 0 to 3 on the left and, on the
            // right, only for column 3068, whose last tap would fall on 3072.
            const int32_t c = std::clamp(x + d, 0, kWidth - 1);
            // The taps are symmetric, so the distance from the centre picks one from the upper
            // half: d = -2 and d = 2 both read index 6, which is 18. All nine add up to 128, so a
            // constant row of 100 sums to 12800 and comes out as 100.
            sum += kChromaTaps[size_t(4 + (d < 0 ? -d : d))] * int16_t(in[c]);
        }
        // Division rounds toward zero, where a right shift would round down: -129 / 128 gives -1,
        // but -129 >> 7 gives -2.
        out[x] = Sample(uint32_t(sum / 128) & 0xFFFFu);
    }
    for (int32_t x = filtered; x < kWidth; ++x) out[x] = in[x];
}

void BM_NineTapVersusPlainLoop(benchmark::State &state) {
    std::vector<Sample> out(kWidth), expected(kWidth);
    // Chosen once for these taps and this divisor, outside the timed work, then used for every
    // row.
    const KvLaneSet nineTapLanes = Symmetric9Lanes(kitLanes, kChromaTaps, 128);
    const Rows &rows = differenceRows();
    overRows(rows, [&](const Sample *const *w, int32_t) {
        Symmetric9Signed(w[2], kWidth, kChromaTaps, 128, out.data(), nineTapLanes);
        referenceNineTap(w[2], expected.data());
        if (out != expected) state.SkipWithError("the 9-tap differs from the plain loop");
    });
    side_by_side::timePair(
        state, "9-tap row / plain loop",
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t) {
                Symmetric9Signed(w[2], kWidth, kChromaTaps, 128, out.data(), nineTapLanes);
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t) {
                referenceNineTap(w[2], out.data());
                benchmark::DoNotOptimize(out.data());
            });
        });
}

// ---- The directional green ----

constexpr int32_t kK1 = 8, kK2 = 13;

void referenceGreen(const Sample *const r[5], int32_t parity, Sample *green, Sample *direction) {
    // With kK1 = 8 and kK2 = 13 this is 1024 / 8 = 128.
    const int32_t threshold = (1 << (kK2 - 3)) / kK1;
    for (int32_t x = 0; x < kWidth; ++x) {
        // The gradients reach two columns to either side, so the outer two pass through with
        // direction 0.
        if (x < 2 || x >= kWidth - 2) {
            green[x] = r[2][x];
            direction[x] = 0;
            continue;
        }
        // Horizontal change minus vertical change, each a first difference plus a second
        // difference. A positive d means the row varies more than the column, so the vertical
        // neighbours are the better guess.
        int32_t d = std::abs(r[2][x - 1] - r[2][x + 1]) +
                    std::abs(2 * r[2][x] - r[2][x - 2] - r[2][x + 2]) -
                    std::abs(2 * r[2][x] - r[0][x] - r[4][x]) - std::abs(r[1][x] - r[3][x]);
        // The symmetric limit lets d be stored in 16 signed bits.
        d = std::clamp(d, -32767, 32767);
        direction[x] = Sample(uint32_t(d) & 0xFFFFu);
        // Direction is recorded at every inner column, but green is interpolated only where the
        // column has the row's parity; other sites keep their own sample.
        if ((x & 1) != (parity & 1)) {
            green[x] = r[2][x];
            continue;
        }
        const int32_t h = r[2][x - 1] + r[2][x + 1], v = r[1][x] + r[3][x];
        int32_t g;
        if (-threshold < d && d < threshold) {
            // Near balance the two directions are blended. Here w is 4d + 512, running from 4 to
            // 1020 as d goes from -127 to 127. For d = 64, w is 768: with h = 2000 and v = 1000, g
            // is (2000 * 256 + 1000 * 768) / 2048 = 625. The divisor is twice 1024 because h and v
            // are each sums of two samples.
            const int32_t w = kvShiftRight(kvWrap32(int64_t{d} * kK1 * 2), kK2 - 11) + 512;
            g = kvWrapDiv32(int64_t{h} * (1024 - w) + int64_t{v} * w, 2048);
        } else if (d == 0) {
            g = (h + v + 2) >> 2;
        } else if (d > 0) {
            // From d = 128 upwards only the vertical pair counts, its mean rounded half up.
            g = (v + 1) >> 1;
        } else {
            g = (h + 1) >> 1;
        }
        green[x] = Sample(uint32_t(g) & 0xFFFFu);
    }
}

void BM_DirectionalGreenVersusPlainLoop(benchmark::State &state) {
    std::vector<Sample> green(kWidth), direction(kWidth), g2(kWidth), d2(kWidth);
    const Rows &rows = mosaicRows();
    overRows(rows, [&](const Sample *const *w, int32_t y) {
        (void)DirectionalGreenRow(w, y, y & 1, kWidth, kK1, kK2, green.data(), direction.data());
        referenceGreen(w, y & 1, g2.data(), d2.data());
        // Direction is compared too, since a wrong decision can still yield the right green.
        if (green != g2 || direction != d2)
            state.SkipWithError("the directional green differs from the plain loop");
    });
    side_by_side::timePair(
        state, "directional green row / plain loop",
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t y) {
                (void)DirectionalGreenRow(w, y, y & 1, kWidth, kK1, kK2, green.data(),
                                          direction.data());
                benchmark::DoNotOptimize(green.data());
            });
        },
        [&] {
            overRows(rows, [&](const Sample *const *w, int32_t y) {
                referenceGreen(w, y & 1, green.data(), direction.data());
                benchmark::DoNotOptimize(green.data());
            });
        });
}

} // namespace

BENCHMARK(BM_MedianVersusPartialSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NineTapVersusPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectionalGreenVersusPlainLoop)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Must come before the run, because the median and 9-tap benchmarks read kitLanes when they
    // execute.
    kitLanes = kvReadDevelopLanes();
    return side_by_side::runAndPrintRatios(argc, argv, "kit time / reference time:");
}
