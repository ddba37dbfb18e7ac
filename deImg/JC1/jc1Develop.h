// The JC1 engine's raw object and develop entry: the older engines' develop
// flow (older/developFlow.h) with JC1's hooks. The object behind the handle
// holds the file's stream, its 4796-byte property block and the planes a
// scaled develop keeps.
//
// JC1's hooks: progress 3 at the start of a develop; the cancel callback
// consulted before the planes are prepared; a scale above 2730 develops at
// level 4096, above 1365 at 2048, above 512 at 1024, else at 512; WB modes
// -1 (click on the full plane) and 0 to 6 (presets of record 0x10A9), and
// 15 and 16 with gains handed in; only the white-balance result goes back
// into the caller's record.
#ifndef KV_IMG_JC1_DEVELOP_H
#define KV_IMG_JC1_DEVELOP_H

#include "JC1/jc1Properties.h"
#include "deImg.h"
#include "older/developFlow.h"

namespace kv::img::jc1 {

using older::RawRecordOf;
using older::Status;

using RawRecord = RawRecordOf<RawPropertyBlock>;

// The entry points' work. Each refuses a null record or one whose size word
// is not kRawRecordTag as its table has it (see the .cpp).
Status CreateJC1RawObject(kvlStream *source, RawRecord **out);
Status UnFocusJC1RawObject(RawRecord *record);
Status DisposeJC1RawObject(RawRecord *record);
Status ReplaceStreamOfJC1Raw(RawRecord *record, kvlStream *source);
Status DevelopJC1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJC1 *params, kvlStream *output, const EngineRegionOld &region,
                  DEImgCancelFn cancel, uintptr_t cancelArgument);

} // namespace kv::img::jc1

#endif
