// The camera's storage on a still-image connection: volumes, directory
// listings, whole files down and up, piecewise reading of an open file,
// deletion, folders, formatting, attributes and times. Names pass through in
// the camera's own notation.
#include "exports/exportFrame.h"
#include "exports/stillImageTransfers.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <vector>

namespace kv::camera {

namespace {

constexpr kvlResult kEmptyListing = resultOf(DIR_NOT_FOUND);
constexpr kvlResult kEmptyFile = resultOf(FILE_NOT_FOUND);
constexpr kvlResult kEmptyHeader = resultOf(FILE_IO_ERROR);

// The volume list: a u32 count and 12-byte camera values plus a name per
// volume, in a reply of 80 bytes for one volume and 156 for two.
constexpr uint32_t kOneVolumeReply = 80;
constexpr uint32_t kTwoVolumesReply = 156;
constexpr uint32_t kVolumeValues = 12;
constexpr uint32_t kDirRequestLimit = 256;

// Models that have one volume whatever count their driver writes back.
bool hasOneVolume(const char *modelName) {
    return std::strcmp(modelName, "ORV-7K") == 0 || std::strcmp(modelName, "ORV-7Ks") == 0;
}

uint32_t nameLength(const char *name) { return static_cast<uint32_t>(std::strlen(name) + 1); }

// The count and entries of a volume reply, never read beyond it.
kvlResult writeVolumes(kvlStream *stream, const uint8_t *reply, uint32_t replyLength) {
    int32_t err = 0;
    kvlStreamWriteAll(stream, reply, 4, kLibraryComponent, &err);
    uint32_t count;
    std::memcpy(&count, reply, sizeof count);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count && err == 0 && at < replyLength; ++i) {
        const uint32_t room = replyLength - at;
        if (room <= kVolumeValues) break;
        const void *end = std::memchr(reply + at + kVolumeValues, 0, room - kVolumeValues);
        if (end == nullptr) break;
        const uint32_t length =
            static_cast<uint32_t>(static_cast<const uint8_t *>(end) - (reply + at)) + 1;
        kvlStreamWriteAll(stream, reply + at, length, kLibraryComponent, &err);
        at += length;
    }
    if (err == 0 && stream->Progress != nullptr) kvlStreamProgress(stream, 100, &err);
    return static_cast<kvlResult>(err);
}

kvlResult askVolumes(Block &reply, uint32_t length, uint16_t *count) {
    reply = allocateBlock(length);
    if (reply == nullptr) return kNoMemory;
    return sendLocked(KVUSD_GET_VOLS, sizeof *count, count, reply.get(), length);
}

// The wire length of a directory request list: each entry a flag byte, a
// name and, with flag 0x40, a second string; a flag byte and a zero byte end
// it. The peer counts it in 8 bits, so a list of 256 bytes or more cannot be
// sent (0 then).
uint32_t dirRequestLength(const uint8_t *list) {
    uint32_t at = 0;
    const auto skipString = [&] {
        while (at < kDirRequestLimit && list[at] != 0) ++at;
        ++at;
    };
    while (at + 1 < kDirRequestLimit) {
        const uint8_t flags = list[at++];
        if (list[at] == 0) return at + 1;
        skipString();
        if ((flags & 0x40) != 0 && at < kDirRequestLimit) skipString();
    }
    return 0;
}

// A name list after a leading value: {value, u32 list length, list}.
template <class Value> kvlResult sendWithNameList(uint32_t number, Value value, const char *names) {
    if (names == nullptr) return kNotSupported;
    const uint32_t length = nameListLength(names);
    std::vector<uint8_t> payload;
    payload.reserve(sizeof value + 4 + length);
    const auto *v = reinterpret_cast<const uint8_t *>(&value);
    payload.insert(payload.end(), v, v + sizeof value);
    appendWord(payload, length);
    payload.insert(payload.end(), names, names + length);
    return sendLocked(number, static_cast<uint32_t>(payload.size()), payload.data());
}

kvlResult sendName(uint32_t number, const char *name, void *reply = nullptr,
                   uint32_t replyLength = 0) {
    if (name == nullptr) return kNotSupported;
    return sendLocked(number, nameLength(name), name, reply, replyLength);
}

kvlResult downloadNamed(uint32_t number, const char *name, kvlStream *stream, kvlResult empty) {
    if (name == nullptr) return kNotSupported;
    return download(number, nameLength(name), name, stream, empty);
}

// {u32 size, [value a, value b,] u32 name length, name}, then the stream.
kvlResult putFile(uint32_t number, const char *name, kvlStream *stream, const uint32_t *values,
                  uint32_t valueCount) {
    uint32_t size = 0;
    if (const kvlResult measured = measureStream(stream, &size); measured != 0) return measured;
    if (name == nullptr) return kNotSupported;
    std::vector<uint8_t> header;
    appendWord(header, size);
    for (uint32_t i = 0; i < valueCount; ++i) appendWord(header, values[i]);
    const uint32_t length = nameLength(name);
    appendWord(header, length);
    header.insert(header.end(), name, name + length);
    return upload(number, static_cast<uint32_t>(header.size()), header.data(), stream, size);
}

} // namespace

