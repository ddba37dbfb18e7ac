// Any bytes as a JA1 TRW file: the raw object's creation (the develop
// information), the sensor plane of an object it makes with its black
// measured over the mask and its block statistics gathered, the geometry
// at every level, the reductions and the cut of a rectangle taken from the
// input, and the white balance in every WB mode on the measured plane,
// directly and as a white-balance develop of the object. Every stream is
// left closed, a decoded plane has the sensor's size and every colour of
// its mask has samples, the statistics hold no more blocks than the plane
// has, every level's image area lies inside its plane, every plane has the
// size its geometry gives and a mode without a rule is refused.
#include "JA1/ja1RawObject.h"
#include "fuzzHostStream.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

using namespace kv::img::ja1;
namespace older = kv::img::older;

namespace {

uint32_t u16At(const uint8_t *data, size_t size, size_t at) {
    return at + 1 < size ? uint32_t(data[at] | data[at + 1] << 8) : 0;
}

int32_t i32At(const uint8_t *data, size_t size, size_t at) {
    return int32_t(u16At(data, size, at) | u16At(data, size, at + 2) << 16);
}

void checkMeasurement(const PlaneMeasurement &m, uint32_t width, uint32_t height) {
    for (uint32_t n : m.black.count) KV_FUZZ_CHECK(n > 0);
    const uint64_t blocks = uint64_t{width / kBlockStep + 1} * (height / kBlockStep + 1);
    uint64_t inCells = 0, inClasses = 0;
    for (const BlockBin &b : m.statistics.cells) {
        KV_FUZZ_CHECK(b.count >= 0);
        inCells += uint64_t(b.count);
    }
    for (const BlockBin &b : m.statistics.classes) {
        KV_FUZZ_CHECK(b.count >= 0);
        inClasses += uint64_t(b.count);
    }
    KV_FUZZ_CHECK(inCells <= blocks && inClasses <= blocks);
}

void whiteBalances(kvlStream *full, const TRWDevelopInfo &info, const PlaneMeasurement &m,
                   const uint8_t *data, size_t size) {
    WbModel model;
    PlaneGeometry g;
    if (ParseWbParamRecord(info, &model) != 0 || MakePlaneGeometry(info, 4096, &g) != 0) return;
    for (int32_t mode = -2; mode <= 7; ++mode) {
        EngineWbResult wb{};
        const kv::img::core::Status result = SetWhiteBalance(
            full, g, model, m, mode, i32At(data, size, 34), i32At(data, size, 38), &wb);
        if (mode < -1 || mode > 6) KV_FUZZ_CHECK(result == status::BadArgument);
        if (mode >= 0 && mode <= 6) KV_FUZZ_CHECK(result == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    RawRecord *object = nullptr;
    const kv::img::core::Status created = CreateJA1RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((created == 0) == (object != nullptr));
    if (object == nullptr) return 0;
    const TRWDevelopInfo &info = object->record->info;
    const uint32_t width = info.sensorInfo[older::sensor::Width];
    const uint32_t height = info.sensorInfo[older::sensor::Height];

    kvlStream *full = nullptr;
    PlaneMeasurement measured;
    const kv::img::core::Status decoded = DecodeRawPlane(&full, input.stream(), info, &measured);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((decoded == 0) == (full != nullptr));
    if (full != nullptr) {
        KV_FUZZ_CHECK(older::planeSamples(full).count == uint64_t{width} * height);
        checkMeasurement(measured, width, height);
        whiteBalances(full, info, measured, data, size);
    }
    for (uint32_t level : {4096u, 2048u, 1024u, 512u}) {
        PlaneGeometry g;
        if (MakePlaneGeometry(info, level, &g) != 0) {
            KV_FUZZ_CHECK(full == nullptr);
            break;
        }
        KV_FUZZ_CHECK(uint32_t{g.cropLeft} + g.cropWidth <= g.planeWidth);
        KV_FUZZ_CHECK(uint32_t{g.cropTop} + g.cropHeight <= g.planeHeight);
        if (full == nullptr) continue;
        kvlStream *plane = full;
        if (level < older::kFullLevel) {
            KV_FUZZ_CHECK(ReducePlane(&plane, full, g, info, level) == 0);
            KV_FUZZ_CHECK(older::planeSamples(plane).count ==
                          uint64_t{g.planeWidth} * g.planeHeight * 4);
        }
        kvlStream *cut = nullptr;
        const uint32_t left = u16At(data, size, 26), right = u16At(data, size, 28);
        const uint32_t top = u16At(data, size, 30), bottom = u16At(data, size, 32);
        if (kv::img::ja1::CropJa1LevelPlane(&cut, plane, g, left, right, top, bottom) == 0) {
            KV_FUZZ_CHECK(older::planeSamples(cut).count ==
                          uint64_t{g.planeWidth} * g.planeHeight * 4);
            kvlDisposeMemStream(cut, 1);
        }
        if (plane != full) kvlDisposeMemStream(plane, 1);
    }
    if (full != nullptr) kvlDisposeMemStream(full, 1);

    // A white-balance develop of the object in the mode the input names.
    EngineDevParamsJA1 params{};
    params.valid = 1;
    params.wbMode = int16_t(u16At(data, size, 42));
    params.clickX = i32At(data, size, 34);
    params.clickY = i32At(data, size, 38);
    const kv::img::core::Status developed = DevelopWhiteBalance(object, &params);
    fuzzing::checkClosed(input);
    if (params.wbMode < -1 || params.wbMode > 6) {
        KV_FUZZ_CHECK(developed == status::BadArgument || params.wbMode == -10);
    }
    KV_FUZZ_CHECK((developed == 0) == (params.wb.valid == 1));
    KV_FUZZ_CHECK(DisposeJA1RawObject(object) == 0);
    return 0;
}
