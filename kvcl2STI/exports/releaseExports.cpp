// Remote release, the released image and the viewfinder image, the
// user-interface lock and the camera's printer mode on a still-image
// connection. A release and a viewfinder fetch take the module mutex, so
// that they never run side by side on the host's threads.
#include "exports/exportFrame.h"
#include "exports/stillImageTransfers.h"
#include "exports/waitLimits.h"

#include <cstring>
#include <new>
#include <vector>

namespace kv::camera {

namespace {

constexpr kvlResult kEmptyImage = resultOf(FILE_IO_ERROR);
constexpr kvlResult kEmptyPrintData = resultOf(FILE_NOT_FOUND);
// A stream without Write on the release paths answers the serial library component's
// number, as these exports always have.
constexpr kvlResult kNoWriteCallback = KVL_MAKE_RESULT(KVL_COMPONENT_LLSDK, INVALID_FN_POINTER);
constexpr uint32_t kFirmwareRecord = 12;

// Holds the module mutex for one release or viewfinder fetch.
class ModuleMutexHold {
public:
    ModuleMutexHold() {
        kvPlatform::TimedMutex *mutex = moduleState().moduleMutex.get();
        // After a close there is no mutex and no connection to serve.
        if (mutex == nullptr) {
            result_ = kInternalError;
        } else if (!mutex->acquire(waitLimits().moduleMutexMs)) {
            result_ = kDeviceBusy;
        } else {
            held_ = mutex;
        }
    }
    ~ModuleMutexHold() {
        if (held_ != nullptr) held_->release();
    }
    ModuleMutexHold(const ModuleMutexHold &) = delete;
    ModuleMutexHold &operator=(const ModuleMutexHold &) = delete;
    kvlResult result() const { return result_; }

private:
    kvPlatform::TimedMutex *held_ = nullptr;
    kvlResult result_ = 0;
};

} // namespace

kvlResult StillImagePath<slot::baseReleaseControlEx>::run(uint32_t, uint32_t value, uint32_t length,
                                                          const void *data, uint32_t replyLength,
                                                          void *reply) {
    const ModuleMutexHold hold;
    if (hold.result() != 0) return hold.result();
    // The payload's length is 4 + length in 32 bits: a length that would
    // wrap it is refused before anything is allocated.
    if (length > UINT32_MAX - sizeof value || (length != 0 && data == nullptr) ||
        (replyLength != 0 && reply == nullptr))
        return kInvalidParameter;
    std::vector<uint8_t> payload;
    try {
        payload.reserve(sizeof value + length);
    } catch (const std::bad_alloc &) {
        return kNoMemory;
    }
    appendWord(payload, value);
    const auto *bytes = static_cast<const uint8_t *>(data);
    if (length != 0) payload.insert(payload.end(), bytes, bytes + length);
    return sendLocked(KVUSD_RELEASE_CONTROL, static_cast<uint32_t>(payload.size()), payload.data(),
                      reply, replyLength);
}

kvlResult StillImagePath<slot::baseReleaseControlGetReleasedData>::run(uint32_t, uint32_t value1,
                                                                       uint32_t value2,
                                                                       kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kNoWriteCallback;
    const uint32_t payload[2] = {value1, value2};
    return download(KVUSD_GET_RELEASED_DATA, sizeof payload, payload, stream, kEmptyImage);
}

kvlResult StillImagePath<slot::baseReleaseControlGetViewFinderData>::run(uint32_t,
                                                                         kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kNoWriteCallback;
    const ModuleMutexHold hold;
    if (hold.result() != 0) return hold.result();
    return download(KVUSD_GET_VIEWFINDER_DATA, 0, nullptr, stream, kEmptyImage);
}

kvlResult StillImagePath<slot::baseSetUILock>::run(uint32_t, uint32_t value) {
    return sendLocked(KVUSD_SET_UI_LOCK, sizeof value, &value);
}

kvlResult StillImagePath<slot::baseResetUILock>::run(uint32_t) {
    return sendLocked(KVUSD_RESET_UI_LOCK);
}

kvlResult StillImagePath<slot::basePrinterModeInit>::run(uint32_t) {
    return sendLocked(KVUSD_PRINTER_MODE_INIT);
}

kvlResult StillImagePath<slot::basePrinterModeExit>::run(uint32_t) {
    return sendLocked(KVUSD_PRINTER_MODE_EXIT);
}

kvlResult StillImagePath<slot::baseEndPrint>::run(uint32_t) { return sendLocked(KVUSD_END_PRINT); }

kvlResult StillImagePath<slot::basePrintEnable>::run(uint32_t, uint32_t value) {
    return sendLocked(KVUSD_PRINT_ENABLE, sizeof value, &value);
}

kvlResult StillImagePath<slot::basePrintDisable>::run(uint32_t, uint32_t value) {
    return sendLocked(KVUSD_PRINT_DISABLE, sizeof value, &value);
}

kvlResult StillImagePath<slot::basePutPrinterFirmVersion>::run(uint32_t, const void *record) {
    if (record == nullptr) return kNotSupported;
    return sendLocked(KVUSD_PUT_PRINTER_FIRM_VERSION, kFirmwareRecord, record);
}

kvlResult StillImagePath<slot::baseGetPrintData>::run(uint32_t, kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr) return kInvalidFnPointer;
    return download(KVUSD_GET_PRINT_DATA, 0, nullptr, stream, kEmptyPrintData);
}

} // namespace kv::camera
