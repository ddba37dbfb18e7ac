/*
 * Turns the coded sensor data of a TRW file into a plane of 16-bit samples, 64 samples to a block.
 * The file holds a plane of low bits first and the entropy-coded blocks after it; opening a decode
 * loads the low bits, builds the lookup tables and records where the coded bytes lie. The blocks
 * are then decoded in parts when the plane is in memory and the parts decoder accepts, or else one
 * after another through a bit reader. The outer functions allocate the plane, run the decode,
 * subtract the black levels and finish the borders, in that order, each step working on what the
 * one before left in the plane.
 */
#include "older/trwSensorDecoder.h"

#include "graph/rowBands.h"
#include "older/planeGeometry.h"
#include "older/trwBlockCoding.h"
#include "older/trwPartsDecoder.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kv::img::older {

// In each pair the first array gives the number of codes of length 1 to 16 and the second the
// symbols in code order. The counts must add up to the number of symbols, since buildTable walks
// the symbols by them: set 0 starts with 1+4+2+3+1+1 = 12 codes for 12 symbols, and its second
// pair has 23+139 = 162.
const TrwHuffmanTableSet kTrwTableSets[3] = {
    // Set 0.
    {{0, 1, 4, 2, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11},
     {0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139},
     {0x03, 0x04, 0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22,
      0x00, 0x21, 0x16, 0x0A, 0xF0, 0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41,
      0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29, 0x79, 0x26, 0x1A, 0x39, 0x56, 0x57, 0x28,
      0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xF9, 0x71, 0x78, 0x75, 0x96,
      0x97, 0x49, 0xB7, 0x53, 0xD7, 0x74, 0xB6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91, 0xFA,
      0xB8, 0x68, 0xB5, 0xB9, 0xD6, 0xF7, 0xD8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xF8, 0x81, 0xD5,
      0xF6, 0xB4, 0x88, 0xB1, 0x2A, 0x44, 0x72, 0xD9, 0x87, 0x66, 0xD4, 0xF5, 0x3A, 0xA7, 0x73,
      0xA9, 0xA8, 0x86, 0x62, 0xC7, 0x65, 0xC8, 0xC9, 0xA1, 0xF4, 0xD1, 0xE9, 0x5A, 0x92, 0x85,
      0xA6, 0xE7, 0x93, 0xE8, 0xC1, 0xC6, 0x7A, 0x64, 0xE1, 0x4A, 0x6A, 0xE6, 0xB3, 0xF1, 0xD3,
      0xA5, 0x8A, 0xB2, 0x9A, 0xBA, 0x84, 0xA4, 0x63, 0xE5, 0xC5, 0xF3, 0xD2, 0xC4, 0x82, 0xAA,
      0xDA, 0xE4, 0xF2, 0xCA, 0x83, 0xA3, 0xA2, 0xC3, 0xEA, 0xC2, 0xE2, 0xE3},
     {0, 0}},
    // Set 1.
    {{0, 2, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
     {3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11},
     {0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140},
     {0x02, 0x03, 0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x08, 0x14, 0x22, 0x09, 0x21,
      0x00, 0x23, 0x15, 0x31, 0x32, 0x0A, 0x16, 0xF0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17, 0x25,
      0x18, 0x51, 0x34, 0x43, 0x52, 0x29, 0x35, 0x61, 0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38,
      0x1A, 0x37, 0x81, 0x27, 0x91, 0x79, 0x55, 0x45, 0x28, 0x72, 0x59, 0xA1, 0xB1, 0x44, 0x69,
      0x54, 0x58, 0xD1, 0xFA, 0x57, 0xE1, 0xF1, 0xB9, 0x49, 0x47, 0x63, 0x6A, 0xF9, 0x56, 0x46,
      0xA8, 0x2A, 0x4A, 0x78, 0x99, 0x3A, 0x75, 0x74, 0x86, 0x65, 0xC1, 0x76, 0xB6, 0x96, 0xD6,
      0x89, 0x85, 0xC9, 0xF5, 0x95, 0xB4, 0xC7, 0xF7, 0x8A, 0x97, 0xB8, 0x73, 0xB7, 0xD8, 0xD9,
      0x87, 0xA7, 0x7A, 0x48, 0x82, 0x84, 0xEA, 0xF4, 0xA6, 0xC5, 0x5A, 0x94, 0xA4, 0xC6, 0x92,
      0xC3, 0x68, 0xB5, 0xC8, 0xE4, 0xE5, 0xE6, 0xE9, 0xA2, 0xA3, 0xE3, 0xC2, 0x66, 0x67, 0x93,
      0xAA, 0xD4, 0xD5, 0xE7, 0xF8, 0x88, 0x9A, 0xD7, 0x77, 0xC4, 0x64, 0xE2, 0x98, 0xA5, 0xCA,
      0xDA, 0xE8, 0xF3, 0xF6, 0xA9, 0xB2, 0xB3, 0xF2, 0xD2, 0x83, 0xBA, 0xD3},
     {0, 0}},
    // Set 2.
    {{0, 0, 6, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11},
     {0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117},
     {0x04, 0x05, 0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0A,
      0x16, 0x17, 0xF0, 0x00, 0x22, 0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38,
      0x37, 0x34, 0x35, 0x36, 0x39, 0x79, 0x57, 0x58, 0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29,
      0x77, 0x26, 0x42, 0x76, 0x99, 0x1A, 0x55, 0x98, 0x97, 0xF9, 0x48, 0x54, 0x96, 0x89, 0x47,
      0xB7, 0x49, 0xFA, 0x75, 0x68, 0xB6, 0x67, 0x69, 0xB9, 0xB8, 0xD8, 0x52, 0xD7, 0x88, 0xB5,
      0x74, 0x51, 0x46, 0xD9, 0xF8, 0x3A, 0xD6, 0x87, 0x45, 0x7A, 0x95, 0xD5, 0xF6, 0x86, 0xB4,
      0xA9, 0x94, 0x53, 0x2A, 0xA8, 0x43, 0xF5, 0xF7, 0xD4, 0x66, 0xA7, 0x5A, 0x44, 0x8A, 0xC9,
      0xE8, 0xC8, 0xE7, 0x9A, 0x6A, 0x73, 0x4A, 0x61, 0xC7, 0xF4, 0xC6, 0x65, 0xE9, 0x72, 0xE6,
      0x71, 0x91, 0x93, 0xA6, 0xDA, 0x92, 0x85, 0x62, 0xF3, 0xC5, 0xB2, 0xA4, 0x84, 0xBA, 0x64,
      0xA5, 0xB3, 0xD2, 0x81, 0xE5, 0xD3, 0xAA, 0xC4, 0xCA, 0xF2, 0xB1, 0xE4, 0xD1, 0x83, 0x63,
      0xEA, 0xC3, 0xE2, 0x82, 0xF1, 0xA3, 0xC2, 0xA1, 0xC1, 0xE3, 0xA2, 0xE1},
     {0, 0}},
};

namespace trw_blocks {
namespace {

// Assigns canonical codes: consecutive numbers within a length, then one doubling per extra bit.
// With set 0's first counts, length 2 gets code 0 (symbol 4) and length 3 gets codes 2 to 5
// (symbols 3, 5, 6, 2). There minCode is 2, maxCode 5 and valuePointer 1, so code 4 leads to
// symbols[1 + 4 - 2], which is 6.
void buildTable(const uint8_t *counts, const uint8_t *symbols, uint32_t symbolCount,
                uint32_t (*sizeOf)(uint8_t), DecodingTable *t) {
    // Filled entries consume at least one bit, so an entry left zero marks a prefix whose code is
    // longer than kLookahead or not assigned.
    std::memset(t->fast, 0, sizeof t->fast);
    std::memcpy(t->symbols, symbols, symbolCount);
    int32_t code = 0;
    uint32_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        const uint32_t n = counts[length - 1];
        t->valuePointer[length] = static_cast<int32_t>(k);
        t->minCode[length] = code;
        // A code read from the stream is not negative, so -1 keeps a length without codes from
        // matching.
        t->maxCode[length] = n == 0 ? -1 : code + static_cast<int32_t>(n) - 1;
        for (uint32_t i = 0; i < n; ++i, ++k, ++code) {
            // Longer codes have no fast entry, but k and code must still advance past them, or the
            // pointers and codes of the following lengths would be wrong.
            if (length > kLookahead) continue;
            const uint8_t symbol = symbols[k];
            const uint32_t size = sizeOf(symbol);
            const int rest = kLookahead - length;
            // Each index that begins with this code gets an entry, whatever bits follow it. A
            // 3-bit code 2 takes 2^(kLookahead-3) neighbouring indices, the first being 2 <<
            // (kLookahead-3).
            for (uint32_t fill = 0; fill < (uint32_t{1} << rest); ++fill) {
                FastEntry &e = t->fast[(static_cast<uint32_t>(code) << rest) | fill];
                e.symbol = symbol;
                // When the extra bits after the code also fit the lookahead, the value is worked
                // out here and one lookup takes both code and value.
                if (static_cast<int>(size) <= rest) {
                    e.consumed = static_cast<uint8_t>(length + static_cast<int>(size));
                    e.value = static_cast<int16_t>(extend(fill >> (rest - size), size));
                } else {
                    // Otherwise the entry covers the code alone: kPending says that the extra bits
                    // are still to be read, and value holds their number instead of the finished
                    // value.
                    e.consumed = static_cast<uint8_t>(length | kPending);
                    e.value = static_cast<int16_t>(size);
                }
            }
        }
        // The next length starts at twice the code after the last one used, so that no shorter
        // code is a prefix of a longer one.
        code <<= 1;
    }
}

} // namespace

// The two tables differ in how many extra bits follow a symbol, hence the separate size functions.
// The symbol counts come from sizeof, which relies on the set's members being arrays and not
// pointers.
void buildBlockTables(const TrwHuffmanTableSet &set, BlockTables *tables) {
    buildTable(set.firstCounts, set.firstSymbols, sizeof set.firstSymbols, categorySize,
               &tables->first);
    buildTable(set.runCounts, set.runSymbols, sizeof set.runSymbols, runSizeSize, &tables->runs);
}

} // namespace trw_blocks

