// The maker-note values a JB1 develop works from: the model, the offset of
// the sensor data and the blocks of the maker note (parameter sets,
// white-balance and colour-temperature rows, colour matrices, user
// settings), each held exactly as the tag lookup delivers it (multi-byte
// TIFF values in host order). Every block knows its size; a reader reaches
// it only through its view, so a block shorter than a reader expects gives
// absent words and rows, never bytes beyond it.
#ifndef KV_IMG_JB1_MAKER_NOTE_SET_H
#define KV_IMG_JB1_MAKER_NOTE_SET_H

#include "kvlTypes.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <array>
#include <cstdint>

namespace kv::img::jb1 {

// The two models of the engine.
constexpr uint32_t kModelE01 = 0x80000E01;
constexpr uint32_t kModelE31 = 0x80000E31;

constexpr uint16_t kModelTag = 0x10;
constexpr uint16_t kSensorOffsetTag = 0x81;

// Which files carry a block: every file, only the first model's (where it
// may be missing), or only the second model's.
enum class BlockPresence : uint8_t { Always, E01Optional, E31 };

// The blocks in the order they are read: name, tag, presence.
#define KV_JB1_MAKER_BLOCKS(X)                                                                     \
    X(Shot, 0x04, Always)                                                                          \
    X(FileInfo, 0x93, Always)                                                                      \
    X(Capture, 0xA0, Always)                                                                       \
    X(ParameterSets, 0xA1, Always)                                                                 \
    X(ReservedA2, 0xA2, Always)                                                                    \
    X(ReservedA3, 0xA3, Always)                                                                    \
    X(Colour, 0xA4, Always)                                                                        \
    X(GainConversion, 0xA5, Always)                                                                \
    X(Presets, 0xA6, Always)                                                                       \
    X(UserFlag, 0xB0, Always)                                                                      \
    X(User, 0xB1, Always)                                                                          \
    X(UserCurves, 0xB2, Always)                                                                    \
    X(UserWhiteBalance, 0xB3, Always)                                                              \
    X(TableA, 0xA7, Always)                                                                        \
    X(TableB, 0xA8, E01Optional)                                                                   \
    X(ColourAdjustGains, 0xAB, E31)                                                                \
    X(ColourAdjustCurve, 0xAC, E31)

enum class MakerBlock : uint8_t {
#define KV_JB1_BLOCK_NAME(name, tag, presence) name,
    KV_JB1_MAKER_BLOCKS(KV_JB1_BLOCK_NAME)
#undef KV_JB1_BLOCK_NAME
};

struct MakerBlockRule {
    MakerBlock block;
    uint16_t tag;
    BlockPresence presence;
};

constexpr MakerBlockRule kMakerBlockRules[] = {
#define KV_JB1_BLOCK_RULE(name, tag, presence) {MakerBlock::name, tag, BlockPresence::presence},
    KV_JB1_MAKER_BLOCKS(KV_JB1_BLOCK_RULE)
#undef KV_JB1_BLOCK_RULE
};
constexpr size_t kMakerBlockCount = std::size(kMakerBlockRules);

// One block: its bytes in host order, or absent.
class MakerNoteBlock {
public:
    MakerNoteBlock() = default;
    explicit MakerNoteBlock(ByteView view) : view_(view) {}

    bool present() const { return view_.present(); }
    uint32_t size() const { return view_.size(); }
    ByteView view() const { return view_; }
    // The n-th i16 word; 0 where the block holds none.
    int32_t word(uint32_t n) const;
    // The n-th u16 word; 0 where the block holds none.
    uint32_t unsignedWord(uint32_t n) const;
    // The byte at `at`; 0 where the block holds none.
    uint32_t byte(uint32_t at) const;
    // The count bytes from `at`, absent unless the block holds them all.
    ByteView bytes(uint64_t at, uint64_t count) const { return view_.sub(at, count); }

private:
    ByteView view_;
};

// The model, the sensor-data offset and the blocks of one file. The blocks
// are SDK blocks owned by the set.
class JB1MakerNoteSet {
public:
    JB1MakerNoteSet() = default;
    ~JB1MakerNoteSet() { clear(); }
    JB1MakerNoteSet(const JB1MakerNoteSet &) = delete;
    JB1MakerNoteSet &operator=(const JB1MakerNoteSet &) = delete;

    uint32_t model = 0;
    // Byte offset of the lossless JPEG sensor data from the start of the file.
    uint32_t sensorOffset = 0;

    const MakerNoteBlock &operator[](MakerBlock b) const { return blocks_[static_cast<size_t>(b)]; }
    // Takes a block of size bytes (an SDK block the set frees), replacing
    // any held before.
    void adopt(MakerBlock b, uint8_t *block, uint32_t size);
    // Frees every block, leaving all of them absent.
    void clear();

private:
    std::array<MakerNoteBlock, kMakerBlockCount> blocks_{};
};

// The maker-note bytes and how to read them: the directory sits at their
// start, in the given byte order, and value offsets count from an origin
// `base` bytes before them.
struct MakerNoteBytes {
    ByteView note;
    bool bigEndian = false;
    uint32_t base = 0;
};

// Fills the set from the maker-note bytes: the model (7 for one the engine
// does not develop), the sensor-data offset, then every block its model
// carries. The tag lookup's statuses end the reading as they are
// (0xC0000300 for a missing tag, 0xC00000FE for a type it has no value rule
// for, SSHORT included); 3 when a block cannot be allocated; a model or
// offset value of more than 4 bytes is 7 or 0xFFFF0060. On failure the set
// holds no block.
[[nodiscard]] Status ReadJB1MakerNoteBlocks(const MakerNoteBytes &bytes, JB1MakerNoteSet &set);

// The same from a file: the maker note located and copied by the parsing
// library (whose statuses are returned as they are; the receiving stream
// running out of memory is 3), its offset taken as the base of value
// offsets.
[[nodiscard]] Status ReadJB1MakerNotes(kvlStream *source, JB1MakerNoteSet &set);

} // namespace kv::img::jb1

#endif