kvlResult StillImagePath<slot::baseGetVols>::run(uint32_t, kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    OpenedStream opened(stream);
    if (opened.open() != 0) return kInvalidFnPointer;

    Block reply;
    uint16_t count = 1;
    kvlResult result = askVolumes(reply, kOneVolumeReply, &count);
    uint32_t replyLength = kOneVolumeReply;
    if (result == 0) {
        ModelDescription model{};
        (void)sendLocked(KVUSD_GET_MODEL_DESCRIP, 0, nullptr, &model, sizeof model);
        model.modelName[sizeof model.modelName - 1] = '\0';
        if (!hasOneVolume(model.modelName) && count == 2) {
            count = 2;
            replyLength = kTwoVolumesReply;
            result = askVolumes(reply, replyLength, &count);
        }
    }
    if (result == 0) result = writeVolumes(stream, reply.get(), replyLength);
    reply.reset();
    const int32_t err = opened.close();
    return result != 0 ? result : static_cast<kvlResult>(err);
}

kvlResult StillImagePath<slot::baseGetDirs>::run(uint32_t, const uint8_t *requests,
                                                 kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    if (requests == nullptr) return kNotSupported;
    const uint32_t length = dirRequestLength(requests);
    if (length == 0) return kInvalidParameter;
    return download(KVUSD_GET_DIRS, length, requests, stream, kEmptyListing, 0,
                    DownloadKind::Listing);
}

kvlResult StillImagePath<slot::baseGetFile>::run(uint32_t, const char *fileName,
                                                 kvlStream *stream) {
    return downloadNamed(KVUSD_GET_FILE, fileName, stream, kEmptyFile);
}

kvlResult StillImagePath<slot::baseGetJpegParsingHeader>::run(uint32_t, const char *fileName,
                                                              kvlStream *stream) {
    return downloadNamed(KVUSD_GET_JPEG_PARSING_HEADER, fileName, stream, kEmptyHeader);
}

kvlResult StillImagePath<slot::baseReadFile>::run(uint32_t, uint32_t fileHandle, uint32_t count,
                                                  kvlStream *stream) {
    const uint32_t payload[2] = {fileHandle, count};
    // The pump moves the count asked, whatever size the camera announces.
    return download(KVUSD_READ_FILE, sizeof payload, payload, stream, kEmptyFile, count);
}

kvlResult StillImagePath<slot::basePutFile>::run(uint32_t, const char *fileName,
                                                 kvlStream *stream) {
    return putFile(KVUSD_PUT_FILE, fileName, stream, nullptr, 0);
}

