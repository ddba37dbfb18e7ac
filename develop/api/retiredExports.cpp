// Exports kept for hosts of older versions: each answers NOT_SUPPORTED and
// reads none of its arguments.
#include "base/status.h"
#include "tqDvlp.h"

using kv::develop::Error;
using kv::develop::resultOf;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetRAWDevelopParameterInfo(uintptr_t, uintptr_t,
                                                                     uintptr_t, uintptr_t,
                                                                     uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetRAWDevelopFaculties(uintptr_t, uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadDevParamFromRAW(uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadAtCapDevParamFromRAW(uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteDevParamToRAW(uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThinImageSizeOfRAW_ByModelName(uintptr_t, uintptr_t,
                                                                            uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetExtractJpegSize_ByModelName(uintptr_t, uintptr_t,
                                                                         uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopFullViewM4X2(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                       uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                       uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopFullView(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                   uintptr_t, uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToTVIFJPEG(uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t) {
    return resultOf(Error::NotSupported);
}
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX3(uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t) {
    return resultOf(Error::NotSupported);
}

} // extern "C"