namespace {

using namespace trw_blocks;

// The type bits of this tag are 0x1800, the u32 words of the heap format, which fits the four u32
// fields decoderTableOf reads.
constexpr uint16_t kDecoderTag = 0x1835;
// Must stay a multiple of 64: DecodeStream adds 64 samples per block and writes the buffer out
// only when the count equals this exactly, after 100 blocks.
constexpr uint32_t kOutputSamples = 6400;
// Stream seeks take a signed 32-bit position, so a plane may not reach beyond it.
constexpr uint64_t kLargestPlaneBytes = 0x7FFFFFFFu;

// The coded stream, most significant bit first, read from the source in
// chunks; the byte after every taken 0xFF is skipped. Once the source has
// nothing more, zero bits are appended and counted, so that a decode that
// reaches into them is known to have run past the data.
class TrwBitReader {
public:
    // Both pointers are borrowed and must outlive the reader; the chunk must have room for
    // kChunkSize bytes.
    TrwBitReader(kvlStream *source, uint8_t *chunk) : source_(source), chunk_(chunk) {}

    // Reads the first chunk from the file position and starts at `start`
    // bytes into it, which must lie inside what was read. No read is asked
    // at or past the file's end (`fileSize`): the data ends there, whatever
    // a stream would answer for a read beyond it.
    Status begin(uint64_t position, uint64_t start, uint64_t fileSize) {
        if (position > 0x7FFFFFFFu) return status::CorruptData;
        left_ = fileSize > position ? fileSize - position : 0;
        kvlStreamSeek(source_, KVL_SEEK_SET, static_cast<int32_t>(position), &error_);
        if (error_ != 0) return Status::passOn(error_);
        readChunk();
        if (error_ != 0) return Status::passOn(error_);
        // The start must fall in the first chunk, so an offset from the file that is too large
        // ends here; so does a file with nothing left to read, where length_ is 0.
        if (start >= length_) return status::CorruptData;
        at_ = static_cast<uint32_t>(start);
        // This first fill can already cross into the next chunk, which is why the error is
        // returned again after it.
        first_ = refill(first_);
        return Status::passOn(error_);
    }
    // The first bits, once begun.
    BitWindow firstWindow() const { return first_; }

