// The record writers both parse branches share: the records made from the
// maker's arrays, the Exif records, the MN 0x4003 record with the value
// derived from it, the AF point list and the text records.
#ifndef KV_PARSE_PROPERTY_WRITERS_H
#define KV_PARSE_PROPERTY_WRITERS_H

#include "io/source.h"
#include "props/propertyValues.h"

namespace kv::parse {

// What kvParseWriteMakerNoteRecords makes its records from, prepared by the
// branch (absent members write nothing).
struct kvParseMakerNoteSources {
    std::optional<kvParseU16Pair> idTwo;           // id 2
    ValueView mn5;                                 // id 3: 12 bytes
    std::optional<kvParseFocal> focal;             // id 4, already normalised
    ValueView focalBlock;                          // id 8: 26 bytes (kvParseFocalBlock)
    MakerArray mn4;                                // ids 6, 16, 23, 22, 17; condition of 21
    MakerArray mn93;                               // ids 145-147, 150, 151; id 22
    uint32_t modelId = 0;                          // id 22 (0 when the file has none)
    std::optional<kvParseOrientation> orientation; // id 7
    std::optional<uint16_t> id9;                   // id 9
    MakerArray mn1;                                // ids 18, 10, 19-21, 24-26, 43, 44
    ValueView mn0F;                                // id 13: its first 32 bytes
    ValueView mn0C;                                // id 14: u32
    std::optional<uint16_t> iso;                   // id 12
    std::optional<uint16_t> id15;                  // id 15
};

// Writes, each under its condition, ids 2, 3, 4, 8, 6, 16, 23, 22, 17, 7, 9,
// 15, 18, 10, 19, 20, 21, 24, 25, 26, 43, 44, 145, 146, 147, 150, 151, 13, 14
// and 12. Nothing (0) for a null stream or one without Write, or when id 2,
// MN5, the focal record, MN4 and the orientation are all absent. With
// StreamUse::OpenAndClose the stream is opened with KVL_OPEN_CREATE first and
// closed at the end. The first failing write ends the sequence; its status
// is returned.
enum class StreamUse : uint8_t { AlreadyOpen, OpenAndClose };
Status kvParseWriteMakerNoteRecords(kvlStream *stream, StreamUse use, const char *modelName,
                                    uint16_t specialModel, const kvParseMakerNoteSources &sources);

// Ids 45 to 57, 128 (when Exif 271 was found: {u32 n = its size, n bytes}),
// 136 to 139 from the value requests of IFD0 and the Exif IFD in the main
// request list of the Exif-family branch, taken by their indices
// (kvParseExifMainReq, exifRequests.h). Nothing for a null stream or one
// without Write. The first failure ends the sequence.
Status kvParseWriteExifRecords(kvlStream *stream, const kvlExifRequest *mainList);

// Record 69 (MN 0x4003 or heap record 0x5003, data behind the request's
// pointer), then, when it was written and MNA0[10] = k lies in 1..7 and the
// array holds element 3k, record 133 with its element 3k. Before that
// record, elements 3k - 2 and 3k - 1 replace MN1[14] and MN1[42] where those
// are 0x7FFF, for the records made from MN1 later. derivedWritten tells
// whether record 133 was written. The first failure is returned.
Status kvParseWriteMn4003Records(kvlStream *stream, const kvlHeapRequest *heapEntry,
                                 const kvlExifRequest *exifEntry, const MakerArray &mnA0,
                                 MakerArray &mn1, bool *derivedWritten);

// Ids 148 and 149 from MNA0 elements 12 and 13 (0 beyond its size), when
// MNA0 is present.
Status kvParseWriteMnA0Records(kvlStream *stream, const MakerArray &mnA0);

// Id 144: {MN3[3], MN3[2]} (the u32 element2 << 16 | element3), when the
// source is present.
Status kvParseWriteMn3Record(kvlStream *stream, const ValueView &mn3);

// Id 128 {u32 n, n bytes}: the text up to its NUL within capacity bytes and
// a NUL, n counting it.
Status kvParseWriteMakeRecord(kvlStream *stream, const char *text, uint32_t capacity);

// Id 11 {char code[8], u32 n, n text bytes}; a null code is all zero.
Status kvParseWriteCommentRecord(kvlStream *stream, const uint8_t *code, const void *text,
                                 uint32_t n);
// Id 11 from an Exif user comment (37510) longer than 8 bytes: its first 8
// bytes with the eighth set to 0 as the code, the rest as the text. Shorter
// comments write nothing.
Status kvParseWriteUserCommentRecord(kvlStream *stream, const ValueView &comment);

// The AF list of a file into *list: from the in-focus mask (heap record
// 0x0085, MN 0x0094) when the file has a model identifier with a built-in
// layout, else from the stored geometry (heap record 0x1038, MN 0x0012)
// when present. Null when neither applies; NO_MEMORY (and null) when the
// list cannot be allocated. The caller frees the list with kvlFree.
Status kvParseBuildAfList(const ValueView &mask, bool hasModelId, uint32_t modelId,
                          const ValueView &stored, kvlAfList **list);

// Id 153 with the list's head and points as payload (20 + 28 x count
// bytes); nothing for a null list or one without points.
Status kvParseWriteAfListRecord(kvlStream *stream, const kvlAfList *list);

// A record whose payload is length bytes of the file at position. A range
// that is empty or does not lie wholly inside the file (checked in 64 bits)
// writes nothing (0); a host stream's error while the file is measured or
// read is returned.
Status kvParseWriteFileRangeRecord(Source &file, kvlStream *out, uint16_t id, uint32_t position,
                                   uint32_t length);

// Opens out with KVL_OPEN_CREATE, lets write put its records and closes it:
// the first failure, a failed close included (the host may not have kept
// the records). Nothing (0) for a null stream or one without Write.
Status kvParseWriteOwnStream(kvlStream *out, Status (*write)(kvlStream *out, const void *context),
                             const void *context);

// The last step of both branches' record sequences: writes nothing, 0.
Status kvParseWriteExtraRecords(Source &file, kvlStream *propertyStream);

} // namespace kv::parse

#endif
