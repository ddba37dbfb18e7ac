// The JA1 engine's raw object: the older engines' object behind a host's
// handle, holding the file's stream, its engine record and the planes a
// scaled develop keeps. The engine record is the file's develop
// information (TRWDevelopInfo, read by the engine's own export) together
// with the black sums and block statistics measured on the object's cached
// full plane: they are kept with that plane and dropped with it (unfocus,
// dispose), so a develop that finds the plane cached uses the values
// measured on it, whatever other objects developed in between. Nothing of
// a develop is module-wide. A develop decodes a full plane only while the
// object holds none, and stores the values measured on it here as well: so
// the values are always those of the full plane the develop uses.
#ifndef KV_IMG_JA1_JA1_RAW_OBJECT_H
#define KV_IMG_JA1_JA1_RAW_OBJECT_H

#include "JA1/ja1Plane.h"
#include "JA1/ja1WhiteBalance.h"
#include "older/developFlow.h"
#include "records/engineStatus.h"

namespace kv::img::ja1 {

struct EngineRecord {
    TRWDevelopInfo info{};
    // What was measured on the object's cached full plane, or, while it
    // holds none, on the full plane the latest develop decoded.
    PlaneMeasurement measured;
};

using RawRecord = older::RawRecordOf<EngineRecord>;

// Opens the source for reading, fills the develop information by
// kvGetTRWdevelopInfo and closes the source; the export's error wins over
// the close's.
Status ReadRawProperties(TRWDevelopInfo *info, kvlStream *source);

struct ObjectHooks {
    using Block = EngineRecord;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;
    static older::Status readBlock(kvlStream *source, Block &block) {
        return ReadRawProperties(&block.info, source);
    }
};

// The entry points' work on the object. Each but creation refuses a null
// record or one whose size word is not the tag (96).
Status CreateJA1RawObject(kvlStream *source, RawRecord **out);
Status UnFocusJA1RawObject(RawRecord *record);
Status DisposeJA1RawObject(RawRecord *record);
Status ReplaceStreamOfJA1Raw(RawRecord *record, kvlStream *source);

// The full planes of one develop of an object.
class DevelopPlanes {
public:
    explicit DevelopPlanes(RawRecord &record) : r_(record) {}

    // The full plane and the values measured on it: the object's cached
    // plane with its values, or a plane decoded now, which the object keeps
    // with its values when `keep` is set and which is otherwise released
    // with this. The decoder's and the measurement's errors.
    Status full(bool keep, kvlStream **plane, const PlaneMeasurement **measured);

private:
    RawRecord &r_;
    older::DevelopScratch scratch_;
    PlaneMeasurement decodedNow_;
};

// The white balance of a develop that asks for nothing else (size mode 7):
// the caller's record prepared (a null record develops with a zero-filled
// one; a record whose valid flag is not 1 takes every value at capture;
// gains not marked valid are cleared but the temperature, and gains are
// computed again for every mode but -1 and 6), the engine record read
// again after an unfocus, the WB mode resolved in a copy and refused (96)
// before anything is decoded when it has no rule, the full plane taken
// from the object or decoded and released, and the gains and temperature
// written into the caller's EngineWbResult with valid 1. It is the develop
// entry's size mode 7 (ja1Develop.h).
Status DevelopWhiteBalance(RawRecord *record, EngineDevParamsJA1 *params);

} // namespace kv::img::ja1

#endif
