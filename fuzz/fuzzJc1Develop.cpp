// Any bytes as a TRW file for DEImg_CreateJC1RawObject, and the object's
// develops that a damaged file reaches (fuzzOlderDevelop.h): the white
// balance alone, the thumbnail and a scaled develop.
#include "fuzzOlderDevelop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EngineDevParamsJC1 params{};
    params.valid = 1;
    params.wbMode = -10;
    fuzzing::developOlderFile(data, size,
                              fuzzing::OlderEngine<EngineDevParamsJC1>{
                                  DEImg_CreateJC1RawObject, DEImg_DevelopJC1,
                                  DEImg_UnFocusJC1RawObject, DEImg_DisposeJC1RawObject},
                              params, [](DEImgRawObject *, EngineDevParamsJC1 &) {});
    return 0;
}
