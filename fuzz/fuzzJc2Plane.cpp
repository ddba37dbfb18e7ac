// Any bytes as a JC2 TRW file: the raw object's creation (the seventeen
// records into the property block), the table rows the camera's own
// settings select, and the sensor plane of an object it makes: decoding
// with JC2's black levels, the geometry at every level, the reductions and
// the cut of a rectangle taken from the input. Every stream is left closed,
// an accepted sensor record is usable, rows lie inside their tables, a
// decoded plane has the sensor's size, every level's image area lies inside
// its plane and every plane has the size its geometry gives.
#include "JC2/jc2DevParams.h"
#include "JC2/jc2RawObject.h"
#include "fuzzHostStream.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

using namespace kv::img::jc2;
namespace older = kv::img::older;

namespace {

uint32_t u16At(const uint8_t *data, size_t size, size_t at) {
    return at + 1 < size ? uint32_t(data[at] | data[at + 1] << 8) : 0;
}

// The camera's levels and colour space, as a develop that asks for them
// has them.
void checkTableRows(RawPropertyBlock &block) {
    DevParamsCopy copy{};
    copy.levelA = recordI16(block, tag::CameraSettings, 26);
    copy.matrixLevel = recordI16(block, tag::CameraSettings, 28);
    copy.levelB = recordI16(block, tag::CameraSettings, 30);
    copy.toneLevel = recordI16(block, tag::CameraSettings, 84);
    copy.colourSpace = secondColourSpace(block) ? 1 : 0;
    TableRows rows;
    if (tableRowsOf(block, copy, &rows) != 0) return;
    KV_FUZZ_CHECK(rows.iso5 < 5 && rows.iso4 < 4 && rows.levelA < 5 && rows.levelB < 5);
    KV_FUZZ_CHECK(rows.matrixColour < 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    RawRecord *object = nullptr;
    const kv::img::core::Status created = CreateJC2RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((created == 0) == (object != nullptr));
    if (object == nullptr) return 0;
    RawPropertyBlock &block = *object->record;
    const older::SensorInfoRecord s =
        older::sensorInfoFrom(older::propertySlot(block, tag::SensorInfo));
    KV_FUZZ_CHECK(older::sensorInfoUsable(s));
    checkTableRows(block);

    kvlStream *full = nullptr;
    const kv::img::core::Status decoded = DecodeRawPlane(&full, input.stream(), block);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((decoded == 0) == (full != nullptr));
    if (full != nullptr)
        KV_FUZZ_CHECK(older::planeSamples(full).count ==
                      uint64_t{s[older::sensor::Width]} * s[older::sensor::Height]);
    for (uint32_t level : {4096u, 2048u, 1024u, 512u}) {
        PlaneGeometry g;
        KV_FUZZ_CHECK(MakePlaneGeometry(block, level, &g) == 0);
        KV_FUZZ_CHECK(uint32_t{g.cropLeft} + g.cropWidth <= g.planeWidth);
        KV_FUZZ_CHECK(uint32_t{g.cropTop} + g.cropHeight <= g.planeHeight);
        if (full == nullptr) continue;
        kvlStream *plane = full;
        if (level < older::kFullLevel) {
            KV_FUZZ_CHECK(ReducePlane(&plane, full, g, block, level) == 0);
            KV_FUZZ_CHECK(older::planeSamples(plane).count ==
                          uint64_t{g.planeWidth} * g.planeHeight * 4);
        }
        kvlStream *cut = nullptr;
        const uint32_t left = u16At(data, size, 26), right = u16At(data, size, 28);
        const uint32_t top = u16At(data, size, 30), bottom = u16At(data, size, 32);
        if (CropLevelPlane(&cut, plane, g, left, right, top, bottom) == 0) {
            KV_FUZZ_CHECK(older::planeSamples(cut).count ==
                          uint64_t{g.planeWidth} * g.planeHeight * 4);
            kvlDisposeMemStream(cut, 1);
        }
        if (plane != full) kvlDisposeMemStream(plane, 1);
    }
    if (full != nullptr) kvlDisposeMemStream(full, 1);
    KV_FUZZ_CHECK(DisposeJC2RawObject(object) == 0);
    return 0;
}