    int32_t error() const { return error_; }
    // Bits of the window taken beyond the end of the data.
    bool overrun(const BitWindow &w) const { return w.held < padding_; }

    // The window topped up to at least kRefillBelow bits.
    BitWindow refillIfLow(BitWindow w) {
        if (w.held >= kRefillBelow) return w;
        // Most refills find whole bytes without 0xFF in the chunk: they are
        // appended at once. (A byte still to be skipped lies past the
        // chunk's end, which this needs eight bytes before.)
        if (length_ - at_ >= 8) {
            // The number of whole bytes that fit under the held bits: with 20 held, n is 5 and the
            // window grows to 60. Fewer than 56 bits must be held here, or n would be 0 and the
            // next shift 64 wide, so kRefillBelow may not exceed 56.
            const int n = (63 - w.held) >> 3;
            const uint64_t bytes = loadBigEndian(chunk_ + at_) >> (64 - 8 * n);
            const uint64_t inverted = ~bytes; // a 0xFF byte becomes 0x00
            constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
            // The expression is nonzero exactly when some byte of inverted is zero, that is, when
            // a 0xFF was among the n bytes. The unused high bytes of bytes are 0 and invert to
            // 0xFF, so they do not trigger it. With a 0xFF present nothing has been consumed yet,
            // and refill starts over from at_.
            if (((inverted - kOnes) & ~inverted & kHighs) == 0) {
                w.bits |= bytes << (64 - 8 * n - w.held);
                w.held += 8 * n;
                at_ += static_cast<uint32_t>(n);
                return w;
            }
        }
        return refill(w);
    }

private:
    // Byte by byte, skipping after 0xFF and reading the next chunk at the
    // end of one.
    [[gnu::noinline]] BitWindow refill(BitWindow w) {
        while (w.held <= 56) {
            // Once the data has ended, readChunk leaves at_ and length_ both 0, so each later pass
            // comes here again and pads. A read error also ends in padding, so callers must ask
            // error() to tell the two apart.
            if (at_ == length_ && !readChunk()) {
                w.held += 8; // a zero byte past the end
                padding_ += 8;
                continue;
            }
            const uint8_t b = chunk_[at_++];
            // Set when a 0xFF was the last byte of the previous chunk. The byte is dropped without
            // looking at its value, so FF 00 12 yields FF 12 whether or not the chunk boundary
            // falls between them.
            if (skipNext_) {
                skipNext_ = false;
                continue;
            }
            // Held bits fill the window from the top, so the new byte goes directly beneath them;
            // with 8 held it is shifted by 48.
            w.bits |= uint64_t{b} << (56 - w.held);
            w.held += 8;
            // The byte after 0xFF is skipped at once where the chunk holds
            // it, else on reaching it in the next chunk.
            if (b == 0xFF) {
                if (at_ < length_)
                    ++at_;
                else
                    skipNext_ = true;
            }
        }
        return w;
    }

