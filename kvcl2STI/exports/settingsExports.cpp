// Camera settings and camera data on a still-image connection: numbered
// settings, the develop-parameter setting, the family of blocks the kit moves
// without reading them, and the customise specification and data, which
// travel through host streams.
#include "exports/exportFrame.h"
#include "exports/stillImageTransfers.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <vector>

namespace kv::camera {

namespace {

constexpr kvlResult kEmptyData = resultOf(FILE_NOT_FOUND);
constexpr uint32_t kDevelopParamRecord = 44;

// What a numbered setting's write carries, and how long its read reply is.
enum class SettingData : uint8_t { None, Byte, Word, ThreeWords, String, Record15 };

// Pairs the two directions of one setting: replyLength serves baseReadSetting, and data tells
// baseWriteSetting how many host bytes to take.
struct SettingShape {
    uint32_t replyLength;
    SettingData data;
};

// Ids without a case read 4 bytes and write no data. Id 5 reads 32 bytes but also takes no data on
// a write. The reply lengths decide how much is written to the host's buffer, so a larger value
// here needs larger buffers in the hosts.
SettingShape settingShape(uint32_t id) {
    switch (id) {
    case 1: return {4, SettingData::Byte};
    case 2: return {32, SettingData::String};
    case 3: return {4, SettingData::Word};
    case 4: return {12, SettingData::ThreeWords};
    case 5: return {32, SettingData::None};
    case 10:
    case 11: return {4, SettingData::String};
    case 14: return {4, SettingData::Record15};
    default: return {4, SettingData::None};
    }
}

// The host's bytes a setting's write takes.
uint32_t settingDataLength(SettingData data, const void *bytes) {
    // The pointer is read only for a string, so it must not be null there; baseWriteSetting
    // refuses null before calling. A string's terminator is counted: "abc" takes 4 bytes.
    switch (data) {
    case SettingData::Byte: return 1;
    case SettingData::Word: return 4;
    case SettingData::ThreeWords: return 12;
    case SettingData::Record15: return 15;
    case SettingData::String:
        return static_cast<uint32_t>(std::strlen(static_cast<const char *>(bytes)) + 1);
    case SettingData::None: break;
    }
    return 0;
}

// The customise specification: a 20-byte head with the entry count at byte
// 8, then 16 bytes per entry.
constexpr uint32_t kSpecHead = 20;
constexpr uint32_t kSpecEntry = 16;
constexpr uint32_t kSpecCountAt = 8;

// Sends the entry count as the payload and sizes the reply to match: 5 entries give 20 + 16 * 5 =
// 100 bytes. A count of 0 still gets room for one entry, 36 bytes. The block passed in is
// replaced, so an earlier reply held in it is freed.
kvlResult askSpec(Block &reply, uint32_t entries, uint32_t *length) {
    *length = kSpecHead + kSpecEntry * (entries == 0 ? 1 : entries);
    reply = allocateBlock(*length);
    if (reply == nullptr) return kNoMemory;
    return sendLocked(KVUSD_GET_CUSTOMIZE_SPEC, sizeof entries, &entries, reply.get(), *length);
}

// A block of the settings family: the host's size and buffer are the
// payload; a get's reply fills the same buffer.
kvlResult setBlock(uint32_t number, uint32_t size, const void *data) {
    return sendLocked(number, size, data);
}
kvlResult getBlock(uint32_t number, uint32_t size, void *out) {
    // The host's buffer is both payload and reply, so it must hold size readable bytes before the
    // call, and its old content is sent to the camera.
    return sendLocked(number, size, out, out, size);
}

} // namespace

kvlResult StillImagePath<slot::baseReadSetting>::run(uint32_t handle, uint32_t id, void *out) {
    constexpr uint32_t kRemoteApiSetting = 7;
    // Setting 7 is answered by the remote API version export and sends no read command from here.
    // It comes before the null test, so a null pointer with this id is left to that export.
    if (id == kRemoteApiSetting)
        return Export<slot::baseGetRemoteAPIVersion>::run(handle, static_cast<uint32_t *>(out));
    if (out == nullptr) return kNotSupported;
    // The host passes no buffer size, so its buffer must fit the id's reply: 32 bytes for ids 2
    // and 5, 12 for id 4, otherwise 4.
    return sendLocked(KVUSD_READ_SETTING, sizeof id, &id, out, settingShape(id).replyLength);
}

kvlResult StillImagePath<slot::baseWriteSetting>::run(uint32_t, uint32_t id, const void *data) {
    const SettingData kind = settingShape(id).data;
    // Null is accepted for settings that take no data; for those a pointer the host does pass is
    // ignored.
    if (kind != SettingData::None && data == nullptr) return kNotSupported;
    const uint32_t length = settingDataLength(kind, data);
    std::vector<uint8_t> record;
    // The record is the id, the data length and the data. Id 3 gives 8 + 4 = 12 bytes; an id
    // without data gives 8 bytes with a length of 0.
    record.reserve(8 + length);
    appendWord(record, id);
    appendWord(record, length);
    const auto *bytes = static_cast<const uint8_t *>(data);
    if (length != 0) record.insert(record.end(), bytes, bytes + length);
    return sendLocked(KVUSD_WRITE_SETTING, static_cast<uint32_t>(record.size()), record.data());
}

kvlResult StillImagePath<slot::baseSetDevelopParamSetting>::run(uint32_t, const void *record) {
    if (record == nullptr) return kNotSupported;
    return sendLocked(KVUSD_SET_DEVELOP_PARAM, kDevelopParamRecord, record);
}

kvlResult StillImagePath<slot::baseGetDevelopParamSetting>::run(uint32_t, void *out) {
    if (out == nullptr) return kNotSupported;
    // The host's 44 bytes go out as the payload before the reply overwrites them, as in getBlock.
    return sendLocked(KVUSD_GET_DEVELOP_PARAM, kDevelopParamRecord, out, out, kDevelopParamRecord);
}

// The settings family: X(set export, get export, set command).
#define KV_SETTING_BLOCKS(X)                                                                       \
    X(baseSetDevelopParamSettingFor153, baseGetDevelopParamSettingFor153, 130)                     \
    X(baseSetGammaLockupTable, baseGetGammaLockupTable, 114)                                       \
    X(baseSetWhiteBalanceParameters, baseGetWhiteBalanceParameters, 118)                           \
    X(baseSetCustomFunctionSetting, baseGetCustomFunctionSetting, 120)                             \
    X(baseSetPersonalFunctionSetting, baseGetPersonalFunctionSetting, 122)                         \
    X(baseSetPersonalFunctionEx, baseGetPersonalFunctionEx, 139)                                   \
    X(baseSetUserColorMatrix, baseGetUserColorMatrix, 150)                                         \
    X(baseSetJpegQuality, baseGetJpegQuality, 152)                                                 \
    X(baseSetWhiteBalanceShift, baseGetWhiteBalanceShift, 154)                                     \
    X(baseSetUserLookSetParameters, baseGetUserLookSetParameters, 156)                             \
    X(baseSetLookSetDescription, baseGetLookSetDescription, 158)

// Defines both exports of a pair from the set command alone. The get command is the next number,
// as 114 gives 115, except for 139, whose get comes before it at 138. A new pair that breaks this
// order needs its own exception here.
#define KV_SETTING_BLOCK(setExport, getExport, setCommand)                                         \
    kvlResult StillImagePath<slot::setExport>::run(uint32_t, uint32_t size, const void *data) {    \
        return setBlock(setCommand, size, data);                                                   \
    }                                                                                              \
    kvlResult StillImagePath<slot::getExport>::run(uint32_t, uint32_t size, void *out) {           \
        return getBlock((setCommand) == 139 ? 138 : (setCommand) + 1, size, out);                  \
    }
// Expands to the 22 methods of the eleven pairs. Size and pointer pass through unchecked, so the
// host answers for them.
KV_SETTING_BLOCKS(KV_SETTING_BLOCK)
#undef KV_SETTING_BLOCK
#undef KV_SETTING_BLOCKS

kvlResult StillImagePath<slot::baseSetDirectWhiteBalanceSetting>::run(uint32_t, uint32_t value) {
    // This pair also follows the order of set and then get, 116 and 117, but stays outside the
    // table because its exports take a single value instead of a size and a buffer.
    constexpr uint32_t kSetDirectWhiteBalance = 116;
    return sendLocked(kSetDirectWhiteBalance, sizeof value, &value);
}

kvlResult StillImagePath<slot::baseGetDirectWhiteBalanceSetting>::run(uint32_t, uint32_t *out) {
    constexpr uint32_t kGetDirectWhiteBalance = 117;
    if (out == nullptr) return kNotSupported;
    // The value already in the host's variable travels as the payload, so it should be set before
    // the call.
    return getBlock(kGetDirectWhiteBalance, sizeof *out, out);
}

kvlResult StillImagePath<slot::baseGetPersonalFunctionExSize>::run(uint32_t, uint32_t *out) {
    if (out == nullptr) return kNotSupported;
    return getBlock(KVUSD_GET_PERSONAL_FUNCTION_EX_SIZE, sizeof *out, out);
}

kvlResult StillImagePath<slot::baseGetCameraCustomizeSpec>::run(uint32_t, kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    OpenedStream opened(stream);
    // Whatever error the stream's open reports, the host gets kInvalidFnPointer; nothing has been
    // asked of the camera yet.
    if (opened.open() != 0) return kInvalidFnPointer;

    Block reply;
    uint32_t length = 0;
    // The first request, with 0 entries, serves to learn the count from the head; the second then
    // asks for that many. When the count is 0 there is no second request and the first reply of 36
    // bytes is what gets written.
    kvlResult result = askSpec(reply, 0, &length);
    if (result == 0) {
        uint32_t word;
        std::memcpy(&word, reply.get() + kSpecCountAt, sizeof word);
        // The count is 16 bits wide: at most about 1 MB is asked.
        if (const uint32_t entries = word & 0xFFFFu; entries != 0)
            result = askSpec(reply, entries, &length);
    }
    if (result == 0) {
        int32_t err = 0;
        kvlStreamWriteAll(stream, reply.get(), length, kLibraryComponent, &err);
        result = static_cast<kvlResult>(err);
        // Progress is reported once, at 100, and only after the write succeeded. An error set by
        // the callback becomes the result.
        if (result == 0 && stream->Progress != nullptr) {
            kvlStreamProgress(stream, 100, &err);
            result = static_cast<kvlResult>(err);
        }
    }
    reply.reset();
    // The stream is closed on failure too, but the close's error is returned only when nothing
    // failed earlier.
    const int32_t err = opened.close();
    return result != 0 ? result : static_cast<kvlResult>(err);
}

kvlResult StillImagePath<slot::baseGetCustomizeData>::run(uint32_t, uint32_t value,
                                                          kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    return download(KVUSD_GET_CUSTOMIZE_DATA, sizeof value, &value, stream, kEmptyData);
}

kvlResult StillImagePath<slot::baseSetCustomizeData>::run(uint32_t, uint32_t value,
                                                          kvlStream *stream) {
    uint32_t size = 0;
    // The size is measured before the command because the payload announces it to the camera. The
    // same number goes to upload, so the stream must not change in between.
    if (const kvlResult measured = measureStream(stream, &size); measured != 0) return measured;
    const uint32_t payload[2] = {value, size};
    return upload(KVUSD_SET_CUSTOMIZE_DATA, sizeof payload, payload, stream, size);
}

} // namespace kv::camera