kvlResult StillImagePath<slot::basePutFileEx>::run(uint32_t, const char *fileName, uint32_t value1,
                                                   uint32_t value2, kvlStream *stream) {
    const uint32_t values[2] = {value1, value2};
    return putFile(KVUSD_PUT_FILE_EX, fileName, stream, values, 2);
}

kvlResult StillImagePath<slot::baseDeleteFiles>::run(uint32_t, const char *names) {
    if (names == nullptr) return kNotSupported;
    return sendLocked(KVUSD_DELETE_FILES, nameListLength(names), names);
}

kvlResult StillImagePath<slot::baseDeleteVolPictures>::run(uint32_t, const char *volume, uint32_t,
                                                           uint32_t) {
    return sendName(KVUSD_DELETE_VOL_PICTURES, volume);
}

kvlResult StillImagePath<slot::baseFormatVol>::run(uint32_t, const char *volume, uint32_t,
                                                   uint32_t) {
    return sendName(KVUSD_FORMAT_VOL, volume);
}

kvlResult StillImagePath<slot::baseCreateDir>::run(uint32_t, const char *folder) {
    return sendName(KVUSD_CREATE_DIR, folder);
}

kvlResult StillImagePath<slot::baseRemoveDir>::run(uint32_t, const char *folder) {
    return sendName(KVUSD_REMOVE_DIR, folder);
}

kvlResult StillImagePath<slot::baseCreateDCFDir>::run(uint32_t, const char *folder, void *reply) {
    constexpr uint32_t kDcfReply = 9;
    if (reply == nullptr) return kNotSupported;
    return sendName(KVUSD_CREATE_DCF_DIR, folder, reply, kDcfReply);
}

kvlResult StillImagePath<slot::baseSetFileAttribs>::run(uint32_t, const char *names,
                                                        uint8_t attributes) {
    return sendWithNameList(KVUSD_SET_FILE_ATTRIBS, attributes, names);
}

kvlResult StillImagePath<slot::baseSetFileTimes>::run(uint32_t, const char *names, uint32_t time) {
    return sendWithNameList(KVUSD_SET_FILE_TIMES, time, names);
}

kvlResult StillImagePath<slot::baseOpenFile>::run(uint32_t, const char *fileName,
                                                  uint32_t *fileHandle) {
    if (fileHandle == nullptr) return kNotSupported;
    return sendName(KVUSD_OPEN_FILE, fileName, fileHandle, sizeof *fileHandle);
}

kvlResult StillImagePath<slot::baseSeekFile>::run(uint32_t, uint32_t fileHandle, uint32_t value1,
                                                  uint32_t value2) {
    const uint32_t payload[3] = {fileHandle, value1, value2};
    return sendLocked(KVUSD_SEEK_FILE, sizeof payload, payload);
}

kvlResult StillImagePath<slot::baseCloseFile>::run(uint32_t, uint32_t fileHandle) {
    return sendLocked(KVUSD_CLOSE_FILE, sizeof fileHandle, &fileHandle);
}

// The format, then the host's callback hears that it is done (once, with a
// u32 0; its reply is not used and no window message goes out).
kvlResult Export<slot::baseFormatVol>::run(uint32_t handle, const char *volume, uint32_t value1,
                                           uint32_t value2) {
    constexpr uint32_t kFormatDone = 14;
    const ModuleState &state = moduleState();
    const bool connected = state.portKind == PortKind::StillImage ||
                           (state.portKind == PortKind::Serial && serialTable() != nullptr);
    const kvlResult result = dispatch<slot::baseFormatVol>(handle, volume, value1, value2);
    if (result != 0 || !connected) return result;
    if (const NotificationCallback callback = state.hostCallback.load()) {
        const uint32_t data = 0;
        (void)callback(kFormatDone, &data, sizeof data, state.hostUser.load());
    }
    return 0;
}

} // namespace kv::camera
