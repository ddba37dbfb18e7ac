// The older engines' TRW property reader and plane geometry on any file:
// ReadRawProperties over the input and, on a block it accepts, the geometry
// at every level, the reductions and the border mirror of a small full
// plane, and the crop of a rectangle taken from the input. The stream is
// closed, an accepted sensor record is usable, every level's image area
// lies inside its plane and every plane has the size its geometry gives.
#include "JC1/jc1Plane.h"
#include "JC1/jc1Properties.h"
#include "fuzzHostStream.h"
#include "older/planeGeometry.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

using namespace kv::img::older;
using namespace kv::img::jc1;

namespace {

constexpr uint64_t kMostSamples = uint64_t{1} << 16;

uint32_t u16At(const uint8_t *data, size_t size, size_t at) {
    return at + 1 < size ? uint32_t(data[at] | data[at + 1] << 8) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream host(data, size);
    RawPropertyBlock block;
    const kv::img::core::Status result = ReadRawProperties(&block, host.stream());
    fuzzing::checkClosed(host);
    if (result != 0) return 0;
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, 0x1031));
    KV_FUZZ_CHECK(sensorInfoUsable(s));

    const uint64_t samples = uint64_t{s[sensor::Width]} * s[sensor::Height];
    kvlStream *full = nullptr;
    if (samples <= kMostSamples) {
        full = kvlCreateMemStream(uint32_t(samples * 2), 1, nullptr);
        KV_FUZZ_CHECK(full != nullptr);
        auto *p = static_cast<uint16_t *>(kvlMemStreamData(full));
        for (uint64_t i = 0; i < samples; ++i) p[i] = uint16_t(data[i % size] * 257u);
        KV_FUZZ_CHECK(MirrorPlaneBorders(s, full) == 0);
    }
    for (uint32_t level : {4096u, 2048u, 1024u, 512u}) {
        PlaneGeometry g;
        KV_FUZZ_CHECK(MakePlaneGeometry(block, level, &g, kPlaneRules) == 0);
        KV_FUZZ_CHECK(uint32_t{g.cropLeft} + g.cropWidth <= g.planeWidth);
        KV_FUZZ_CHECK(uint32_t{g.cropTop} + g.cropHeight <= g.planeHeight);
        if (full == nullptr) continue;
        kvlStream *plane = full;
        if (level < kFullLevel) {
            KV_FUZZ_CHECK(ReducePlane(&plane, full, g, block, level, kPlaneRules) == 0);
            KV_FUZZ_CHECK(planeSamples(plane).count == uint64_t{g.planeWidth} * g.planeHeight * 4);
        }
        kvlStream *cropped = nullptr;
        const uint32_t left = u16At(data, size, 26), right = u16At(data, size, 28);
        const uint32_t top = u16At(data, size, 30), bottom = u16At(data, size, 32);
        if (CropLevelPlane(&cropped, plane, g, left, right, top, bottom) == 0) {
            KV_FUZZ_CHECK(planeSamples(cropped).count ==
                          uint64_t{g.planeWidth} * g.planeHeight * 4);
            kvlDisposeMemStream(cropped, 1);
        }
        if (plane != full) kvlDisposeMemStream(plane, 1);
    }
    kvlDisposeMemStream(full, 1);
    return 0;
}
