// Any bytes as a TRW file for DEImg_CreateJA1RawObject, and the object's
// develops that a damaged file reaches (fuzzOlderDevelop.h): the white
// balance alone, the thumbnail through the develop core, a scaled develop,
// and a 16-bit region at full size.
#include "fuzzOlderDevelop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EngineDevParamsJA1 params{};
    params.valid = 1;
    params.wbMode = -10;
    params.levelA = params.matrixLevel = params.levelB = -10;
    fuzzing::developOlderFile(data, size,
                              fuzzing::OlderEngine<EngineDevParamsJA1>{
                                  DEImg_CreateJA1RawObject, DEImg_DevelopJA1,
                                  DEImg_UnFocusJA1RawObject, DEImg_DisposeJA1RawObject},
                              params, [](DEImgRawObject *object, EngineDevParamsJA1 &p) {
                                  EngineRegionOld region{};
                                  region.scale = 4096;
                                  region.left = 3;
                                  region.top = 2;
                                  region.right = 40;
                                  region.bottom = 11;
                                  fuzzing::HostStream wide;
                                  (void)DEImg_DevelopJA1(object, DEIMG_SIZE_FULL, 0,
                                                         DEIMG_OUTPUT_RGB16, &p, wide.stream(),
                                                         region, nullptr, 0);
                                  fuzzing::checkClosed(wide);
                              });
    return 0;
}