    // The next chunk into the buffer; false at the end of the data or on an
    // error (kept), after which only padding follows.
    bool readChunk() {
        // Drops the old contents, so it may be called only when every byte of the chunk has been
        // taken.
        at_ = length_ = 0;
        if (ended_) return false;
        // A read may deliver less than was asked, so reading goes on until the chunk is full or
        // the file's bytes are used up.
        while (length_ < kChunkSize && left_ != 0) {
            const auto asked =
                static_cast<uint32_t>(std::min<uint64_t>(kChunkSize - length_, left_));
            uint32_t n = asked;
            source_->Read(source_->context, chunk_ + length_, &n, &error_);
            // No progress, or a count larger than the request, ends the data just as an error
            // does. Bytes gathered earlier in this call are still handed out, and ended_ prevents
            // further reads.
            if (error_ != 0 || n == 0 || n > asked) {
                ended_ = true;
                break;
            }
            length_ += n;
            left_ -= n;
        }
        if (left_ == 0) ended_ = true;
        return length_ != 0;
    }

    kvlStream *source_;
    uint8_t *chunk_;
    uint32_t at_ = 0;
    uint32_t length_ = 0;
    int padding_ = 0; // zero bits appended past the end, at the bottom of the held bits
    bool skipNext_ = false;
    bool ended_ = false;
    int32_t error_ = 0;
    uint64_t left_ = 0; // bytes from the next read to the file's end
    BitWindow first_ = {0, 0};
};

// Seekable positions of a plane of width x height samples.
bool planeAddressable(uint32_t width, uint32_t height) {
    return uint64_t{width} * height * 2 <= kLargestPlaneBytes;
}

} // namespace

