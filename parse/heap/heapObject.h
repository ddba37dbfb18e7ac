// Heap objects: a heap container held in an SDK block.
#ifndef KV_PARSE_HEAP_OBJECT_H
#define KV_PARSE_HEAP_OBJECT_H

#include "parseStatus.h"

constexpr uint32_t kvlHeapHeaderSize = 26;

// Fills a heap object whose block is set from the block's 26-byte header:
// byte order, "HEAP" signature, type (checked against `type` when given),
// header length, version, heap start and length. PARSE_ST_NOT_THIS_FORMAT
// when the block is not a heap of that type.
kvParseStatus kvParseHeapFromBlock(kvlHeapObject *object, const char *type);

#endif
