/*
 * Chooses a develop's reduction level, carries the requested region from the output scale to that
 * level, and holds the streams made on the way. The develop checks the region with inside, maps it
 * with atLevel and checks it again there, falling back to wholeCrop, while outputRegion sizes the
 * resized image separately. DevelopScratch disposes of what it still holds at its end, so a plane
 * moving into the object's cache must be released first.
 */
#include "older/developFlow.h"

#include <algorithm>

namespace kv::img::older {

uint32_t levelOf(const ScaleLevels &levels, uint32_t sizeMode, uint32_t scale) {
    if (sizeMode == size_mode::Full) return kFullLevel;
    if (sizeMode == size_mode::Quarter) return kQuarterLevel;
    if (sizeMode == size_mode::Thumbnail) return kEighthLevel;
    return scale > levels.aboveFull      ? kFullLevel
           : scale > levels.aboveHalf    ? kHalfLevel
           : scale > levels.aboveQuarter ? kQuarterLevel
                                         : kEighthLevel;
}

void disposePlane(kvlStream *&plane) {
    if (plane != nullptr) kvlDisposeMemStream(plane, 1);
    plane = nullptr;
}

kvlStream *DevelopScratch::keep(kvlStream *plane) {
    for (kvlStream *&slot : planes)
        if (slot == nullptr) return slot = plane;
    return plane;
}

void DevelopScratch::release(kvlStream *plane) {
    for (kvlStream *&slot : planes)
        if (slot == plane) slot = nullptr;
}

DevelopScratch::~DevelopScratch() {
    for (kvlStream *&plane : planes) disposePlane(plane);
    disposePlane(rgb);
}

// The crop sizes must not be 0, or the unsigned subtraction wraps; developImage refuses such
// geometries beforehand.
Bounds wholeCrop(const PlaneGeometry &g) {
    return {0, uint32_t(g.cropWidth) - 1, 0, uint32_t(g.cropHeight) - 1};
}

bool isWhole(const Bounds &b, const PlaneGeometry &g) {
    const Bounds w = wholeCrop(g);
    return b.left == w.left && b.right == w.right && b.top == w.top && b.bottom == w.bottom;
}

bool inside(const Bounds &b, const PlaneGeometry &g) {
    return b.right != 0 && b.bottom != 0 && b.right < g.cropWidth && b.bottom < g.cropHeight &&
           b.left <= b.right && b.top <= b.bottom;
}

// At a ratio of 0.75, columns 100..200 become 133..267 (from 133.33 and 266.67), so the level
// region covers the whole request.
Bounds atLevel(const Bounds &b, float ratio) {
    auto down = [&](uint32_t v) { return uint32_t(double(v) / double(ratio)); };
    auto up = [&](uint32_t v) {
        const double q = double(v) / double(ratio);
        const auto t = uint32_t(q);
        return double(t) < q ? t + 1 : t;
    };
    return {down(b.left), up(b.right), down(b.top), up(b.bottom)};
}

Bounds outputRegion(const EngineRegionOld &region, const PlaneGeometry &scaled) {
    const uint32_t lastColumn = uint32_t(scaled.cropWidth) - 1;
    const uint32_t lastRow = uint32_t(scaled.cropHeight) - 1;
    Bounds b{uint32_t(region.left), uint32_t(region.right), uint32_t(region.top),
             uint32_t(region.bottom)};
    if (region.right == 0 || region.bottom == 0) {
        b.right = lastColumn;
        b.bottom = lastRow;
    }
    // Limited first, then ordered: with 800 columns, left 900 and right 100 become 799 and 100,
    // then 100..799. The width right - left + 1 is thus at least 1.
    b.left = std::min(b.left, lastColumn);
    b.top = std::min(b.top, lastRow);
    b.right = std::min(b.right, lastColumn);
    b.bottom = std::min(b.bottom, lastRow);
    if (b.left > b.right) std::swap(b.left, b.right);
    if (b.top > b.bottom) std::swap(b.top, b.bottom);
    return b;
}

} // namespace kv::img::older