// A field that lies outside the slot reads as 0, so a block without the record gives a table of
// zeros rather than an error.
TrwDecoderTable decoderTableOf(ConstPropertyBlockRef block) {
    const ByteView slot = propertySlot(block, kDecoderTag);
    return {slot.u32(0).value_or(0), slot.u32(4).value_or(0), slot.u32(8).value_or(0),
            slot.u32(12).value_or(0)};
}

// The four levels are consecutive u16 values: with rule.at of 10 they come from offsets 10, 12, 14
// and 16. A level outside the slot becomes 0 and subtracts nothing.
std::array<uint16_t, 4> blackLevelsOf(ConstPropertyBlockRef block, const BlackRule &rule) {
    std::array<uint16_t, 4> black{};
    if (rule.source == BlackSource::NotAtDecode) return black;
    const ByteView slot = propertySlot(block, rule.tag);
    for (uint32_t c = 0; c < 4; ++c) black[c] = slot.u16(rule.at + 2 * c).value_or(0);
    return black;
}

TrwSensorDecode::TrwSensorDecode() = default;

// Open returns early without undoing its steps, so a failed decode also relies on this to close
// its streams and release the low bits.
TrwSensorDecode::~TrwSensorDecode() {
    Close();
    (void)kvlFree(lowBits_);
}

// The pointer is cleared so that a repeated call, such as the destructor's after an explicit
// close, does not close the stream twice.
void TrwSensorDecode::CloseSource() {
    int32_t ignored = 0;
    if (source_ != nullptr) kvlStreamClose(source_, &ignored);
    source_ = nullptr;
}

void TrwSensorDecode::Close() {
    CloseSource();
    int32_t ignored = 0;
    if (plane_ != nullptr) kvlStreamClose(plane_, &ignored);
    plane_ = nullptr;
}

// Each stream is stored in its member only once it has opened, so Close does not touch one that
// failed to open. The tables, low bits and coded_ are complete only when this returns Ok, and the
// decode needs all of them.
Status TrwSensorDecode::Open(kvlStream *source, ConstPropertyBlockRef block, kvlStream *plane) {
    if (source == nullptr || source->Open == nullptr || source->Read == nullptr ||
        source->Seek == nullptr || source->Tell == nullptr || source->Close == nullptr)
        return status::MissingCallback;
    int32_t err = 0;
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return Status::passOn(err);
    source_ = source;
    if (plane == nullptr || plane->Open == nullptr || plane->Write == nullptr ||
        plane->Seek == nullptr || plane->Close == nullptr)
        return status::MissingCallback;
    kvlStreamOpen(plane, 3, &err);
    if (err != 0) return status::PlaneOpenFailed;
    plane_ = plane;

    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    if (!sensorCropUsable(s)) return status::BadArgument;
    const uint64_t samples = uint64_t{s[sensor::Width]} * s[sensor::Height];

    // The low bits must lie in the file: they bound every size taken from it.
    const uint64_t fileSize = kvlStreamSize(source, &err);
    if (err != 0) return Status::passOn(err);
    // Four samples share a byte, two bits each, so a block of 64 samples owns 16 bytes;
    // DecodeStream steps through lowBits_ by that amount.
    const uint64_t lowBytes = samples / 4;
    if (kLowBitsOffset + lowBytes > fileSize) return status::CorruptData;
    lowBits_ = static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(lowBytes)));
    if (lowBits_ == nullptr) return status::NoMemory;
    kvlStreamSeek(source, KVL_SEEK_SET, kLowBitsOffset, &err);
    if (err == 0) kvlStreamReadAll(source, lowBits_, static_cast<uint32_t>(lowBytes), 0, &err);
    if (err != 0) return Status::passOn(err);

    const TrwDecoderTable table = decoderTableOf(block);
    tables_.reset(new (std::nothrow) BlockTables);
    if (!tables_) return status::NoMemory;
    buildBlockTables(tableSetOf(table.tableSet), tables_.get());
    coded_.position = kLowBitsOffset + lowBytes;
    // Cannot wrap below zero, because the low bits were found to end within the file.
    coded_.bytes = fileSize - coded_.position;
    // Added in 64 bits, since both offsets come from the file and their 32-bit sum could wrap
    // round to a small, plausible start.
    coded_.dataStart = uint64_t{table.offsetA} + table.offsetB;
    coded_.lowBits = lowBits_;
    coded_.width = s[sensor::Width];
    // Only whole blocks are coded: 1000 samples make 15 blocks, or 960 samples, and the last 40
    // are not decoded.
    coded_.blocks = samples / 64;
    // A plane in memory takes the samples where they lie.
    coded_.samples = planeSamples(plane).count >= samples ? planeSamples(plane).data : nullptr;
    return status::Ok;
}

