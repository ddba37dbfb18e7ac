// The record behind a raw object handle.
#ifndef KV_DEVELOP_RAW_OBJECT_H
#define KV_DEVELOP_RAW_OBJECT_H

#include "base/paramSet.h"
#include "base/propertyTable.h"
#include "base/status.h"
#include "kvlTypes.h"

namespace kv::develop {

// What the parser told of the file: the image and thumbnail descriptions and
// the property table (the adapters read the file through it).
struct RawFileInfo {
    PixmapInfo image;
    kvlPixmapHead thumbnail;
    PropertyTable properties;

    uint16_t imageWidth() const { return image.width2; }
    uint16_t imageHeight() const { return image.height2; }
};

// Parses the file into info: the image and thumbnail descriptions, the
// auxiliary record when aux is given, and every property record filed into
// the table. NoMemory when the collector cannot be made; the parser's own
// result when it fails.
Status parseFileInfo(kvlStream *file, RawFileInfo &info, kvlAuxImageInfo *aux = nullptr);

// A file's parse held for one request that works without a raw object.
class TemporaryFileInfo {
public:
    TemporaryFileInfo() = default;
    ~TemporaryFileInfo();
    TemporaryFileInfo(const TemporaryFileInfo &) = delete;
    TemporaryFileInfo &operator=(const TemporaryFileInfo &) = delete;

    // NoMemory when no memory is left for the record; as parseFileInfo.
    Status parse(kvlStream *file, kvlAuxImageInfo *aux = nullptr);
    RawFileInfo &info() { return *info_; }

private:
    RawFileInfo *info_ = nullptr;
};

} // namespace kv::develop

// One block from kvlAlloc, zero-filled at creation. Declared outside the
// namespace: it is the type the public header names.
struct DevRawObject {
    kvlStream *file;                    // null in a plural object
    DEImgRawObject *engineObject;       // the engine's own object; null until created
    void *engineModule;                 // the loaded engine module; null while not loaded
    kv::develop::DevParamSet reflected; // what every develop uses
    kv::develop::DevParamSet edit;      // what the host writes
    kv::develop::DevParamSet atCapture; // the camera's own settings
    kv::develop::RawFileInfo info;
    int32_t thumbnailWidth;
    int32_t thumbnailHeight;
    uint32_t modelId;
    int32_t engineType;
    int32_t engineSubtype;
    void *reservedBlock; // always null; freed at disposal when not
    int32_t itemPosition;
    int32_t valuePosition;
    int32_t plural;   // 1 for a parameter-only object
    uint16_t created; // 1 once creation has finished
};

namespace kv::develop {

// Which of a raw object's sets a `which` selects: 0 at capture, 1 edit,
// 5 reflected; null for anything else.
DevParamSet *setOf(DevRawObject &raw, uint32_t which);

} // namespace kv::develop

#endif
