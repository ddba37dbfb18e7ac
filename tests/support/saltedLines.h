// Lines for comparing a line kernel's lane forms with its plain form:
// random values in -range..range - 1, one value in four taken from the
// kernel's own list of hostile values (the 32-bit extremes, its clamp
// bounds, values whose sums wrap).
#ifndef KV_TEST_SUPPORT_SALTED_LINES_H
#define KV_TEST_SUPPORT_SALTED_LINES_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace testing_support {

template <size_t Hostile>
std::vector<int32_t> saltedLine(std::mt19937 &rng, size_t length, int64_t range,
                                const int32_t (&hostile)[Hostile]) {
    std::uniform_int_distribution<int64_t> value(-range, range - 1);
    std::uniform_int_distribution<int32_t> pick(0, 4 * int32_t(Hostile) - 1);
    std::vector<int32_t> line(length);
    for (int32_t &v : line) {
        const int32_t p = pick(rng);
        v = p < int32_t(Hostile) ? hostile[p] : int32_t(value(rng));
    }
    return line;
}

} // namespace testing_support

#endif