// Needs a successful Open. A null source means the stream Open was given; another one is sought to
// the same coded position, so it must serve the same file offsets. Progress goes to done only when
// the plane is in memory; the buffered path makes no such calls.
Status TrwSensorDecode::DecodeStream(kvlStream *source, TrwBlocksDone *done, uint64_t step) {
    // Any plane not in memory takes the samples through its stream, a
    // buffer at a time.
    uint16_t *const direct = coded_.samples;
    std::unique_ptr<uint16_t, kvlBlockFree> output;
    if (direct == nullptr) {
        output.reset(static_cast<uint16_t *>(kvlAlloc(kOutputSamples * 2)));
        if (!output) return status::NoMemory;
    }
    std::unique_ptr<uint8_t, kvlBlockFree> chunk(
        static_cast<uint8_t *>(kvlAllocUninit(kChunkSize)));
    if (!chunk) return status::NoMemory;
    TrwBitReader in(source != nullptr ? source : source_, chunk.get());
    if (const Status begun =
            in.begin(coded_.position, coded_.dataStart, coded_.position + coded_.bytes);
        !begun.ok())
        return begun;
    BitWindow window = in.firstWindow();

    SampleRun run;
    uint32_t held = 0;
    int32_t coefficient[64];
    int32_t err = 0;
    // A step of 0 would never move nextDone forward. With 10 blocks and a step of 4 the reports
    // come at 4, 8 and 10, the last being cut to the block count.
    step = std::max<uint64_t>(step, 1);
    uint64_t nextDone = std::min(step, coded_.blocks); // the blocks stored at the next report
    for (uint64_t b = 0; b < coded_.blocks; ++b) {
        // A failed read looks like the end of the data to the block decoder, so the reader's own
        // error is preferred over CorruptData.
        if (!decodeBlock(in, window, *tables_, coefficient))
            return in.error() != 0 ? Status::passOn(in.error()) : status::CorruptData;
        uint16_t *out = direct != nullptr ? direct + 64 * b : output.get() + held;
        storeBlock(coefficient, lowBits_ + 16 * b, out, coded_.width, run);
        if (direct != nullptr) {
            if (done != nullptr && b + 1 == nextDone) {
                done->Done(b + 1);
                nextDone = std::min(nextDone + step, coded_.blocks);
            }
            continue;
        }
        held += 64;
        if (held == kOutputSamples) {
            kvlStreamWriteAll(plane_, output.get(), kOutputSamples * 2, 0, &err);
            if (err != 0) return Status::passOn(err);
            held = 0;
        }
    }
    // A read can fail while the window is topped up beyond the last block's bits; that still fails
    // the decode, and before the remaining samples are written.
    if (in.error() != 0) return Status::passOn(in.error());
    // Writes the blocks gathered since the last full buffer, for example 20 blocks or 2560 bytes
    // when 120 were decoded.
    if (held != 0) kvlStreamWriteAll(plane_, output.get(), held * 2, 0, &err);
    return Status::passOn(err);
}

