#include "core/rawInfo.h"

namespace kv::img::core {

namespace {

uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }

} // namespace

PlaneGeometry sensorInfoToPlaneGeometry(SensorInfoRecord &r) {
    using namespace sensor;
    r[MaskTop] = u16(r[MaskTop] & ~1u);
    r[MaskBottom] = u16(r[MaskBottom] & ~1u);
    PlaneGeometry g{};
    g.order[0] = 'I';
    g.order[1] = 'I';
    g.sensorWidth = r[Width];
    g.sensorHeight = r[Height];
    g.cropLeft = r[CropLeft];
    g.cropTop = r[CropTop];
    g.cropWidth = u16(r[CropRight] - r[CropLeft] + 1u);
    g.cropHeight = u16(r[CropBottom] - r[CropTop] + 1u);
    g.maskLeft = r[MaskLeft];
    g.maskTop = r[MaskTop];
    g.maskWidth = u16(r[MaskRight] - r[MaskLeft] + 1u);
    g.maskHeight = u16(r[MaskBottom] - r[MaskTop] + 1u);
    g.cropHeight2 = g.cropHeight;
    g.cropLeft2 = g.cropLeft;
    g.cropTop2 = g.cropTop;
    g.cropWidth2 = g.cropWidth;
    g.cropHeight3 = g.cropHeight;
    return g;
}

std::array<uint16_t, 4> decoderBlackLevels(const RawInfoBlock &info) {
    const uint16_t *b = info.blackLevels;
    switch (info.mainImage.cfaPattern) {
    case 2: return {b[2], b[0], b[3], b[1]};
    case 3: return {b[1], b[3], b[0], b[2]};
    case 4: return {b[3], b[1], b[2], b[0]};
    default: return {b[0], b[2], b[1], b[3]};
    }
}

} // namespace kv::img::core
