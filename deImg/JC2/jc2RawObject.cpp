/*
 * Binds the older engines' raw-object templates to JC2 through ObjectHooks, so creating,
 * unfocusing, disposing and swapping the stream run the shared code with JC2's property block and
 * its reader.
 */
#include "JC2/jc2RawObject.h"

namespace kv::img::jc2 {

Status CreateJC2RawObject(kvlStream *source, RawRecord **out) {
    return older::CreateOlderRawObject<ObjectHooks>(source, out);
}

Status UnFocusJC2RawObject(RawRecord *record) {
    return older::UnFocusOlderRawObject<ObjectHooks>(record);
}

Status DisposeJC2RawObject(RawRecord *record) {
    return older::DisposeOlderRawObject<ObjectHooks>(record);
}

Status ReplaceStreamOfJC2Raw(RawRecord *record, kvlStream *source) {
    return older::ReplaceStreamOfOlderRaw<ObjectHooks>(record, source);
}

} // namespace kv::img::jc2
