/*
 * Connects the JA1 engine to the object lifecycle shared by the older engines: create, unfocus,
 * dispose and stream replacement forward to templates that take ObjectHooks, whose block reader
 * calls back into ReadRawProperties. DevelopPlanes supplies a develop with its full plane, cached
 * or freshly decoded. White balance alone goes through the ordinary develop entry.
 */
#include "JA1/ja1RawObject.h"

#include "JA1/ja1Develop.h"
#include "records/engineStatus.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

namespace kv::img::ja1 {

Status ReadRawProperties(TRWDevelopInfo *info, kvlStream *source) {
    int32_t err = 0;
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return Status::passOn(err);
    // The result is held rather than returned at once, so the source is closed even when the
    // export fails.
    const int32_t result = kvGetTRWdevelopInfo(source, info);
    int32_t closeErr = 0;
    kvlStreamClose(source, &closeErr);
    return Status::passOn(result != 0 ? result : closeErr);
}

Status CreateJA1RawObject(kvlStream *source, RawRecord **out) {
    return older::CreateOlderRawObject<ObjectHooks>(source, out);
}

Status UnFocusJA1RawObject(RawRecord *record) {
    return older::UnFocusOlderRawObject<ObjectHooks>(record);
}

Status DisposeJA1RawObject(RawRecord *record) {
    return older::DisposeOlderRawObject<ObjectHooks>(record);
}

Status ReplaceStreamOfJA1Raw(RawRecord *record, kvlStream *source) {
    return older::ReplaceStreamOfOlderRaw<ObjectHooks>(record, source);
}

Status DevelopPlanes::full(bool keep, kvlStream **plane, const PlaneMeasurement **measured) {
    // A cached plane is used whatever `keep` says; `keep` decides only the fate of a new one.
    if (r_.fullPlane != nullptr) {
        *plane = r_.fullPlane;
        *measured = &r_.record->measured;
        return status::Ok;
    }
    kvlStream *decoded = nullptr;
    PlaneMeasurement values;
    // Decoding goes into locals, so an error leaves the object and both outputs unchanged.
    if (const Status err = DecodeRawPlane(&decoded, r_.source, r_.record->info, &values); !err.ok())
        return err;
    if (keep) {
        r_.fullPlane = decoded;
        r_.record->measured = values;
        *measured = &r_.record->measured;
    } else {
        scratch_.keep(decoded);
        // Copied to a member because the caller receives a pointer, which must outlive this call.
        decodedNow_ = values;
        *measured = &decodedNow_;
    }
    *plane = decoded;
    return status::Ok;
}

Status DevelopWhiteBalance(RawRecord *record, EngineDevParamsJA1 *params) {
    return DevelopJA1(record, older::size_mode::WbOnly, DEIMG_OUTPUT_RGB8, params, nullptr,
                      EngineRegionOld{});
}

} // namespace kv::img::ja1
