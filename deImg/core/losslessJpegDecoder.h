// The lossless JPEG decoder of TR2 sensor data: one ITU-T T.81 process-14
// image (Huffman coding, prediction) whose every frame line carries two
// interleaved colour components, decoded from the file bytes in memory into
// the engine's 16-bit raw plane, with the black level of each sample's CFA
// position subtracted and the lines placed in plain order or into the
// vertical slices the file describes.
//
// The decoder is specialised for this data: exactly two components a pixel,
// prediction from the left neighbour (from the sample above at the start of
// a row, from 2^(P - Pt - 1) at the start of the image) whatever the scan's
// predictor selection says, Huffman table 0 for the first and table 1 for
// the second component, restart intervals ignored. The strip is hostile:
// every offset and length is checked against the bytes really present, the
// end of the data reads as a marker (zero bits follow), and an image it
// refuses leaves the plane untouched.
//
// On several threads, the lines of a scan long enough for parts to pay
// (graph/partsThatPay.h) are decoded in parts side by side
// (entropy/scanParts.h): the parts find where the scan's differences start
// by falling into step with the stream, and each then makes its stretch of
// the lines. The plane is the one the line decoder makes, bit for bit,
// damaged data included; a scan the parts cannot split is left to the line
// decoder.
#ifndef KV_IMG_CORE_LOSSLESS_JPEG_DECODER_H
#define KV_IMG_CORE_LOSSLESS_JPEG_DECODER_H

#include "graph/partsThatPay.h"
#include "graph/rowWatermark.h"
#include "support/byteView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kv::img::core {

using graph::RowWatermark;

// What splitting a scan into parts costs the decoder, measured once on an
// eight-core machine on the 20-megapixel strips of the benchmarks, a smooth
// and a noisy one, each decode into a plane fresh from the system: the
// parts took 1.3 to 1.5 times the line decoder's processor time on three to
// eight threads, falling into step and keeping their differences (their
// memory faulted in as they fill it) beside the one decode; and a part
// under 64 KiB of coded bytes spends too large a share on its thread and
// meeting.
constexpr graph::PartCosts kLosslessPartCosts{1.4, 64 * 1024};

// Decode's answers: the image decoded, refused, or not decoded for want of
// memory.
constexpr int32_t kLosslessDecoded = 0;
constexpr int32_t kLosslessRefused = 1;
constexpr int32_t kLosslessNoMemory = 2;

// How a sliced image moves once its last line is placed (a plain one never
// moves): its lines down by one from line 0 (line 0 then stands twice, the
// last line is dropped) when the CFA pattern code is 3 or whatever it is,
// its lines down by one from line 1 (line 1 twice), or not at all.
enum class SlicedMove : uint8_t { PatternThree, Always, FromSecondLine, None };

// What the raw loader hands the decoder.
struct LosslessDecodeRequest {
    const uint8_t *data = nullptr; // the whole file
    uint32_t imageOffset = 0;      // of the image's SOI marker in data
    uint32_t dataLength = 0;       // bytes at data
    uint16_t *plane = nullptr;     // the raw plane, line after line
    uint32_t *capacity = nullptr;  // in: bytes at plane; out: bytes the frame fills
    // The file's slices (count, width, width of the last one, in samples);
    // all 0 when it has none.
    uint32_t sliceCount = 0;
    uint32_t sliceWidth = 0;
    uint32_t lastSliceWidth = 0;
    // K0..K3: subtracted at even lines (K0 at even, K1 at odd columns) and at
    // odd lines (K2, K3), by each sample's place in the plane.
    int16_t black[4] = {};
    int32_t cfaPattern = 0; // the file's CFA pattern code (1 to 4); 0 for none
    SlicedMove slicedMove = SlicedMove::PatternThree;
    // The sensor size that shaped the plane, in samples: a frame must be
    // exactly planeWidth samples (2 x X) wide and planeHeight lines high.
    uint32_t planeWidth = 0;
    uint32_t planeHeight = 0;
    // When given, the lines of the plane that are final as the decode goes:
    // published from the first line on as the lines are placed (those of a
    // sliced image as the last slice reaches them), every line at the end.
    // A refused image publishes none.
    RowWatermark *finalLines = nullptr;
    // The threads the lines may be decoded on: on more than one, a scan
    // whose parts pay is decoded in parts side by side (the same plane as on
    // one).
    int32_t threads = 1;
    // A decode beside readers of its lines (finalLines given), when not 0:
    // a plain image's lines are decoded one after the other, so that the
    // readers start on the first, until at least `handOverAfter` lines are
    // final and more than `idleReaders` readers wait for lines (the decode
    // behind them; idleReaders being those that wait for every line
    // whatever); the rest of the scan is then decoded in parts on the
    // decoding thread and the cores of the readers that wait (at most
    // `threads`), where the parts pay on those cores; else the lines go on
    // one after the other, asked again at the next lines.
    uint32_t handOverAfter = 0;
    int32_t idleReaders = 0;
    // What splitting its scan costs this decoder (graph/partsThatPay.h).
    graph::PartCosts partCosts = kLosslessPartCosts;
};

class CLosslessJpegDecoder {
public:
    CLosslessJpegDecoder() = default;
    CLosslessJpegDecoder(const CLosslessJpegDecoder &) = delete;
    CLosslessJpegDecoder &operator=(const CLosslessJpegDecoder &) = delete;

