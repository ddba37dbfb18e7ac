// The JC2 engine's raw object: the older engines' object behind a host's
// handle, holding the file's stream, its 5104-byte property block and the
// planes a scaled develop keeps. Creation opens and closes the stream once
// and reads the block; a file that lacks a required record (0x10AD among
// them) is refused with 0x0400002C and no object is made.
//
// ObjectHooks are what the object's life needs of the engine; the develop
// flow's hooks extend them.
#ifndef KV_IMG_JC2_RAW_OBJECT_H
#define KV_IMG_JC2_RAW_OBJECT_H

#include "JC2/jc2Plane.h"
#include "JC2/jc2Properties.h"
#include "older/developFlow.h"

namespace kv::img::jc2 {

using RawRecord = older::RawRecordOf<RawPropertyBlock>;

struct ObjectHooks {
    using Block = RawPropertyBlock;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;
    static Status readBlock(kvlStream *source, Block &block) {
        return ReadRawProperties(&block, source);
    }
};

// The entry points' work on the object. Each but creation refuses a null
// record or one whose size word is not the tag (96).
Status CreateJC2RawObject(kvlStream *source, RawRecord **out);
Status UnFocusJC2RawObject(RawRecord *record);
Status DisposeJC2RawObject(RawRecord *record);
Status ReplaceStreamOfJC2Raw(RawRecord *record, kvlStream *source);

} // namespace kv::img::jc2

#endif
