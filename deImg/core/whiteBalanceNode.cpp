#include "core/whiteBalanceNode.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/frontKernels.h"
#include "core/paramRecord.h"
#include "support/fixedWidth.h"

#include <algorithm>

namespace kv::img::core {

namespace {

constexpr char kName[] = "White Balance";

constexpr int32_t kPlaneLimit = 32767;
constexpr int32_t kPlaneOffset = 1024;
// Samples, after the brightness table, are held to what a source stage
// delivers (u16).
constexpr int32_t kLargestSample = 65535;

// The develop's sample mapping: through the brightness table (its index held
// to the table's 4096 entries) when an exposure is set, else unchanged.
struct SampleMap {
    const int32_t *table; // null without exposure

    int32_t operator()(int32_t t) const {
        if (table != nullptr) t = table[std::clamp(t, 0, kBrightnessUsed - 1)];
        return std::clamp(t, 0, kLargestSample);
    }
};

} // namespace

int32_t effectiveGain(int32_t gain) {
    if (gain > 4095) return int32_t(uint32_t(gain) & ~3u);
    if (gain > 2047) return int32_t(uint32_t(gain) & ~1u);
    return std::max(gain, kLowestGain);
}

CWhiteBalanceNode::CWhiteBalanceNode(const SensorInfoRecord &geometry, int32_t sampleSize)
    : CImgProc(kName, 1, geometry, sampleSize, 1) {
    SetKind(StageKind::WhiteBalance);
}

Status CWhiteBalanceNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    if (develop == nullptr || develop->resolvedBlock == nullptr) return Error::StateError;
    const ClickWbBlock click = clickWbOf(*develop->resolvedBlock);
    if (click.valid == 0) return Error::BadArgument;
    // R, G1 (even lines), G2, B (odd lines).
    int32_t gains[4];
    for (int k = 0; k < 4; ++k) gains[k] = effectiveGain(click.coefficients[k]);
    const CImgProc *source = Input(0);
    if (source == nullptr || source->Kind() != StageKind::SourceStreamReader)
        return Error::StateError;
    const SampleMap map{fieldOf(*develop->resolvedBlock, block::Exposure) != 0 ? develop->brightness
                                                                               : nullptr};

    if (develop->thumbnail) {
        // The thumbnail planes' rows are scaled in place, each once: the row
        // of every line this call computes.
        CEngineRawObject *owner = Owner(); // its thumbnail planes
        if (owner == nullptr) return Error::StateError;
        const int32_t width = Width();
        if (width <= 0) return {};
        const int32_t rows = int32_t(kThumbnailSamples / uint32_t(width));
        const int32_t count = std::min(develop->lastColumn - develop->firstColumn + 1, width);
        const int32_t planeGains[3] = {gains[0], gains[1], gains[3]};
        for (int32_t offset = first; offset <= last; ++offset) {
            const int64_t y = int64_t{CurrentLine()} + offset;
            if (y < 0 || y >= rows) continue;
            for (int k = 0; k < 3; ++k) {
                int32_t *row = owner->thumbnailPlane(k);
                if (row == nullptr) return Error::StateError;
                row += y * width;
                for (int32_t x = 0; x < count; ++x) {
                    const int64_t v =
                        kvWrapDiv32(int64_t{map(kvShiftRight(row[x], 3))} * planeGains[k], 1024);
                    row[x] = std::min(kvWrap32(v * 8 + kPlaneOffset), kPlaneLimit);
                }
            }
        }
        return {};
    }

    // Per sample: v = map(t) x gain / 1024 + 128 (the product wrapped to
    // 32 bits as a 32-bit register holds it), at most 4095; even columns
    // take the first gain of the line's pair, odd ones the second.
    const int32_t n = std::min(Width(), source->Width());
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *in = source->LinePointer(offset, 0);
        int32_t *out = LinePointer(offset, 0);
        if (in == nullptr || out == nullptr) return Error::StateError;
        // Odd lines (also odd negative ones) carry G2 and B.
        const int32_t *pair = gains + 2 * ((int64_t{CurrentLine()} + offset) & 1);
        kernels::whiteBalanceLine(in, out, n, pair, map.table, develop->lanes);
    }
    return {};
}

} // namespace kv::img::core