    // Decodes the image of the request into its plane and sets the capacity
    // to the bytes filled: kLosslessDecoded. kLosslessRefused, with the plane
    // and the capacity untouched, for an image that does not start with SOI,
    // a frame, table or scan header that is damaged or of a kind this decoder
    // does not take (see the .cpp) and a frame that does not match the plane;
    // kLosslessNoMemory, the plane and capacity untouched as well, when
    // memory runs out. Damage inside the entropy-coded data is not
    // an error: invalid codes decode as a zero difference, and from a marker
    // or the end of the data on only zero bits follow.
    [[nodiscard]] int32_t Decode(const LosslessDecodeRequest &request);
    // Decode in two steps, the second of which cannot fail: Begin reads and
    // checks everything before the entropy-coded data and answers as Decode
    // would (the plane untouched either way); DecodeLines then decodes the
    // lines of the image Begin accepted, and does nothing when it refused.
    [[nodiscard]] int32_t Begin(const LosslessDecodeRequest &request);
    void DecodeLines(const LosslessDecodeRequest &request);
    // The lines Begin accepted decoded in parts on the request's threads:
    // true when they were (the plane as DecodeLines makes it); false when
    // the scan is not one that splits (too short for three parts, parts
    // that do not meet or that decode beyond their bound) or memory runs
    // short, nothing placed: DecodeLines then decodes the lines one after
    // the other. DecodeLines tries this first.
    [[nodiscard]] bool DecodeLinesInParts(const LosslessDecodeRequest &request);
    // The frame line from which the last DecodeLines handed the rest of the
    // scan to a decode in parts (LosslessDecodeRequest::handOverAfter); 0
    // when it did not.
    uint32_t HandedOverAt() const { return handedOverAt_; }

    // Bits of the lookahead that decodes most codes (and their extra bits)
    // with one table lookup.
    static constexpr int kLookaheadBits = 12;

    // One Huffman table as a DHT segment defined it.
    struct HuffmanTable {
        bool defined = false;
        uint8_t bits[17] = {}; // bits[l]: codes of length l (bits[0] unused)
        uint8_t huffval[256] = {};
        uint16_t count = 0; // symbols
    };

    // A lookahead entry: length 0 when no code of at most kLookaheadBits
    // starts the bits; else the bits to consume and either the difference
    // itself (extraBits 0) or the number of extra bits still to read.
    struct FastEntry {
        uint16_t difference;
        uint8_t length;
        uint8_t extraBits;
    };

    // The decoding tables built from one HuffmanTable: T.81 F.2.2.3 for codes
    // longer than the lookahead.
    struct DecodingTable {
        std::array<FastEntry, size_t{1} << kLookaheadBits> fast;
        int32_t maxcode[17]; // -1 for lengths without codes
        int32_t mincode[17];
        int32_t valptr[17];
        uint8_t huffval[256];
        uint16_t count;
    };

private:
    struct FrameComponent {
        uint8_t id;
        uint8_t hSampling;
        uint8_t vSampling;
    };

    class LinePlacer;

    void Reset();
    bool ReadHeaders(ByteCursor &cursor);
    bool ReadSof(ByteCursor &cursor);
    bool ReadDht(ByteCursor &cursor);
    bool ReadSos(ByteCursor &cursor);
    bool Acceptable(const LosslessDecodeRequest &request) const;
    // Where a decode takes up the scan: at the start of frame line `line`,
    // from bit `bit` of byte `byte` of the entropy-coded data, the first
    // samples of the line above being `above`.
    struct ScanPoint {
        uint32_t line = 0;
        uint16_t above[2] = {};
        uint64_t byte = 0;
        uint32_t bit = 0;
    };
    // The lines from the point on in parts on up to `threads` threads:
    // false when the scan is not one that splits.
    bool DecodeInParts(const LinePlacer &placer, const ScanPoint &from, int32_t threads,
                       const graph::PartCosts &costs) const;
    // The lines one after the other, as the data run (the rest handed over
    // to the parts where the request says): the line handed over at, or 0.
    uint32_t DecodeRows(ByteView entropy, const LosslessDecodeRequest &request,
                        const LinePlacer &placer, uint16_t *row) const;
    // The point at the scan's start.
    ScanPoint Start() const;

    std::array<HuffmanTable, 4> tables_;
    std::array<DecodingTable, 2> decoding_; // tables 0 and 1, as the scan uses them
    // Frame header.
    bool frameRead_ = false;
    uint32_t width_ = 0;  // X: pixels a line, two samples each
    uint32_t height_ = 0; // Y
    uint8_t precision_ = 0;
    uint16_t componentCount_ = 0;
    std::array<FrameComponent, 255> components_{};
    // Scan header.
    uint16_t scanCount_ = 0;     // Ns; 0 until a scan header was read
    uint8_t scanTables_[4] = {}; // table selector of each scan component
    uint8_t pointTransform_ = 0;
    uint16_t restartInterval_ = 0; // read, not used
    // Between Begin and DecodeLines: the entropy-coded data and a line.
    ByteView entropy_;
    std::unique_ptr<uint16_t[]> row_;
    uint32_t handedOverAt_ = 0;
};

} // namespace kv::img::core

#endif
