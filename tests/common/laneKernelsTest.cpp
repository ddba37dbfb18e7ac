// The one dispatch of a lane kernel: the widest form within the set asked
// for that the processor and the kernel run, then the plain tail from the
// column where the lanes stopped.
#include "laneSets.h"
#include "support/laneKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

#ifdef KV_X86_SIMD
using namespace kv::lanes;

// Marks each column with the width of the form that wrote it (0 plain),
// and adds the gain to it, so that both the dispatch and the arguments'
// passage show in the line.
struct MarkWidth {
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int32_t *line, int32_t end,
                                         const int32_t &gain) {
        for (; x + N <= end; x += N) store<N>(line + x, splat<N>(N + gain));
        return x;
    }
    static int32_t plain(int32_t x, int32_t *line, int32_t end, const int32_t &gain) {
        const int32_t from = x;
        for (; x < end; ++x) line[x] = gain;
        return end - from;
    }
};

// Lanes only where the processor has AVX2: SSE2 runs the plain loop.
struct WideOnly : MarkWidth {
    static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
};

// Each width its own form: the SSE2 one marks 40, the AVX2 one 80.
struct OwnForms {
    static int32_t sse2Lanes(int32_t x, int32_t *line, int32_t end) {
        for (; x + 4 <= end; x += 4)
            for (int j = 0; j < 4; ++j) line[x + j] = 40;
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, int32_t *line, int32_t end) {
        for (; x + 8 <= end; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + x), _mm256_set1_epi32(80));
        return x;
    }
    static void plain(int32_t x, int32_t *line, int32_t end) {
        for (; x < end; ++x) line[x] = 0;
    }
};

int width(KvLaneSet set) { return set == KvLaneSet::Avx2 ? 8 : set == KvLaneSet::Sse2 ? 4 : 0; }

// The line a kernel that marks its form's width should leave from column
// `from` of a line of `before`: whole vectors of `lanes` columns marked
// `mark`, the rest `plainMark`.
std::vector<int32_t> expectedLine(int32_t length, int32_t from, int lanes, int32_t mark,
                                  int32_t plainMark, int32_t before) {
    std::vector<int32_t> line(size_t(length), before);
    const int32_t laneEnd = lanes == 0 ? from : from + (length - from) / lanes * lanes;
    for (int32_t x = from; x < length; ++x) line[size_t(x)] = x < laneEnd ? mark : plainMark;
    return line;
}

TEST(LaneKernels, TheWidestFormWithinTheSetThenThePlainTail) {
    const std::vector<KvLaneSet> sets = testing_support::everyLaneSet();
    const int32_t gain = 3;
    struct Case {
        int32_t length, from;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {8, 0}, {17, 0}, {17, 5}, {19, 19}, {64, 1}};
    for (const KvLaneSet set : sets)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "set " << int(set) << ", " << c.length << " from "
                                            << c.from);
            const int n = width(formFor<MarkWidth>(set));
            ASSERT_EQ(n, width(set));
            std::vector<int32_t> line(size_t(c.length), -1);
            const int32_t plainColumns = run<MarkWidth>(set, c.from, line.data(), c.length, gain);
            const int32_t laneColumns = n == 0 ? 0 : (c.length - c.from) / n * n;
            EXPECT_EQ(plainColumns, c.length - c.from - laneColumns);
            EXPECT_EQ(line, expectedLine(c.length, c.from, n, n + gain, gain, -1));
        }
}

TEST(LaneKernels, NarrowerSetsThanTheKernelsLanesRunPlain) {
    for (const KvLaneSet set : testing_support::everyLaneSet()) {
        SCOPED_TRACE(int(set));
        const KvLaneSet form = formFor<WideOnly>(set);
        EXPECT_EQ(form, set == KvLaneSet::Avx2 ? KvLaneSet::Avx2 : KvLaneSet::Plain);
        std::vector<int32_t> line(20, -1);
        (void)run<WideOnly>(set, 0, line.data(), 20, 0);
        EXPECT_EQ(line, expectedLine(20, 0, width(form), width(form), 0, -1));
    }
}

TEST(LaneKernels, AWidthsOwnFormReplacesTheTemplate) {
    for (const KvLaneSet set : testing_support::everyLaneSet()) {
        SCOPED_TRACE(int(set));
        std::vector<int32_t> line(21, -1);
        run<OwnForms>(set, 2, line.data(), 21);
        const int n = width(set);
        EXPECT_EQ(line, expectedLine(21, 2, n, n * 10, 0, -1));
    }
}

TEST(LaneKernels, NoSetWiderThanTheProcessorRuns) {
    const KvLaneSet processor = kvProcessorLaneSet();
    EXPECT_EQ(formFor<MarkWidth>(KvLaneSet::Avx2), processor);
    std::vector<int32_t> line(16, -1);
    (void)run<MarkWidth>(KvLaneSet::Avx2, 0, line.data(), 16, 0);
    EXPECT_EQ(line, expectedLine(16, 0, width(processor), width(processor), 0, -1));
}
#endif

TEST(LaneKernels, TheTestsListEverySetTheProcessorRunsPlainFirst) {
    const std::vector<KvLaneSet> sets = testing_support::everyLaneSet();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), KvLaneSet::Plain);
    EXPECT_EQ(sets.back(), kvProcessorLaneSet());
    EXPECT_EQ(sets.size(), size_t(kvProcessorLaneSet()) + 1);
}

} // namespace
