// The TRW sensor data decoder of the older engines.
//
// Behind the file's 26-byte header lie the two low bits of every sample
// (four samples a byte, the first in bits 0-1) and then, from offset A +
// offset B of the decoder table on, the samples' upper bits as Huffman-coded
// blocks of 64 differences, coded like baseline JPEG coefficients (a size
// category and its bits for coefficient 0, run/size symbols for 1 to 63,
// T.81 F.2.2) but in plain order, without quantisation, over one of three
// built-in table sets. Coefficient 0 is carried from block to block as a
// running sum; each sample is the previous sample of its parity plus its
// coefficient, both predictors starting at 512 and starting again after the
// group of four in which the row ends. The bit stream skips the byte after
// every 0xFF, whatever its value (not JPEG's byte stuffing).
//
// The decoded plane (width x height u16 samples) then has the black level
// of each Bayer site subtracted and its borders mirrored around the image
// area.
#ifndef KV_IMG_OLDER_TRW_SENSOR_DECODER_H
#define KV_IMG_OLDER_TRW_SENSOR_DECODER_H

#include "older/planeRules.h"
#include "older/trwCodedBytes.h"
#include "older/trwProperties.h"

#include <array>
#include <memory>

namespace kv::img::older {

// One built-in table set as stored: BITS and HUFFVAL of the first-difference
// table and of the run/size table.
struct TrwHuffmanTableSet {
    uint8_t firstCounts[16];
    uint8_t firstSymbols[12];
    uint8_t runCounts[16];
    uint8_t runSymbols[162];
    uint8_t zero[2];
};
static_assert(sizeof(TrwHuffmanTableSet) == 208, "208 bytes a set");
extern const TrwHuffmanTableSet kTrwTableSets[3];

// Record 0x1835: the table set (0, 1, any other value set 2), offsets A and
// B (the coded blocks start A + B bytes after the low-bits block), unused.
struct TrwDecoderTable {
    uint32_t tableSet = 0;
    uint32_t offsetA = 0;
    uint32_t offsetB = 0;
    uint32_t unused = 0;
};
TrwDecoderTable decoderTableOf(ConstPropertyBlockRef block);

// The set a decoder table selects.
inline const TrwHuffmanTableSet &tableSetOf(uint32_t index) {
    return kTrwTableSets[index < 2 ? index : 2];
}

// The four black levels the rule names (JC1's: record 0x10A9 bytes 58 to
// 65, by colour index); zeros when nothing is subtracted at decode.
std::array<uint16_t, 4> blackLevelsOf(ConstPropertyBlockRef block, const BlackRule &rule);

// Colour index of the sample at column x and row y: 0 and 3 the greens, 1
// red, 2 blue.
inline uint32_t bayerColour(uint32_t x, uint32_t y) {
    constexpr uint8_t kSites[4] = {1, 0, 3, 2};
    return kSites[(x & 1) + 2 * (y & 1)];
}

// Where the file's sensor data starts.
constexpr uint32_t kLowBitsOffset = 26;

// A new plane stream (width x height x 2 bytes) decoded from the source,
// black-corrected by the rules and mirrored. On failure *out is null and
// the plane gone.
// BadArgument for an unusable sensor record or a plane the stream's seek
// cannot address; CorruptData when the file cannot hold the low bits.
Status DecodeRawPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                      const PlaneRules &rules);

// The plane NewDecodedPlane decodes into, made after the same checks and
// with the same answers: width x height samples, those after the last whole
// block 0, the rest not yet written.
Status NewSensorPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                      bool checkMask);

// The first step of DecodeRawPlane: a new plane stream of the sensor's
// width x height samples filled by DecodeTrwSensorData, nothing corrected.
// The mask of the sensor record is checked only with checkMask. Answers
// and failure as DecodeRawPlane's.
Status NewDecodedPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                       bool checkMask = true);

namespace trw_blocks {
struct BlockTables;
}

// One decode of the sensor data into a plane, in the steps a decode beside
// the develop's bands takes apart: Open does everything before the coded
// blocks (both streams opened and checked, the low bits read, the tables
// built), answering as DecodeTrwSensorData does there; the blocks are then
// decoded by DecodeStream, reading a source a chunk at a time, or in parts
// from their bytes in memory (older/trwCodedBytes.h) for a plane in memory.
// Both streams are closed by Close or when the decode goes.
class TrwSensorDecode {
public:
    TrwSensorDecode();
    ~TrwSensorDecode();
    TrwSensorDecode(const TrwSensorDecode &) = delete;
    TrwSensorDecode &operator=(const TrwSensorDecode &) = delete;

    Status Open(kvlStream *source, ConstPropertyBlockRef block, kvlStream *plane);
    // After Open: where the blocks lie, their samples in the plane's memory
    // (null for a plane that is not in memory), and their tables.
    const TrwCodedBlocks &Coded() const { return coded_; }
    const trw_blocks::BlockTables &Tables() const { return *tables_; }
    kvlStream *Source() const { return source_; }
    // The blocks one after the other, read from the data's start from
    // `source` (null: the source Open opened) as the file stands there,
    // telling `done` (when given, for a plane in memory) after every `step`
    // blocks and after the last.
    Status DecodeStream(kvlStream *source = nullptr, TrwBlocksDone *done = nullptr,
                        uint64_t step = 0);
    // Closes the source alone, or both streams.
    void CloseSource();
    void Close();

private:
    kvlStream *source_ = nullptr;
    kvlStream *plane_ = nullptr;
    uint8_t *lowBits_ = nullptr;
    std::unique_ptr<trw_blocks::BlockTables> tables_;
    TrwCodedBlocks coded_;
};

// Fills the plane stream (opened with mode 3) from the source (mode 1). A
// plane in memory is filled on the develop's threads (KV_DEVELOP_THREADS)
// where the coded data is long enough to share, with the same samples and
// answers. The source is read up to the file's end, never at it: what a
// stream answers for a read there is no answer of the decode.
// MissingCallback for a stream without a callback this needs,
// PlaneOpenFailed, NoMemory, CorruptData for a code that leads to no symbol,
// a coefficient past position 63, a data start outside the first chunk,
// low bits the file does not hold or coded data that ends before the last
// block; a stream's error as it reported it. Both streams are closed on
// every exit.
Status DecodeTrwSensorData(kvlStream *source, ConstPropertyBlockRef block, kvlStream *plane);

// Replaces every sample s by s - black[i], or 0 when s is not above it,
// with i the sample's colour index (ByColour) or its site (x mod 2) + 2 x
// (y mod 2) (ByPosition); NotAtDecode leaves the plane as it is.
Status SubtractBlackLevel(ConstPropertyBlockRef block, kvlStream *plane,
                          const std::array<uint16_t, 4> &black, BlackSource source);

// SubtractBlackLevel's correction of row y of a plane in memory (width
// samples).
void SubtractRowBlack(uint16_t *row, uint32_t width, uint32_t y,
                      const std::array<uint16_t, 4> &black, BlackSource source);

} // namespace kv::img::older

#endif
