// Any bytes as a TRW file for DEImg_CreateJA1RawObject, and the object's
// develops that a damaged file reaches: the white balance alone without an
// output stream, the 160 x 120 thumbnail (decoding, reduction to an eighth,
// the develop core and the letterbox), a scaled develop off the levels
// (the planes kept in the object, the resampling) and a 16-bit region at
// full size. Every stream is left closed, a thumbnail that succeeds is 120
// rows of 480 bytes, and the object unfocuses and disposes of itself.
#include "deImg.h"
#include "fuzzHostStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    DEImgRawObject *object = nullptr;
    const int32_t status = DEImg_CreateJA1RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((status == 0) == (object != nullptr));
    if (object == nullptr) return 0;

    EngineDevParamsJA1 params{};
    params.valid = 1;
    params.wbMode = -10;
    params.levelA = params.matrixLevel = params.levelB = -10;
    EngineRegionOld region{};
    region.scale = 4096;
    (void)DEImg_DevelopJA1(object, DEIMG_SIZE_WB_ONLY, 0, DEIMG_OUTPUT_RGB8, &params, nullptr,
                           region, nullptr, 0);
    fuzzing::checkClosed(input);

    params.wb = EngineWbResult{};
    fuzzing::HostStream thumbnail;
    if (DEImg_DevelopJA1(object, DEIMG_SIZE_THUMBNAIL, 0, DEIMG_OUTPUT_RGB8, &params,
                         thumbnail.stream(), region, nullptr, 0) == 0)
        KV_FUZZ_CHECK(thumbnail.data().size() == 120u * 480);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(thumbnail);

    params.wb = EngineWbResult{};
    region.scale = 1500;
    fuzzing::HostStream scaled;
    (void)DEImg_DevelopJA1(object, DEIMG_SIZE_SCALED, 0, DEIMG_OUTPUT_RGB8, &params,
                           scaled.stream(), region, nullptr, 0);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(scaled);

    region.scale = 4096;
    region.left = 3;
    region.top = 2;
    region.right = 40;
    region.bottom = 11;
    fuzzing::HostStream wide;
    (void)DEImg_DevelopJA1(object, DEIMG_SIZE_FULL, 0, DEIMG_OUTPUT_RGB16, &params, wide.stream(),
                           region, nullptr, 0);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(wide);

    KV_FUZZ_CHECK(DEImg_UnFocusJA1RawObject(object) == 0);
    KV_FUZZ_CHECK(DEImg_DisposeJA1RawObject(object) == 0);
    return 0;
}