// The decode object closes both streams when it goes out of scope, so on return the plane is
// closed again, whatever the result.
Status DecodeTrwSensorData(kvlStream *source, ConstPropertyBlockRef block, kvlStream *plane) {
    TrwSensorDecode decode;
    if (const Status opened = decode.Open(source, block, plane); !opened.ok()) return opened;
    // A plane in memory is decoded on the develop's threads where the data
    // is long enough to share.
    if (decode.Coded().samples != nullptr) {
        TrwCodedBytes read;
        switch (DecodeTrwBlocksInParts(source, decode.Coded(), decode.Tables(),
                                       graph::developThreads(), &read)) {
        case TrwPartsOutcome::Decoded: return status::Ok;
        case TrwPartsOutcome::DeclinedWithBytesRead:
            // The parts decoder has already taken bytes from the source, so the serial decode
            // reads through its relay instead. The variable read must stay alive until that decode
            // returns.
            return decode.DecodeStream(read.relay->Stream());
        case TrwPartsOutcome::DeclinedWithNothingRead: break;
        }
    }
    return decode.DecodeStream();
}

// Within a row two levels alternate by column. By colour they are looked up through bayerColour;
// otherwise even rows use black[0] and black[1], odd rows black[2] and black[3]. Results stop at 0
// instead of wrapping: with a level of 512, 600 becomes 88 and 500 becomes 0.
void SubtractRowBlack(uint16_t *row, uint32_t width, uint32_t y,
                      const std::array<uint16_t, 4> &black, BlackSource source) {
    const uint16_t rowBlack[2] = {
        source == BlackSource::ByColour ? black[bayerColour(0, y)] : black[2 * (y & 1)],
        source == BlackSource::ByColour ? black[bayerColour(1, y)] : black[2 * (y & 1) + 1]};
    // Column pairs, so that the loop runs in vector lanes.
    const uint32_t pairs = width / 2;
    for (uint32_t p = 0; p < pairs; ++p) {
        uint16_t *s = row + 2 * p;
        s[0] = static_cast<uint16_t>(s[0] > rowBlack[0] ? s[0] - rowBlack[0] : 0);
        s[1] = static_cast<uint16_t>(s[1] > rowBlack[1] ? s[1] - rowBlack[1] : 0);
    }
    // The unpaired last column of an odd width has an even index, column 4 of 5 for instance, so
    // it takes the first level.
    if (width % 2 != 0)
        row[width - 1] =
            static_cast<uint16_t>(row[width - 1] > rowBlack[0] ? row[width - 1] - rowBlack[0] : 0);
}

Status SubtractBlackLevel(ConstPropertyBlockRef block, kvlStream *plane,
                          const std::array<uint16_t, 4> &black, BlackSource source) {
    if (source == BlackSource::NotAtDecode) return status::Ok;
    if (plane == nullptr || plane->Read == nullptr || plane->Write == nullptr ||
        plane->Seek == nullptr)
        return status::MissingCallback;
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    const uint32_t width = s[sensor::Width], height = s[sensor::Height];
    // Keeps y * width * 2 below within 32 bits and within what a seek can express.
    if (!planeAddressable(width, height)) return status::BadArgument;
    // A plane in memory is corrected where it lies.
    if (const PlaneSamples samples = planeSamples(plane);
        samples.count >= uint64_t{width} * height) {
        for (uint32_t y = 0; y < height; ++y)
            SubtractRowBlack(samples.data + size_t{y} * width, width, y, black, source);
        return status::Ok;
    }
    int32_t err = 0;
    kvlStreamOpen(plane, 2, &err);
    if (err != 0) return Status::passOn(err);
    auto *row = static_cast<uint16_t *>(kvlAlloc(2 * width));
    if (row == nullptr) {
        kvlStreamClose(plane, &err);
        return status::NoMemory;
    }
    for (uint32_t y = 0; y < height && err == 0; ++y) {
        const auto at = static_cast<int32_t>(y * width * 2);
        kvlStreamSeek(plane, KVL_SEEK_SET, at, &err);
        if (err == 0) kvlStreamReadAll(plane, row, 2 * width, 0, &err);
        if (err != 0) break;
        SubtractRowBlack(row, width, y, black, source);
        // Reading moved the position to the next row, so it must be set back before the corrected
        // row is written over the old one.
        kvlStreamSeek(plane, KVL_SEEK_SET, at, &err);
        if (err == 0) kvlStreamWriteAll(plane, row, 2 * width, 0, &err);
    }
    // Kept apart from err so that a successful close does not hide an earlier read or write error.
    int32_t closeErr = 0;
    kvlStreamClose(plane, &closeErr);
    (void)kvlFree(row);
    return Status::passOn(err != 0 ? err : closeErr);
}

