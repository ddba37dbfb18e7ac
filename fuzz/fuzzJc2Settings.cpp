// Any bytes as a JC2 TRW file: for the object it makes, the white-balance
// set-up of every kind of WB mode (the camera's own through -10, the click
// on the decoded full plane at a point taken from the input, the colour
// temperature at a temperature taken from the input, the presets and modes
// past them) and the stage settings of a develop with the camera's levels
// and with levels taken from the input. A mode the file gives is never the
// click; set-up gains stay inside their caps; a failed click leaves the
// gains invalid; the settings are 0, 96 or 1, change nothing when refused,
// and select rows inside their tables.
#include "JC2/jc2RawObject.h"
#include "JC2/jc2StageSettings.h"
#include "JC2/jc2WhiteBalance.h"
#include "fuzzHostStream.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <cstring>

using namespace kv::img::jc2;

namespace {

// The request's words: from byte 26 on (the sensor's low bits, which
// change no record).
int32_t wordAt(const uint8_t *data, size_t size, size_t word) {
    const size_t at = 26 + 2 * word;
    return at + 1 < size ? int16_t(data[at] | data[at + 1] << 8) : 0;
}

void checkSettings(const RawPropertyBlock &block, const EngineDevParamsJC2 &record) {
    const DevParamsCopy copy = devParamsCopyOf(record);
    StageSettings s;
    std::memset(static_cast<void *>(&s), 0xA5, sizeof s);
    StageSettings untouched;
    std::memcpy(static_cast<void *>(&untouched), &s, sizeof s);
    const kv::img::core::Status result = settingsFromJC2(block, copy, &s);
    KV_FUZZ_CHECK(result == 0 || result == 96 || result == 1);
    if (result != 0) {
        KV_FUZZ_CHECK(std::memcmp(&s, &untouched, sizeof s) == 0);
        return;
    }
    KV_FUZZ_CHECK(s.rows.iso5 < 5 && s.rows.iso4 < 4 && s.rows.levelA < 5 && s.rows.levelB < 5);
    KV_FUZZ_CHECK(s.rows.matrixColour < 10);
    if (copy.wbMode != wb_mode::Click && copy.wbMode != wb_mode::Temperature)
        KV_FUZZ_CHECK(std::memcmp(&s.develop, &copy, sizeof copy) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    RawRecord *object = nullptr;
    if (CreateJC2RawObject(input.stream(), &object) != 0) return 0;
    RawPropertyBlock &block = *object->record;
    const bool second = secondColourSpace(block);

    kvlStream *full = nullptr;
    int planeAsked = 0;
    auto fullPlane = [&](kvlStream **out) -> kv::img::older::Status {
        ++planeAsked;
        if (full == nullptr) {
            const Status err = DecodeRawPlane(&full, input.stream(), block);
            fuzzing::checkClosed(input);
            if (!err.ok()) return err;
        }
        *out = full;
        return kv::img::older::status::Ok;
    };

    for (int32_t mode : {-10, -1, 0, 6, 7, 8, 9, 15, int32_t(wordAt(data, size, 0))}) {
        EngineDevParamsJC2 record{};
        record.wbMode = int16_t(mode);
        record.clickX = wordAt(data, size, 1);
        record.clickY = wordAt(data, size, 2);
        record.wb.colorTemperature = uint32_t(uint16_t(wordAt(data, size, 3))) |
                                     uint32_t(uint16_t(wordAt(data, size, 9))) << 16;
        resolveWbMode(block, record);
        if (mode == wb_mode::Camera)
            KV_FUZZ_CHECK(record.wbMode != wb_mode::Click && record.wbMode != wb_mode::Camera);
        planeAsked = 0;
        const kv::img::core::Status result = SetUpWhiteBalance(block, record.wbMode, record.clickX,
                                                               record.clickY, record.wb, fullPlane);
        KV_FUZZ_CHECK((result == 0) == (record.wb.valid == 1));
        KV_FUZZ_CHECK(planeAsked == (record.wbMode == wb_mode::Click ? 1 : 0));
        if (result != 0) continue;
        if (record.wbMode == wb_mode::Click)
            KV_FUZZ_CHECK(record.wb.gains[0] <= 16384 && record.wb.gains[3] <= 16384);
        else if (record.wbMode == wb_mode::Temperature)
            KV_FUZZ_CHECK(record.wb.gains[0] <= 2800 && record.wb.gains[3] <= 2300);
        else
            for (int32_t i = 0; i < 4; ++i)
                KV_FUZZ_CHECK(record.wb.gains[i] >= 0 && record.wb.gains[i] <= 0xFFFF);

        // The camera's levels and colour space, then levels from the input.
        record.levelA = recordI16(block, tag::CameraSettings, 26);
        record.matrixLevel = recordI16(block, tag::CameraSettings, 28);
        record.levelB = recordI16(block, tag::CameraSettings, 30);
        record.toneLevel = recordI16(block, tag::CameraSettings, 84);
        record.colorSpace = second ? 1 : 0;
        checkSettings(block, record);
        record.levelA = int16_t(wordAt(data, size, 4));
        record.matrixLevel = int16_t(wordAt(data, size, 5));
        record.levelB = int16_t(wordAt(data, size, 6));
        record.toneLevel = int16_t(wordAt(data, size, 7));
        record.colorSpace = int16_t(wordAt(data, size, 8));
        checkSettings(block, record);
    }
    if (full != nullptr) kvlDisposeMemStream(full, 1);
    KV_FUZZ_CHECK(DisposeJC2RawObject(object) == 0);
    return 0;
}
