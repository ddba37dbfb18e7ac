// Any bytes as a TRW file for DEImg_CreateJC1RawObject, and the object's
// develops that a damaged file reaches: the white balance alone, the
// 160 x 120 thumbnail (decoding, reduction to an eighth, the pipeline and
// the letterbox) and a scaled develop off the levels (decoding kept in the
// object, resizing). Every stream is left closed, a thumbnail that succeeds
// is 120 rows of 480 bytes, and the object unfocuses and disposes of itself.
#include "deImg.h"
#include "fuzzHostStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    DEImgRawObject *object = nullptr;
    const int32_t status = DEImg_CreateJC1RawObject(input.stream(), &object);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((status == 0) == (object != nullptr));
    if (object == nullptr) return 0;

    EngineDevParamsJC1 params{};
    params.valid = 1;
    params.wbMode = -10;
    EngineRegionOld region{};
    region.scale = 4096;
    (void)DEImg_DevelopJC1(object, DEIMG_SIZE_WB_ONLY, 0, DEIMG_OUTPUT_RGB8, &params, nullptr,
                           region, nullptr, 0);
    fuzzing::checkClosed(input);

    params.wb = EngineWbResult{};
    fuzzing::HostStream thumbnail;
    if (DEImg_DevelopJC1(object, DEIMG_SIZE_THUMBNAIL, 0, DEIMG_OUTPUT_RGB8, &params,
                         thumbnail.stream(), region, nullptr, 0) == 0)
        KV_FUZZ_CHECK(thumbnail.data().size() == 120u * 480);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(thumbnail);

    params.wb = EngineWbResult{};
    region.scale = 1500;
    fuzzing::HostStream scaled;
    (void)DEImg_DevelopJC1(object, DEIMG_SIZE_SCALED, 0, DEIMG_OUTPUT_RGB8, &params,
                           scaled.stream(), region, nullptr, 0);
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(scaled);

    KV_FUZZ_CHECK(DEImg_UnFocusJC1RawObject(object) == 0);
    KV_FUZZ_CHECK(DEImg_DisposeJC1RawObject(object) == 0);
    return 0;
}
