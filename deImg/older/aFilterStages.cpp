#include "older/aFilterStages.h"

namespace kv::img::older {

namespace {

constexpr VerticalKernel kVerticalKernels[] = {
    {8, 1, -2, 7, 20},  {9, 2, -2, 6, 20},  {10, 1, -4, 7, 24}, {15, 2, -5, 6, 26},
    {24, 0, -2, 8, 20}, {26, 0, -4, 8, 24}, {28, 0, 0, 8, 16},
};
constexpr int32_t kInterpLpfCodes[] = {24, 33, 42, 55, 98, 111, 116, 125, 128};

} // namespace

const VerticalKernel *verticalKernel(int32_t code) {
    for (const VerticalKernel &k : kVerticalKernels) {
        if (k.code == code) return &k;
    }
    return nullptr;
}

bool interpLpfCodeKnown(int32_t code) {
    for (int32_t known : kInterpLpfCodes) {
        if (known == code) return true;
    }
    return false;
}

void fillWeightRamp(uint8_t (&weights)[256], int64_t step, int64_t start) {
    if (step == 0) {
        for (uint8_t &w : weights) w = 0;
        return;
    }
    const int64_t b = start, c = step;
    const int64_t e = ((b * c / 8 + 32) * 8) / c;
    for (int64_t j = 0; j < 256; ++j)
        weights[j] = uint8_t(j < b ? 0 : j < e ? ((j - b) * c) / 8 : 32);
}

} // namespace kv::img::older
