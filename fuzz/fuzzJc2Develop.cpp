// Any bytes as a TRW file for DEImg_CreateJC2RawObject, and the object's
// develops that a damaged file reaches (fuzzOlderDevelop.h): the white
// balance alone, the thumbnail and a scaled develop with the camera's
// values taken from the file, then a thumbnail of a record that is not
// valid, which the engine rewrites.
#include "fuzzOlderDevelop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EngineDevParamsJC2 params{};
    params.valid = 1;
    params.levelA = params.matrixLevel = params.levelB = params.toneLevel = -10;
    params.colorSpace = -10;
    params.wbMode = -10;
    fuzzing::developOlderFile(
        data, size,
        fuzzing::OlderEngine<EngineDevParamsJC2>{DEImg_CreateJC2RawObject, DEImg_DevelopJC2,
                                                 DEImg_UnFocusJC2RawObject,
                                                 DEImg_DisposeJC2RawObject},
        params, [](DEImgRawObject *object, EngineDevParamsJC2 &record) {
            record.valid = 0;
            record.wb = EngineWbResult{};
            EngineRegionOld region{};
            region.scale = 4096;
            fuzzing::HostStream thumbnail;
            if (DEImg_DevelopJC2(object, DEIMG_SIZE_THUMBNAIL, 0, DEIMG_OUTPUT_RGB8, &record,
                                 thumbnail.stream(), region, nullptr, 0) == 0)
                KV_FUZZ_CHECK(thumbnail.data().size() == 120u * 480);
            fuzzing::checkClosed(thumbnail);
            KV_FUZZ_CHECK(record.colorSpace == -10 && record.wbMode == -10);
        });
    return 0;
}
