#include "older/interpStages.h"

namespace kv::img::older {

void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold) {
    for (int32_t x = 0; x < width; ++x) {
        if (diff[x] < -threshold) {
            const int32_t g = green1[x];
            green1[x] = green2[x];
            green2[x] = g;
        }
    }
}

} // namespace kv::img::older
