#include "base/rawObject.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <new>

namespace kv::develop {

Status parseFileInfo(kvlStream *file, RawFileInfo &info, kvlAuxImageInfo *aux) {
    kvlStream *collector = createPropertyCollector(&info.properties);
    if (collector == nullptr) return Error::NoMemory; // its one allocation
    // The collector receives every property record on all three outputs;
    // the capture and exposure records are not kept.
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    const kvlResult parsed =
        KVParseThumbnailFileStreamEx2(file, 0, &info.thumbnail, &info.image, aux, &capture,
                                      &exposure, collector, collector, collector, nullptr);
    (void)disposePropertyCollector(collector);
    return Status::fromResult(parsed);
}

TemporaryFileInfo::~TemporaryFileInfo() { (void)kvlFree(info_); }

Status TemporaryFileInfo::parse(kvlStream *file, kvlAuxImageInfo *aux) {
    if (info_ == nullptr) {
        void *memory = kvlAlloc(sizeof(RawFileInfo));
        if (memory == nullptr) return Error::NoMemory;
        info_ = new (memory) RawFileInfo{};
    }
    return parseFileInfo(file, *info_, aux);
}

DevParamSet *setOf(DevRawObject &raw, uint32_t which) {
    switch (which) {
    case KVDEV_SET_AT_CAPTURE: return &raw.atCapture;
    case KVDEV_SET_EDIT: return &raw.edit;
    case KVDEV_SET_REFLECTED: return &raw.reflected;
    default: return nullptr;
    }
}

} // namespace kv::develop
