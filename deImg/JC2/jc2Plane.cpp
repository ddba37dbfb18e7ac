/*
 * Hands the plane work to the older engines' shared code, with JC2's rules supplied as constants.
 * Black correction reads its four levels from the block on each call, so the block must be filled
 * first.
 */
#include "JC2/jc2Plane.h"

namespace kv::img::jc2 {

uint32_t developLevel(uint32_t sizeMode, uint32_t scale) {
    return older::levelOf(kScaleLevels, sizeMode, scale);
}

// The sample at column 3, row 2 takes word 1 + 2 x 0 = 1, which is bytes 76 and 77 of the record.
std::array<uint16_t, 4> blackLevels(const RawPropertyBlock &block) {
    return older::blackLevelsOf(block, kPlaneRules.black);
}

Status DecodeRawPlane(kvlStream **out, kvlStream *source, const RawPropertyBlock &block) {
    return older::DecodeRawPlane(out, source, block, kPlaneRules);
}

Status SubtractBlackLevel(const RawPropertyBlock &block, kvlStream *plane) {
    return older::SubtractBlackLevel(block, plane, blackLevels(block), kPlaneRules.black.source);
}

Status MakePlaneGeometry(RawPropertyBlock &block, uint32_t level, PlaneGeometry *geometry) {
    return older::MakePlaneGeometry(block, level, geometry, kPlaneRules);
}

Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   const RawPropertyBlock &block, uint32_t levelNumber) {
    return older::ReducePlane(out, full, level, block, levelNumber, kPlaneRules);
}

} // namespace kv::img::jc2
