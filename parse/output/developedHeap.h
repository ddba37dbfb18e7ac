// Heaps for developed output: a file's heap with its image records
// rewritten, and new heaps built from a source file, an image description,
// capture and exposure information and property records (the inverse of the
// heap-file parse branch), assembled by the heap merge.
#ifndef KV_PARSE_DEVELOPED_HEAP_H
#define KV_PARSE_DEVELOPED_HEAP_H

#include "io/source.h"

namespace kv::parse {

// The two forms of a developed heap. The first form leaves the firmware
// text empty and, with an image description, leaves the shot arrays
// (0x102A, 0x102D) as the source has them; the extended form writes both.
enum class DevelopedHeapForm : uint8_t { First, Extended };

// The body of the create exports. extra (or null) becomes record 0x183D.
// The source, when given, is probed for its heap; a file without one counts
// as no source. out is set only on success.
Status kvParseBuildDevelopedHeap(Source *source, const PixmapInfo *image,
                                 const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                                 kvlPropertyRecord *const *list, kvlHeapObject *out,
                                 DevelopedHeapForm form, const kvlHeapExtraInfo *extra);

} // namespace kv::parse

#endif