// On success the caller owns the new plane. checkMask selects which test the sensor record must
// pass, sensorInfoUsable or sensorCropUsable.
Status NewSensorPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                      bool checkMask) {
    *out = nullptr;
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    const uint32_t width = s[sensor::Width], height = s[sensor::Height];
    if (!(checkMask ? sensorInfoUsable(s) : sensorCropUsable(s)) ||
        !planeAddressable(width, height))
        return status::BadArgument;
    if (source == nullptr || source->Read == nullptr || source->Seek == nullptr ||
        source->Tell == nullptr)
        return status::MissingCallback;

    // A plane is made only for a file that holds its low bits, so that no
    // allocation grows beyond what the file's size supports.
    int32_t err = 0;
    // Opened only to learn the file's size and closed again, because the decode that follows opens
    // the source itself.
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return Status::passOn(err);
    const uint64_t fileSize = kvlStreamSize(source, &err);
    int32_t closeErr = 0;
    kvlStreamClose(source, &closeErr);
    if (err != 0) return Status::passOn(err);
    if (closeErr != 0) return Status::passOn(closeErr);
    if (kLowBitsOffset + uint64_t{width} * height / 4 > fileSize) return status::CorruptData;

    // The decode writes every sample of the whole blocks; the few after the
    // last whole block stay 0.
    kvlStream *plane = kvlCreateUnfilledMemStream(width * height * 2, 1, nullptr);
    if (plane == nullptr) return status::NoMemory;
    // Rounds down to whole blocks: of 1000 samples 960 are left for the decode and the last 40, or
    // 80 bytes, are cleared. The memory arrives unfilled, so without this they would hold
    // arbitrary values.
    const uint64_t coded = uint64_t{width} * height / 64 * 64;
    std::memset(planeSamples(plane).data + coded, 0, (uint64_t{width} * height - coded) * 2);
    *out = plane;
    return status::Ok;
}

// A plane whose decode failed is disposed of here, after the decode has closed it, so the caller
// gets either a complete plane or null.
Status NewDecodedPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                       bool checkMask) {
    kvlStream *plane = nullptr;
    if (const Status made = NewSensorPlane(&plane, source, block, checkMask); !made.ok()) {
        *out = nullptr;
        return made;
    }
    if (const Status decoded = DecodeTrwSensorData(source, block, plane); !decoded.ok()) {
        kvlDisposeMemStream(plane, 1);
        *out = nullptr;
        return decoded;
    }
    *out = plane;
    return status::Ok;
}

Status DecodeRawPlane(kvlStream **out, kvlStream *source, ConstPropertyBlockRef block,
                      const PlaneRules &rules) {
    kvlStream *plane = nullptr;
    if (const Status err = NewDecodedPlane(&plane, source, block, rules.geometryChecksMask);
        !err.ok()) {
        *out = nullptr;
        return err;
    }
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    // Black is subtracted before the borders are mirrored, so the mirroring works from corrected
    // samples and its results are not reduced a second time.
    Status err =
        SubtractBlackLevel(block, plane, blackLevelsOf(block, rules.black), rules.black.source);
    if (err.ok()) err = MirrorPlaneBorders(s, plane);
    if (!err.ok()) {
        kvlDisposeMemStream(plane, 1);
        return err;
    }
    *out = plane;
    return status::Ok;
}

} // namespace kv::img::older
