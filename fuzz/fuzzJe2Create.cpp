// Any bytes as a raw file for DEImg_CreateJE2RawObject: the shot settings,
// the property records through the develop-information sink, the strip
// location and the refusals. An object comes back unless memory ran out, the
// file stream is left closed, and the object answers a white-balance-only
// develop, a click white balance (which loads the whole file and decodes its
// strip into the raw plane, kept only when decoded) and a thumbnail develop
// (which reads the file's small thumbnail) before it is released and
// disposed of.
#include "core/engineRawObject.h"
#include "core/paramRecord.h"
#include "deImg.h"
#include "fuzzHostStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    DEImgRawObject *object = nullptr;
    const int32_t status = DEImg_CreateJE2RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK(object != nullptr || status == MEM_ALLOC_FAILED);
    if (object == nullptr) return 0;
    EngineDevParams params{};
    params.valid = 1;
    EngineRegion region{};
    region.scale = 4096;
    (void)DEImg_DevelopJE2(object, DEIMG_MODE_WB_ONLY, region, DEIMG_OUTPUT_RGB8, &params, nullptr);
    // The click reads the plane only without coefficients handed in, and the
    // develop above may have returned some.
    kv::img::core::setField(params.block, kv::img::core::block::WbMode, -1);
    kv::img::core::setClickWb(params.block, ClickWbBlock{});
    const int32_t click =
        DEImg_DevelopJE2(object, DEIMG_MODE_WB_ONLY, region, DEIMG_OUTPUT_RGB8, &params, nullptr);
    fuzzing::checkClosed(input);
    // A click that succeeded read the decoded plane; one that failed may have
    // loaded it first (the white balance over it can still refuse, as for a
    // plane smaller than its block).
    KV_FUZZ_CHECK(click != 0 || kv::img::core::fromHandle(object)->cash.RawPlane() != nullptr);
    kv::img::core::setField(params.block, kv::img::core::block::WbMode, 0);
    fuzzing::HostStream output;
    (void)DEImg_DevelopJE2(object, 1, region, DEIMG_OUTPUT_RGB8, &params, output.stream());
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK(kv::img::core::fromHandle(object)->thumbnailPlane(0) == nullptr);
    KV_FUZZ_CHECK(DEImg_UnFocusJE2RawObject(object) == 0);
    KV_FUZZ_CHECK(kv::img::core::fromHandle(object)->cash.RawPlane() == nullptr);
    KV_FUZZ_CHECK(DEImg_DisposeJE2RawObject(object) == 0);
    return 0;
}
