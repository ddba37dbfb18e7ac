// The engine entry points' work, shared by the engines of the JD, JE and JF
// generations: making, releasing and disposing of an engine object, and one
// develop request with its checks, its clamps and the driver that sequences
// resolution, preparation and the pipeline run. Each engine's exports call
// these with its own stages.
#ifndef KV_IMG_CORE_DEVELOP_REQUEST_H
#define KV_IMG_CORE_DEVELOP_REQUEST_H

#include "core/developStages.h"
#include "core/engineRawObject.h"
#include "deImg.h"

namespace kv::img::core {

// The creation entry point: the object over the file and the file's
// information read into it. *out receives the object in every case but a
// failed allocation (null and 3) and, for stages that keep no object of a
// failed read, a failed read (null); the status is the information read's.
int32_t createRawObject(kvlStream *file, DEImgRawObject **out, DevelopStages &stages);
int32_t unFocusRawObject(DEImgRawObject *object);
int32_t replaceStreamOfRaw(DEImgRawObject *object, kvlStream *file);
int32_t disposeRawObject(DEImgRawObject *object);

// One develop request.
int32_t developRequest(DEImgRawObject *object, int32_t mode, EngineRegion region,
                       int32_t outputKind, EngineDevParams *params, kvlStream *output);

// The driver of one develop over a checked request: it makes the develop's
// context, which its phases write, and takes the margin-crop path for a
// region of an 8-bit develop at full scale in mode 2 that is not the whole
// image.
Status developDriver(CEngineRawObject &object, int32_t mode, const EngineRegion &region,
                     int32_t outputKind, EngineDevParams &params, kvlStream *output,
                     kvlStream *progress, int32_t progressEnd);

} // namespace kv::img::core

#endif
