// The development parameters (property id 71) of a TIFF-based file (Exif
// TIFF, TR2, JPEG carrying a TR2) in block 0xF1 of its optional-data
// trailer: planned first, written after every other planned change.
#ifndef KV_PARSE_DEVELOP_TRAILER_H
#define KV_PARSE_DEVELOP_TRAILER_H

#include "probe/probedFile.h"

namespace kv::parse {

// A trailer ready to be written.
struct kvParseTrailerPlan {
    void *trailer = nullptr; // the whole new trailer, an SDK block; null: nothing to write
    uint32_t size = 0;
    uint32_t position = 0; // the stream offset it is written at
};

// For the first record with id 71 of the list: builds the new trailer around
// its data (the file's other blocks kept, never shorter than the trailer it
// replaces) and places it over the file's trailer, or at the end of the file
// when there is none. A list without id 71 plans nothing. NOT_SUPPORTED for
// a trailer that other data follows.
Status kvParsePlanDevelopTrailer(ProbedFile &file, kvlPropertyRecord *const *list,
                                 kvParseTrailerPlan *plan);
// Writes a planned trailer (nothing for an empty plan).
Status kvParseWriteDevelopTrailer(Source &source, const kvParseTrailerPlan *plan);
void kvParseFreeTrailerPlan(kvParseTrailerPlan *plan);

} // namespace kv::parse

#endif
