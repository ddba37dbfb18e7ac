#include "JA1/ja1RawObject.h"

#include "JA1/ja1Status.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

namespace kv::img::ja1 {

int32_t ReadRawProperties(TRWDevelopInfo *info, kvlStream *source) {
    int32_t err = 0;
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return err;
    const int32_t result = kvGetTRWdevelopInfo(source, info);
    int32_t closeErr = 0;
    kvlStreamClose(source, &closeErr);
    return result != 0 ? result : closeErr;
}

int32_t CreateJA1RawObject(kvlStream *source, RawRecord **out) {
    return older::CreateOlderRawObject<ObjectHooks>(source, out);
}

int32_t UnFocusJA1RawObject(RawRecord *record) {
    return older::UnFocusOlderRawObject<ObjectHooks>(record);
}

int32_t DisposeJA1RawObject(RawRecord *record) {
    return older::DisposeOlderRawObject<ObjectHooks>(record);
}

int32_t ReplaceStreamOfJA1Raw(RawRecord *record, kvlStream *source) {
    return older::ReplaceStreamOfOlderRaw<ObjectHooks>(record, source);
}

int32_t DevelopPlanes::full(bool keep, kvlStream **plane, const PlaneMeasurement **measured) {
    if (r_.fullPlane != nullptr) {
        *plane = r_.fullPlane;
        *measured = &r_.record->measured;
        return status::Ok;
    }
    kvlStream *decoded = nullptr;
    PlaneMeasurement values;
    if (const int32_t err = DecodeRawPlane(&decoded, r_.source, r_.record->info, &values); err != 0)
        return err;
    if (keep) {
        r_.fullPlane = decoded;
        r_.record->measured = values;
        *measured = &r_.record->measured;
    } else {
        scratch_.keep(decoded);
        decodedNow_ = values;
        *measured = &decodedNow_;
    }
    *plane = decoded;
    return status::Ok;
}

int32_t DevelopWhiteBalance(RawRecord *record, EngineDevParamsJA1 *params) {
    if (record == nullptr) return older::status::MissingCallback;
    if (record->size != ObjectHooks::kRecordTag) return status::BadArgument;
    if (record->source == nullptr) return older::status::MissingCallback;

    EngineDevParamsJA1 zeroFilled;
    std::memset(&zeroFilled, 0, sizeof zeroFilled);
    EngineDevParamsJA1 &p = params != nullptr ? *params : zeroFilled;
    if (p.valid != 1) {
        p.head0 = 0;
        p.valid = 0;
        p.wbMode = kModeAtCapture;
        p.neutral = 0;
        p.levelA = p.matrixLevel = p.levelB = kModeAtCapture;
    }
    if (p.wb.valid != 1) {
        const uint32_t temperature = p.wb.colorTemperature;
        std::memset(&p.wb, 0, sizeof p.wb);
        p.wb.colorTemperature = temperature;
    }
    if (p.wbMode != kModeClick && p.wbMode != kModeRecord) p.wb.valid = 0;

    if (record->record == nullptr)
        if (const older::Status err =
                older::readBlock<ObjectHooks>(record->source, &record->record);
            !err.ok())
            return err;
    const TRWDevelopInfo &info = record->record->info;
    const int32_t mode = WbModeOf(p.wbMode, info);
    if (const int32_t err = CheckWbMode(mode, p.wb); err != 0) return err;
    PlaneGeometry full;
    if (const int32_t err = MakePlaneGeometry(info, older::kFullLevel, &full); err != 0) return err;
    WbModel model;
    if (const int32_t err = ParseWbParamRecord(info, &model); err != 0) return err;

    DevelopPlanes planes(*record);
    kvlStream *plane = nullptr;
    const PlaneMeasurement *measured = nullptr;
    if (const int32_t err = planes.full(false, &plane, &measured); err != 0) return err;
    if (const int32_t err =
            SetWhiteBalance(plane, full, model, *measured, mode, p.clickX, p.clickY, &p.wb);
        err != 0)
        return err;
    p.wb.valid = 1;
    return status::Ok;
}

} // namespace kv::img::ja1
