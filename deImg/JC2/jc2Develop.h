// The JC2 engine's develop entry: the older engines' develop flow
// (older/developFlow.h) with JC2's hooks.
//
// - Progress 1 at the start of a develop, 2 once the region at the level is
//   known and 3 after the cancel check; the pipeline adds 4, 5 and its row
//   reports, and the flow's 100 at the end is the only 100 of a develop.
// - The cancel callback is consulted after the planes are prepared and
//   cropped, so a cancelled scaled develop has cached its planes already.
// - A scale above 2730 develops at level 4096, above 1024 at 2048, above
//   512 at 1024, else at 512.
// - A caller's record whose valid word is not 1 is rewritten: head words,
//   NEUTRAL and EXPOSURE 0, the four levels, the colour-space index and the
//   WB mode -10. Its white balance is cleared (but for its colour
//   temperature) unless valid, and kept as given only in WB modes -1, 6, 15
//   and 16.
// - The copy's -10s are the camera's: the WB mode at capture (and, for mode
//   9 at capture, the temperature at capture); the four levels at capture,
//   or 0 for a file of the second colour space; the colour-space index of
//   the file. A colour-space word of 0 in the property block is taken as 1
//   and written so.
// - The white balance is JC2's (click, colour temperature or preset); the
//   copy's white balance goes back into the caller's record.
// - Thumbnails switch the median and the aperture correction off; scaled
//   and quarter develops switch NEUTRAL off.
#ifndef KV_IMG_JC2_DEVELOP_H
#define KV_IMG_JC2_DEVELOP_H

#include "JC2/jc2RawObject.h"
#include "deImg.h"

namespace kv::img::jc2 {

// The develop: each check of the flow in order, then the image into the
// output stream (null only in size mode 7).
Status DevelopJC2(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJC2 *params, kvlStream *output, const EngineRegionOld &region,
                  DEImgCancelFn cancel, uintptr_t cancelArgument);

// The steps of the caller's record and of its copy, as the develop runs
// them.
void prepareCallerRecord(EngineDevParamsJC2 &params);
Status resolveCopy(RawPropertyBlock &block, EngineDevParamsJC2 &copy);
void applySizeMode(EngineDevParamsJC2 &copy, uint32_t sizeMode);

} // namespace kv::img::jc2

#endif
