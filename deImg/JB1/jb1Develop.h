// The JB1 engine's raw object and develop entry. The object behind a host's
// handle is the older engines' raw record holding the file's stream, its
// maker-note set and the planes a scaled develop keeps (the full plane, and
// the level-512 plane of a develop at that level).
//
// A develop: the checks of the request, the settings from the maker note
// and the host's record, the default curve points (output kind 100) or the
// white balance (size mode 7 stops there), then the image through the older
// engines' develop flow with JB1's hooks: the level of the scale (above
// 2048: 4096, above 1024: 2048, else 1024; exactly 512: 512), the plane at
// the level (cached, decoded or reduced), the region cut out, the line
// pass, and a bilinear resize for a scale between the levels; or, in size
// mode 512, the 168 x 112 thumbnail developed from the thumbnail stream. Progress: 1 at the start and 5 before the planes (their errors
// are not acted on), the line pass's row reports (an error ends the
// develop) and 100 at the end.
#ifndef KV_IMG_JB1_DEVELOP_H
#define KV_IMG_JB1_DEVELOP_H

#include "JB1/makerNoteSet.h"
#include "deImg.h"
#include "older/developFlow.h"
#include "records/engineStatus.h"

namespace kv::img::jb1 {

using Jb1RawRecord = older::RawRecordOf<JB1MakerNoteSet>;

// The entry points' work; each answers a bare status. Every one but Create
// refuses a null record (98 for Develop, 96 for the others) and one whose
// size word is not 24 (96).
[[nodiscard]] Status CreateJB1RawObject(kvlStream *source, Jb1RawRecord **out);
[[nodiscard]] Status UnFocusJB1RawObject(Jb1RawRecord *record);
[[nodiscard]] Status DisposeJB1RawObject(Jb1RawRecord *record);
[[nodiscard]] Status ReplaceStreamOfJB1Raw(Jb1RawRecord *record, kvlStream *source);
[[nodiscard]] Status DevelopJB1(Jb1RawRecord *record, kvlStream *thumbnail, uint32_t sizeMode,
                                uint32_t outputKind, EngineDevParamsJB1 *params, kvlStream *output,
                                const EngineRegionOld &region);

} // namespace kv::img::jb1

#endif
