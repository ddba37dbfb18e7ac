/*
 * Loads whole profile files for a colour space, and wraps a profile held in a property record as a
 * JPEG segment or a TIFF tag value. The loader reads the file into one block, passes the bytes on
 * to a stream, the caller or both, and keeps its outcome in the length, where -1 stands for a
 * failure. Both builders start from the same record lookup and fill their output only after the
 * last step that can fail.
 */
#include "icc/iccData.h"

#include "io/status.h"
#include "platform/kvHostProgram.h"
#include "props/recordList.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "support/kvlFileStream.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

namespace kv::parse {

namespace {

constexpr Code kNoRecord = Code::INTERNAL_ERROR;
constexpr uint8_t kApp2 = 0xE2;
// Must stay byte for byte what locateJpegIcc compares, or profiles written here are not found
// again.
constexpr uint8_t kIccChunkHead[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O',
                                       'F', 'I', 'L', 'E', 0,   1,   1};

// The payload of the list's first record 262; false when there is none or
// it is empty.
bool profileRecord(kvlPropertyRecord *const *list, kvParseRecordView *record) {
    // An empty record counts as a missing one, so neither builder makes a segment or tag value
    // without profile bytes.
    return kvParseFirstRecord(list, PROP_ICC_PROFILE, record) && record->length != 0;
}

} // namespace

const char *kvParseProfileFileName(uint16_t colourSpace) {
    switch (colourSpace) {
    case 1: return "sRGB Color Space Profile.icm";
    case 2: return "AdobeRGB1998.icc";
    default: return nullptr;
    }
}

int64_t kvParseLoadProfileFile(uint16_t colourSpace, kvlStream *output, void **block) {
    if (block != nullptr) *block = nullptr;
    const char *name = kvParseProfileFileName(colourSpace);
    if (name == nullptr) return -1;
    // Without a folder of the host program the name is taken as it is.
    kvPlatform::PathBuffer path;
    (void)kvPlatform::hostProgramFolder(&path);
    if (!path.append(name)) return -1;
    kvlStream *file = kvlCreateFileStream(path.c_str(), 0, nullptr);
    if (file == nullptr) return -1;

    int32_t err;
    kvlStreamOpen(file, KVL_OPEN_READ, &err);
    if (err != 0) {
        kvlDestroyFileStream(file, 0);
        return -1;
    }
    int64_t length = kvlStreamSize(file, &err);
    void *bytes = nullptr;
    if (err != 0) {
        length = -1;
    } else if (length != 0) {
        bytes = kvlAllocUninit(static_cast<uint32_t>(length));
        // A length of -1 skips the read and the write below but still reaches the close and
        // destroy calls.
        if (bytes == nullptr) length = -1;
        if (length > 0)
            kvlStreamReadAll(file, bytes, static_cast<uint32_t>(length), kvParseComponentBase,
                             &err);
        if (length > 0 && err != 0) length = -1;
        if (length > 0 && output != nullptr) {
            kvlStreamWriteAll(output, bytes, static_cast<uint32_t>(length), kvParseComponentBase,
                              &err);
            if (err != 0) length = -1;
        }
    }
    // A close error also turns the length to -1, so the block is then freed and not handed out,
    // though output may already hold the bytes.
    kvlStreamClose(file, &err);
    if (err != 0) length = -1;
    kvlDestroyFileStream(file, 0);
    if (length > 0 && block != nullptr) {
        *block = bytes;
    } else {
        kvlFree(bytes);
    }
    return length;
}

Status kvParseBuildIccApp2(kvlPropertyRecord *const *list, kvlAppMarkerData *out) {
    kvParseRecordView record;
    if (!profileRecord(list, &record)) return kNoRecord;
    if (record.length > kvlIccApp2MaxProfile) return Code::BAD_REQUEST;
    // Marker and length field take 4 bytes and the chunk head 14: a profile of 3144 bytes gives a
    // segment of 3162.
    const uint32_t size = record.length + 4 + sizeof kIccChunkHead;
    void *segment = kvlAllocUninit(size);
    if (segment == nullptr) return Code::NO_MEMORY;
    const MutableByteView app2 = mutableViewOf(segment, size, ByteOrder::Big);
    app2.putU8(0, 0xFF);
    app2.putU8(1, kApp2);
    // The length field counts itself but not the two marker bytes, so 3162 is stored as 3160.
    app2.putU16(2, static_cast<uint16_t>(size - 2));
    app2.copyFrom(4, kIccChunkHead, sizeof kIccChunkHead);
    app2.copyFrom(4 + sizeof kIccChunkHead, record.payload, record.length);
    out->size = static_cast<uint16_t>(size);
    out->segment = static_cast<uint8_t *>(segment);
    return Code::OK;
}

// The value is a copy, so it does not depend on the list afterwards; the receiver owns it and
// frees it with kvlFree, as KVParseFreeTiffTagData does.
Status kvParseBuildIccTiffTag(kvlPropertyRecord *const *list, kvlTiffTagData *out) {
    kvParseRecordView record;
    if (!profileRecord(list, &record)) return kNoRecord;
    auto *data = static_cast<uint8_t *>(kvlAllocUninit(record.length));
    if (data == nullptr) return Code::NO_MEMORY;
    std::memcpy(data, record.payload, record.length);
    out->length = record.length;
    out->data = data;
    return Code::OK;
}

} // namespace kv::parse
