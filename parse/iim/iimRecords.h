// IIM datasets inside a file: the dataset walk, rewriting datasets in
// place, the default IIM block, and the APP13 segment and TIFF tag value
// built from IIM. Positions come from the file and are bounded by the IIM
// block and the stream in 64 bits.
#ifndef KV_PARSE_IIM_RECORDS_H
#define KV_PARSE_IIM_RECORDS_H

#include "probe/probedFile.h"

namespace kv::parse {

constexpr uint8_t kvlIimTagMarker = 0x1C;
constexpr uint32_t kvlIimHeaderSize = 5;     // 0x1C, record, dataset, u16 length
constexpr uint32_t kvlIimMaxLengthBytes = 4; // of an extended dataset's length
constexpr uint32_t kvlDefaultIimSize = 4255; // 31 datasets and their headers

// The header of one dataset.
struct kvParseIimHeader {
    uint8_t record = 0;
    uint8_t dataset = 0;
    bool extended = false;     // the length is held in 1 to 4 further bytes
    uint32_t headerLength = 0; // 5, or 5 + those bytes
    uint32_t dataLength = 0;
};

// Reads the header of the dataset at position of an IIM block that ends at
// end. Code::NOT_FOUND when fewer than 5 bytes remain or the first byte
// is not 0x1C (the datasets end there); Code::CORRUPT for an extended
// length of 0 or more than 4 bytes, or a dataset that runs past end. A
// failed read gives its status; a host's error is kept in the stream.
Status kvParseReadIimHeader(Source &source, uint64_t position, uint64_t end,
                            kvParseIimHeader *header);

// Walks the datasets of the block [start, end) until one has the record
// and dataset numbers: Code::OK with the stream at its header,
// Code::NOT_FOUND when the datasets end first, or the status of
// kvParseReadIimHeader.
Status kvParseFindIimDataset(uint8_t record, uint8_t dataset, Source &source, uint32_t end,
                             uint32_t start);

// Rewrites the data of one dataset of the block in place: data cut or
// padded with zeros to the dataset's own length, which never changes. A
// dataset the block does not hold, or an extended one, is left alone.
Status kvParseReplaceIimDataset(Source &source, uint32_t start, uint32_t end, uint8_t record,
                                uint8_t dataset, const uint8_t *data, uint32_t length);
// The same for each dataset of a null-terminated array, in order.
Status kvParseReplaceIimDatasets(Source &source, uint32_t start, uint32_t end,
                                 kvlIimDataset *const *datasets);
// The four version datasets: 1:0 := 00 02, 1:20 := 00 03, 1:22 := 00 02,
// 2:0 := 00 01.
Status kvParseRewriteIimVersions(Source &source, uint32_t start, uint32_t end);

// Splits an Exif date text "YYYY:MM:DD hh:mm:ss" at ':' and ' ' into its six
// parts, each NUL-terminated and cut to 4 (year) or 2 characters; missing
// parts are empty.
void kvParseSplitDateTime(const char *text, char year[5], char month[3], char day[3], char hour[3],
                          char minute[3], char second[3]);

// Builds the default IIM block (kvlDefaultIimSize bytes, from kvlAllocUninit,
// freed by the caller): 31 datasets with the date and time created and the
// owner name taken from the file when one is given (IFD0 Make, Exif
// DateTimeOriginal, maker-note tag 9 of the maker's files), else from the
// capture record (capture time as local time, owner name), else zero. The
// stream's position is restored. The block's length, or -1 when memory
// runs out (also while the file is read: the owner name is then not known)
// or a host callback failed (its error stays in the file's source).
int32_t kvParseBuildDefaultIim(ProbedFile *file, const kvlCaptureInfo *capture, void **block);

// Where the IIM of the two builders comes from.
enum class IimSource : uint8_t {
    Default, // the default block of the stream or the capture record
    Records, // the first record 263 (PROP_IIM) of the list
};

// An APP13 segment of n + 31 bytes around n IIM bytes: FF ED, length n + 29,
// "Photoshop 3.0", 8BIM resource 0x0404 with an empty name and size n, the
// IIM, one pad byte. out gets size and segment; INTERNAL_ERROR without the
// record, BAD_REQUEST when the segment's size n + 31 does not fit out's u16
// size (n above 65504). the default block is
// taken from the file when one is given, else from the capture record.
Status kvParseBuildIimApp13(ProbedFile *file, const kvlCaptureInfo *capture,
                            kvlPropertyRecord *const *list, kvlAppMarkerData *out,
                            IimSource origin);
// The IIM bytes themselves as the value of TIFF tag 33723.
Status kvParseBuildIimTiffTag(ProbedFile *file, const kvlCaptureInfo *capture,
                              kvlPropertyRecord *const *list, kvlTiffTagData *out,
                              IimSource origin);

// What a status of the IIM and ICC code stands for: the host's failure when
// one happened, data that runs past the block or the stream as CORRUPT,
// lack of memory as NO_MEMORY.
Status kvParseIimStatus(const Source &source, Status status);

} // namespace kv::parse

#endif
