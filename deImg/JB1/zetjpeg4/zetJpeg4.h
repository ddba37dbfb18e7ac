// ZetJPEG4: the lossless-JPEG decoder of the JB1 engine and its maker-note
// tag lookup. Internal to the engine (linked in as a static library, never
// exported, never in include/).
//
// A decoder is opened on JPEG data in memory (ITU-T T.81), reads the headers
// up to the first scan, and decodes the lines of a lossless (SOF3) scan into
// the caller's buffer, any number of lines a call. Every function answers a
// ZetStatus; the engine passes it on as a bare number.
#ifndef KV_ZETJPEG4_ZETJPEG4_H
#define KV_ZETJPEG4_ZETJPEG4_H

#include <cstdint>

namespace kv::img::zetjpeg4 {

enum class ZetStatus : uint32_t {
    Ok = 0,
    Failure = 0xC0000000, // invalid Huffman code, no lines left, a release that failed
    NoMemory = 0xC0000008,
    InvalidDecoder = 0xC0000009, // not a live decoder, or a null pointer
    InvalidParameter = 0xC0000057,
    NotJpeg = 0xC0000109, // no SOI or EOI, no marker where one is due, P outside 2..16
    Unsupported = 0xC00000FE,
    TagNotFound = 0xC0000300,
    DataEnded = 0xC0000302, // the data ended inside a marker segment
    Malformed = 0x80001881, // lengths that do not add up, numbers out of range
};

// An open decoder; its record is the library's own.
struct ZetDecoder;

// The caller's line buffer. The decoder uses the stride, the buffer and its
// size; the other fields describe the buffer for the caller.
struct ZetImageDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // bytes from one line to the next, at least a line's bytes
    int32_t bitsPerPixel = 0;
    int32_t components = 0;
    int32_t precision = 0;
    void *samples = nullptr; // one byte a sample for P <= 8, else one host-order u16
    int32_t bufferSize = 0;  // bytes at samples
};

// jpgROpen flags: 2 skips the search for EOI and is kept in the decoder's
// flags; 4 only skips the search.
constexpr uint32_t kZetOpenNoEoiSearch = 2;
constexpr uint32_t kZetOpenNoEoiSearchOnly = 4;

// Opens a decoder on size bytes at data (which the caller keeps alive until
// the decoder is closed): SOI, EOI search, headers up to the first scan. On
// failure *out is null and nothing stays allocated.
[[nodiscard]] ZetStatus jpgROpen(const void *data, int32_t size, uint32_t flags, ZetDecoder **out);
[[nodiscard]] ZetStatus jpgRClose(ZetDecoder *decoder);

// Frame values: X and Y, the component count Nf, the precision P.
[[nodiscard]] ZetStatus jpgRGetSize(const ZetDecoder *decoder, int32_t *width, int32_t *height);
[[nodiscard]] ZetStatus jpgRGetComponents(const ZetDecoder *decoder, int32_t *count);
[[nodiscard]] ZetStatus jpgRGetPrecision(const ZetDecoder *decoder, int32_t *bits);

// Decodes up to lines lines of the lossless scan into image, continuing where
// the last call stopped. Scan data that ends early decodes from 0xFF bytes
// without an error; jpgRGetEndFlag tells afterwards.
[[nodiscard]] ZetStatus jpgRDecodeLossless(ZetDecoder *decoder, const ZetImageDesc *image,
                                           int32_t lines);

// jpgRDecodeLossless on up to `threads` threads where the call decodes a
// whole scan it can split (see zetLosslessParts.cpp), else on the calling
// thread: the same lines, status, state and end flag either way.
[[nodiscard]] ZetStatus jpgRDecodeLosslessOnThreads(ZetDecoder *decoder, const ZetImageDesc *image,
                                                    int32_t lines, int32_t threads);

// 2 when decoding has used bits beyond the end of the data (the lines from
// there on are made up), else 0.
[[nodiscard]] ZetStatus jpgRGetEndFlag(const ZetDecoder *decoder, uint32_t *flag);

// Tag lookup in a TIFF-style directory at the start of a maker note of
// makerNoteSize bytes, in big-endian order when bigEndian is non-zero.
// Value offsets count from the origin the maker note's offset baseOffset
// counts from: an offset o addresses maker-note byte o - baseOffset. A
// directory, entry or value that does not lie wholly inside the maker note,
// or an offset below baseOffset, gives Malformed.
//
// jpgRGetTagSize: the value's size in bytes (count x type size).
[[nodiscard]] ZetStatus jpgRGetTagSize(const void *makerNote, uint32_t makerNoteSize,
                                       int32_t bigEndian, uint32_t tag, uint32_t *size);
// jpgRGetTagValue: the value in host order into destination, which holds the
// size jpgRGetTagSize reports (a RATIONAL answer fills it: its one pair, the
// rest zeroed).
[[nodiscard]] ZetStatus jpgRGetTagValue(const void *makerNote, uint32_t makerNoteSize,
                                        int32_t bigEndian, uint32_t baseOffset, uint32_t tag,
                                        void *destination);

} // namespace kv::img::zetjpeg4

#endif
