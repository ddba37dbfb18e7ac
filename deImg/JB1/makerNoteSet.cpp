/*
 * Reads a camera's maker note into a set of separately allocated blocks. The note is first
 * received into a growing memory stream, then the model and sensor-data offset are read, and the
 * model decides which entries of the block rule table apply. Each block is sized, allocated,
 * handed to the set and filled in that order, so the set owns its memory even when filling fails.
 * A failure while reading blocks empties the set again, and library results are passed on as
 * engine statuses.
 */
#include "JB1/makerNoteSet.h"

#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "tqParse.h"
#include "zetjpeg4/zetJpeg4.h"

#include <algorithm>

namespace kv::img::jb1 {

using zetjpeg4::ZetStatus;

// Reads the n-th 16-bit word as signed; a word outside the block reads as 0, so callers cannot
// tell it from a stored 0. The offset is doubled in 64 bits, as n = 0x80000000 would otherwise
// wrap to offset 0.
int32_t MakerNoteBlock::word(uint32_t n) const {
    const auto v = view_.u16(2 * uint64_t{n});
    return v ? kvParseSigned16(*v) : 0;
}

uint32_t MakerNoteBlock::unsignedWord(uint32_t n) const {
    const auto v = view_.u16(2 * uint64_t{n});
    return v ? *v : 0;
}

uint32_t MakerNoteBlock::byte(uint32_t at) const {
    const auto v = view_.u8(at);
    return v ? *v : 0;
}

// Takes ownership of block, which must come from kvlAlloc because it is released with kvlFree. A
// block already in the slot is freed first, so a rule repeated for one slot does not leak.
void JB1MakerNoteSet::adopt(MakerBlock b, uint8_t *block, uint32_t size) {
    MakerNoteBlock &slot = blocks_[static_cast<size_t>(b)];
    if (slot.present()) (void)kvlFree(const_cast<uint8_t *>(slot.view().data()));
    slot = MakerNoteBlock(ByteView(block, size, hostByteOrder));
}

void JB1MakerNoteSet::clear() {
    for (MakerNoteBlock &slot : blocks_) {
        if (slot.present()) (void)kvlFree(const_cast<uint8_t *>(slot.view().data()));
        // Emptying the slot after the free keeps a later clear or adopt from freeing the same
        // memory twice.
        slot = MakerNoteBlock();
    }
}

namespace {

// The library's status as the engine passes it on.
Status statusOf(ZetStatus s) {
    return Status::passOn(static_cast<int32_t>(static_cast<uint32_t>(s)));
}

// A value of at most four bytes (the model, the sensor-data offset), read
// into a zeroed u32. False when the value is longer.
ZetStatus smallValue(const MakerNoteBytes &b, uint16_t tag, uint32_t &value, bool &fits) {
    // The size is asked first because the value call is given no buffer length. On a failed size
    // query, value and fits are left as they were, so the status must be checked before them.
    uint32_t size = 0;
    ZetStatus s = zetjpeg4::jpgRGetTagSize(b.note.data(), b.note.size(), b.bigEndian, tag, &size);
    if (s != ZetStatus::Ok) return s;
    fits = size <= 4;
    // A value shorter than four bytes leaves the remaining bytes at 0.
    value = 0;
    if (!fits) return ZetStatus::Ok;
    return zetjpeg4::jpgRGetTagValue(b.note.data(), b.note.size(), b.bigEndian, b.base, tag,
                                     &value);
}

// One block: its size, a zero-filled SDK block of that size, its value.
Status readBlock(const MakerNoteBytes &b, const MakerBlockRule &rule, JB1MakerNoteSet &set) {
    uint32_t size = 0;
    ZetStatus s =
        zetjpeg4::jpgRGetTagSize(b.note.data(), b.note.size(), b.bigEndian, rule.tag, &size);
    if (s != ZetStatus::Ok) return statusOf(s);
    auto *block = static_cast<uint8_t *>(kvlAlloc(size));
    if (block == nullptr) return status::OutOfMemory;
    // Handed over before the value is read, so if that read fails the block is freed by the set's
    // clear and not lost.
    set.adopt(rule.block, block, size);
    s = zetjpeg4::jpgRGetTagValue(b.note.data(), b.note.size(), b.bigEndian, b.base, rule.tag,
                                  block);
    return statusOf(s);
}

Status readAll(const MakerNoteBytes &b, JB1MakerNoteSet &set) {
    bool fits = false;
    ZetStatus s = smallValue(b, kModelTag, set.model, fits);
    if (s != ZetStatus::Ok) return statusOf(s);
    // The model must be known before the loop, as the rules below are chosen by it.
    if (!fits || (set.model != kModelE01 && set.model != kModelE31)) return status::UnknownModel;
    s = smallValue(b, kSensorOffsetTag, set.sensorOffset, fits);
    if (s != ZetStatus::Ok) return statusOf(s);
    if (!fits) return status::BadValue;

    for (const MakerBlockRule &rule : kMakerBlockRules) {
        if (rule.presence == BlockPresence::E31 && set.model != kModelE31) continue;
        if (rule.presence == BlockPresence::E01Optional) {
            if (set.model != kModelE01) continue;
            uint32_t size = 0;
            // Only a missing tag skips an optional block. Any other failure falls through to
            // readBlock, which asks for the size again and reports the error.
            if (zetjpeg4::jpgRGetTagSize(b.note.data(), b.note.size(), b.bigEndian, rule.tag,
                                         &size) == ZetStatus::TagNotFound)
                continue;
        }
        const Status result = readBlock(b, rule, set);
        if (result != status::Ok) return result;
    }
    return status::Ok;
}

} // namespace

Status ReadJB1MakerNoteBlocks(const MakerNoteBytes &bytes, JB1MakerNoteSet &set) {
    set.clear();
    // clear releases the blocks only, so the two plain values are reset here.
    set.model = set.sensorOffset = 0;
    if (!bytes.note.present()) return statusOf(ZetStatus::InvalidDecoder);
    const Status result = readAll(bytes, set);
    if (result != status::Ok) set.clear();
    return result;
}

Status ReadJB1MakerNotes(kvlStream *source, JB1MakerNoteSet &set) {
    kvlStream *received = kvlCreateGrowStream(1024, 0, nullptr, "MakerNoteReceiveStream");
    if (received == nullptr) return status::OutOfMemory;
    kvlMakerNoteInfo info{};
    const int32_t parsed = static_cast<int32_t>(kvParseGetDCFMakerNote(source, &info, received));
    // The receiving stream's own failure comes back as its number: a
    // stream that could not grow to the maker note ran out of memory.
    Status result = Status::passOn(parsed);
    // The number counts as out of memory only when the stream also holds less than the announced
    // size.
    if (parsed == kvlGrowStreamNoMemory && kvlMemStreamSize(received) < info.size)
        result = status::OutOfMemory;
    if (result == status::Ok) {
        // The maker note as far as the stream really holds it (the packed
        // record's fields copied out by value).
        const uint32_t claimed = info.size, base = info.offset;
        // A claimed size beyond the received bytes is cut down, so the view never reaches past the
        // stream's data.
        const uint32_t size = std::min(claimed, kvlMemStreamSize(received));
        const MakerNoteBytes bytes{viewOf(kvlMemStreamData(received), size), info.bigEndian != 0,
                                   base};
        result = ReadJB1MakerNoteBlocks(bytes, set);
    }
    // Disposed of only now, since bytes looks straight into the stream's memory; this point is
    // reached on success and failure alike.
    kvlDisposeMemStream(received, 1);
    return result;
}

} // namespace kv::img::jb1
