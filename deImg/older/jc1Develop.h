// The JC1 engine's raw object and develop entry: the object behind the
// handle (the file's stream, its property block and the planes a scaled
// develop keeps), and the develop flow that turns a request into a plane at
// the right reduction level, a white balance, a run of the pipeline and,
// for the thumbnail and for scales between the levels, a final resampling.
//
// Size modes: 0 full size, 256 quarter, 512 the 160 x 120 thumbnail, 32 the
// region at the region's scale, 7 the white balance only. Levels are 4096
// (full), 2048, 1024 and 512; a scale between two levels is developed at
// the next level above and resized once at the end.
//
// Caching: a mode-32 develop keeps the decoded full plane in the object,
// and the level-512 plane when it develops at that level; every later
// develop of any mode reuses them until the object is unfocused.
#ifndef KV_IMG_OLDER_JC1_DEVELOP_H
#define KV_IMG_OLDER_JC1_DEVELOP_H

#include "deImg.h"
#include "older/trwProperties.h"

namespace kv::img::older {

// The size word every raw object carries: a tag value the entry points
// check, not the record's size in memory (it holds pointers).
constexpr uint32_t kRawRecordTag = 24;

struct RawRecord {
    uint32_t size = kRawRecordTag;
    kvlStream *source = nullptr;        // the host's stream on the file; not owned
    RawPropertyBlock *record = nullptr; // owned; null after unfocus until the next develop
    uint32_t reserved = 0;
    kvlStream *fullPlane = nullptr;   // the decoded full-size plane, or null
    kvlStream *eighthPlane = nullptr; // the level-512 plane, or null
};

// The develop's answers beside those of the stages and streams.
namespace develop_status {
constexpr int32_t BadSizeMode = 7;
constexpr int32_t Cancelled = 131;
} // namespace develop_status

// The entry points' work. Each refuses a null record or one whose size word
// is not kRawRecordTag as its table has it (see the .cpp).
[[nodiscard]] int32_t CreateJC1RawObject(kvlStream *source, RawRecord **out);
[[nodiscard]] int32_t UnFocusJC1RawObject(RawRecord *record);
[[nodiscard]] int32_t DisposeJC1RawObject(RawRecord *record);
[[nodiscard]] int32_t ReplaceStreamOfJC1Raw(RawRecord *record, kvlStream *source);
[[nodiscard]] int32_t DevelopJC1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                                 EngineDevParamsJC1 *params, kvlStream *output,
                                 const EngineRegionOld &region, DEImgCancelFn cancel,
                                 uintptr_t cancelArgument);

} // namespace kv::img::older

#endif
