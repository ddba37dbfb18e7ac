// What both rewrites write the same way into the maker's two arrays of shot
// values: array 1 (heap record 0x102D, maker-note tag 1) and array 4 (heap
// record 0x102A, maker-note tag 4), and the focal length that follows the
// focal units of array 1.
#ifndef KV_PARSE_REPLACE_MAKER_ARRAYS_H
#define KV_PARSE_REPLACE_MAKER_ARRAYS_H

#include "output/makerNoteArrays.h"
#include "props/recordList.h"
#include "replace/replaceValue.h"

namespace kv::parse {

// What the array writes leave for the steps after the property list.
struct kvParseArrayWrites {
    bool focalWritten = false;      // id 4 changed the focal record
    bool focalUnitsWritten = false; // id 20 changed array 1 elements 23 to 25
    uint16_t formerFocalUnits = 0;  // array 1 element 25 before id 20
    bool floatKept = false;         // id 22's float, for the exposure bias
    float keptFloat = 0.0f;
};

// Ids 6, 10, 16 to 26 and 43, 44 into the arrays (elements the arrays do not
// hold and values the payload does not hold are skipped). False for every
// other id, which the caller writes itself.
bool kvParseWriteArrayRecord(const kvParseRecordView &p, MakerArray mn1, MakerArray mn4,
                             kvParseArrayWrites *state);

// Id 144: elements 2 and 3 of heap record 0x1028 or maker-note tag 3 from
// the payload's u32 (element 2 its high half), each when the value holds it.
void kvParseWriteSplitWord(const kvParseRecordView &p, kvParseFileSpan value);

// After the list, when id 4 or id 20 wrote: element 1 of the focal record
// (heap record 0x1029, maker-note tag 2) in the units of array 1 element 25:
// (value >> 5) x units after id 4, else round(value / former units) x units
// with halves rounded up when the former units were not 0.
void kvParseFocalFixUp(const kvParseArrayWrites &state, MakerArray mn1, kvParseFileSpan focal);

} // namespace kv::parse

#endif
