/*
 * Turns prepared camera values, raw Exif tags and byte ranges of the file into property records on
 * a host stream. The functions return OK with nothing written when their source is absent, so a
 * caller can run them in sequence without testing first. Long runs of records go through a
 * Sequence, which holds the first failure and turns later writes into no-ops; the short writers
 * return the status of their write directly. One ordering rule crosses functions:
 * kvParseWriteMn4003Records may replace two MN1 elements, so it has to run before the records made
 * from MN1 are written.
 */
#include "props/propertyWriters.h"

#include "io/status.h"
#include "props/afPoints.h"
#include "props/exifRequests.h"
#include "props/modelGroups.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::parse {

namespace {

// Writes records in sequence until the first failure; later writes are
// skipped and the failure is kept.
class Sequence {
public:
    explicit Sequence(kvlStream *stream) : stream_(stream) {}
    Status status() const { return status_; }
    bool ok() const { return status_.ok(); }

    // The other writers end here, except request(), which makes the same check itself. That is why
    // callers can list their writes without looking at the status in between.
    void parts(uint16_t id, std::initializer_list<kvParseRecordPart> parts) {
        if (ok()) status_ = kvParseWriteRecordParts(stream_, id, parts);
    }
    void bytes(uint16_t id, const void *payload, uint32_t length) {
        parts(id, {{payload, length}});
    }
    void u16(uint16_t id, uint16_t v) { bytes(id, &v, sizeof v); }
    void u16Pair(uint16_t id, uint16_t a, uint16_t b) {
        const uint16_t v[2] = {a, b};
        bytes(id, v, sizeof v);
    }
    void f32(uint16_t id, float v) { bytes(id, &v, sizeof v); }
    // The first n bytes of a present source, zero-filled beyond what it holds.
    void fixed(uint16_t id, const ValueView &source, uint32_t n) {
        // An absent source writes no record, while a short one is still written at full length. n
        // must not exceed the 32 bytes of the local buffer; the callers here pass 12, 26, 32 and
        // 4.
        if (!source.present()) return;
        uint8_t payload[32];
        copyValuePrefix(source, payload, n);
        bytes(id, payload, n);
    }
    // The null argument is the heap side of the record writer: the value comes from the Exif
    // request alone.
    void request(uint16_t id, const kvlExifRequest *r) {
        if (ok()) status_ = kvParseWritePropertyRecord(stream_, id, nullptr, r, Delivery::Direct);
    }

private:
    kvlStream *stream_;
    Status status_;
};

// Bytes [offset, offset + n) of an array, bounded by its size; zero beyond.
void arrayBytes(const MakerArray &a, uint32_t offset, uint32_t n, uint8_t *dst) {
    // Clearing first is what leaves zeros behind a copy that the array's end cuts short.
    std::memset(dst, 0, n);
    const uint32_t size = a.size();
    // Without this return, size - offset would wrap for an offset beyond the end and the copy
    // would read outside the array.
    if (offset >= size) return;
    std::memcpy(dst, a.view().data() + offset, std::min(n, size - offset));
}

// Records of a u16 count L followed by MN1 values from element `first`:
// L = MN1 size - (2 * first - 2), at most maxL; the values are the L - 2
// bytes from element `first`. Written when L >= 4 and not every whole value
// is unset. Id 10 pads its payload to 2 + 2 * 8 bytes, id 24 carries L bytes.
struct CountedRecord {
    uint16_t id;
    uint32_t first; // first element
    uint32_t maxL;
    bool fixedPayload; // payload of 2 + maxL - 2 bytes whatever L is
    uint16_t unset[8]; // the unset value of each position
};

// Covers MN1 elements 10 to 17. Position 4 is element 14, so a value that
// kvParseWriteMn4003Records put there in place of 0x7FFF can by itself cause this record to be
// written.
constexpr CountedRecord kId10 = {
    PROP_MN1_10, 10, 18, true, {0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF}};
// Covers MN1 elements 32 to 37. A maxL of 14 leaves room for six values, so the last two entries
// of the unset table are not compared.
constexpr CountedRecord kId24 = {PROP_MN1_32, 32, 14, false, {0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}};

// With kId10 and an MN1 of 34 bytes, offset is 20 and count is min(34 - 18, 18) = 16: the payload
// starts with 16, then carries 14 bytes (elements 10 to 16) and two zero bytes of padding. With
// kId24 and 70 bytes, count is 8 and exactly 8 bytes are written: the count and three values.
void writeCounted(Sequence &seq, const CountedRecord &c, const MakerArray &mn1,
                  bool markThirdUnset) {
    const uint32_t offset = 2 * c.first;
    const uint32_t size = mn1.size();
    // This also protects the unsigned subtraction below, which would wrap for an array that ends
    // before the first element.
    if (size < offset - 2 + 4) return; // L < 4
    const uint32_t count = std::min(size - (offset - 2), c.maxL);
    uint8_t payload[2 + 16] = {};
    const uint16_t l = static_cast<uint16_t>(count);
    std::memcpy(payload, &l, sizeof l);
    arrayBytes(mn1, offset, count - 2, payload + 2);
    // Rounds down, so an odd last byte is copied into the payload but does not count as a value in
    // the test below.
    const uint32_t values = (count - 2) / 2;
    auto value = [&payload](uint32_t i) {
        uint16_t v;
        std::memcpy(&v, payload + 2 + 2 * i, sizeof v);
        return v;
    };
    // A count of 8 is the least that holds the third value whole: 2 bytes of count and 3 x 2 bytes
    // of values. The overwrite comes before the test for set values, so a third value that was the
    // sole one set no longer causes a record.
    if (markThirdUnset && count >= 8) {
        const uint16_t unset = 0xFFFF;
        std::memcpy(payload + 2 + 4, &unset, sizeof unset);
    }
    bool anySet = false;
    for (uint32_t i = 0; i < values; ++i) anySet = anySet || value(i) != c.unset[i];
    if (!anySet) return;
    // A fixed payload is 18 bytes for id 10 even when the count stored in front is smaller;
    // readers have to go by that count.
    seq.bytes(c.id, payload, c.fixedPayload ? 2 + c.maxL - 2 : count);
}

// Id 22: {u16 m, float f} from MN4[16], MN4[17] and, for newer models
// (identifier bit 31, not one of four older ones) with MN93, the flags
// MN4[29] and MN93[3].
void writeId22(Sequence &seq, const MakerArray &mn4, const MakerArray &mn93, uint32_t modelId) {
    // Elements 16 and 17 are both needed. The flags at MN4[29] and MN93[3] are read without such a
    // test, since an element beyond the array reads as 0 and so counts as not flagged.
    if (!mn4.has(17)) return;
    const bool older = modelId == 0x80000E42u || modelId == 0x01C30000u || modelId == 0x01A52000u ||
                       modelId == 0x80000E43u;
    uint16_t m;
    float f;
    if (older || (modelId & 0x80000000u) == 0 || !mn93.present()) {
        m = mn4.at(16);
        // The signed reading matters for high values: 0xFFE0 gives -32 / 32 = -1.0 here, but 65504
        // / 32 = 2047.0 in the other branch.
        f = static_cast<float>(kvParseSigned16(mn4.at(17))) / 32.0f;
        if (m == 0) return;
    } else {
        const bool flagged = mn4.at(29) == 1 || mn93.at(3) == 1;
        // A flag lets the record through even when MN4[16] is 0, and m is then 1 whatever that
        // element holds.
        if (!flagged && mn4.at(16) == 0) return;
        m = flagged ? 1 : mn4.at(16);
        f = static_cast<float>(mn4.at(17)) / 32.0f; // unsigned here, as the older rule is not
    }
    uint8_t payload[6];
    std::memcpy(payload, &m, sizeof m);
    std::memcpy(payload + 2, &f, sizeof f);
    seq.bytes(PROP_MN4_16, payload, sizeof payload);
}

// The order of the statements is the order of the records in the stream. Each has(i) test names
// the highest MN1 element its record needs, which covers the lower ones too.
void writeMn1Records(Sequence &seq, const MakerArray &mn1, const MakerArray &mn4,
                     uint16_t specialModel) {
    if (mn1.has(7) && specialModel != 0 && mn1.at(7) != 4) seq.u16(PROP_MN1_7, mn1.at(7));
    writeCounted(seq, kId10, mn1, specialModel != 0);
    if (mn1.has(20) && mn1.at(20) != 0xFFFF) seq.u16(PROP_MN1_20, mn1.at(20));
    // One of elements 23 and 24 may be 0 and then takes the other's value: 0 and 100 are written
    // as {100, 100, MN1[25]}. If both are 0, or element 25 is, there is no record.
    if (mn1.has(25) && mn1.at(25) != 0 && (mn1.at(23) != 0 || mn1.at(24) != 0)) {
        const uint16_t a = mn1.at(23) != 0 ? mn1.at(23) : mn1.at(24);
        const uint16_t b = mn1.at(24) != 0 ? mn1.at(24) : mn1.at(23);
        const uint16_t v[3] = {a, b, mn1.at(25)};
        seq.bytes(PROP_MN1_23, v, sizeof v);
    }
    // A 0 in MN1[29] is held back when MN4[13] is there and not 0; a nonzero MN1[29] is written
    // regardless of MN4.
    if (mn1.has(29) && !(mn4.has(13) && mn4.at(13) != 0 && mn1.at(29) == 0))
        seq.u16(PROP_MN1_29, mn1.at(29));
    writeCounted(seq, kId24, mn1, false);
    if (mn1.has(18) && mn1.at(18) != 2) seq.u16(PROP_MN1_18, mn1.at(18));
    if (mn1.has(27)) seq.u16Pair(PROP_MN1_26, mn1.at(26), mn1.at(27));
    if (mn1.has(40)) seq.u16(PROP_MN1_40, mn1.at(40));
    if (mn1.has(42)) seq.u16(PROP_MN1_42, mn1.at(42));
}

// Presence of the array is the sole condition, so a short MN93 still yields five records. Elements
// 9, 12 and 13 then read as 0, whereas 14 and 15 fall back to 1.
void writeMn93Records(Sequence &seq, const MakerArray &mn93) {
    if (!mn93.present()) return;
    seq.u16(PROP_MN0093_9, mn93.at(9));
    seq.u16(PROP_MN0093_12, mn93.at(12));
    seq.u16(PROP_MN0093_13, mn93.at(13));
    seq.u16(PROP_MN0093_14, mn93.has(14) ? mn93.at(14) : 1);
    seq.u16(PROP_MN0093_15, mn93.has(15) ? mn93.at(15) : 1);
}

} // namespace

Status kvParseWriteMakerNoteRecords(kvlStream *stream, StreamUse use, const char *modelName,
                                    uint16_t specialModel, const kvParseMakerNoteSources &s) {
    if (stream == nullptr || stream->Write == nullptr) return Code::OK;
    // Tested before the open, so a call without these five sources leaves the stream untouched,
    // even if MN1, MN93 or the iso value is there.
    if (!s.idTwo && !s.mn5.present() && !s.focal && !s.mn4.present() && !s.orientation)
        return Code::OK;
    int32_t err = 0;
    if (use == StreamUse::OpenAndClose) {
        kvlStreamOpen(stream, KVL_OPEN_CREATE, &err);
        if (err != 0) return Status::fromSlot(err);
    }
    Sequence seq(stream);
    // A first value of 0xFFFF means unset and drops the whole pair.
    if (s.idTwo && s.idTwo->first != 0xFFFF) seq.bytes(PROP_MN1_5, &*s.idTwo, sizeof *s.idTwo);
    seq.fixed(PROP_MN0005, s.mn5, 12);
    if (s.focal) seq.bytes(PROP_MN0002, &*s.focal, sizeof *s.focal);
    seq.fixed(PROP_FOCAL, s.focalBlock, sizeof(kvParseFocalBlock));
    const MakerArray &mn4 = s.mn4;
    if (mn4.has(8)) seq.u16Pair(PROP_MN4_7, mn4.at(7), mn4.at(8));
    if (mn4.has(14)) seq.u16(PROP_MN4_14, mn4.at(14));
    // The element counts signed steps of 1/32: 48 becomes 1.5.
    if (mn4.has(15)) seq.f32(PROP_MN4_15, static_cast<float>(kvParseSigned16(mn4.at(15))) / 32.0f);
    writeId22(seq, mn4, s.mn93, s.modelId);
    if (mn4.has(24) && mn4.at(24) != 0) seq.u16(PROP_MN4_24, mn4.at(24));
    if (s.orientation) seq.bytes(PROP_ORIENTATION, &*s.orientation, sizeof *s.orientation);
    if (s.id9 && *s.id9 != 0xFFFF) seq.u16(PROP_MN1_3, *s.id9);
    if (s.id15 && *s.id15 != 0xFFFF && kvParseIsModelInGroup(modelName, 15) != 0)
        seq.u16(PROP_MN1_4, *s.id15);
    writeMn1Records(seq, s.mn1, mn4, specialModel);
    writeMn93Records(seq, s.mn93);
    if (kvParseIsModelInGroup(modelName, 13) != 0) seq.fixed(PROP_MN000F_GROUP, s.mn0F, 32);
    if (kvParseIsModelInGroup(modelName, 14) != 0) seq.fixed(PROP_MN000C, s.mn0C, 4);
    if (s.iso && *s.iso != 0) seq.u16(PROP_ISO, *s.iso);

    // The stream is closed even after a failed write. That write's status takes precedence, and
    // the close error is reported just when the records themselves went well.
    if (use == StreamUse::OpenAndClose) {
        kvlStreamClose(stream, &err);
        if (seq.ok()) return Status::fromSlot(err);
    }
    return seq.status();
}

Status kvParseWriteExifRecords(kvlStream *stream, const kvlExifRequest *mainList) {
    if (stream == nullptr || stream->Write == nullptr || mainList == nullptr) return Code::OK;
    // Each record holds the value of the tag the catalogue places it in.
    static constexpr uint16_t kBefore[] = {
        PROP_EXPOSURE_TIME, PROP_FNUMBER,       PROP_SHUTTER_SPEED, PROP_APERTURE,
        PROP_EXPOSURE_BIAS, PROP_FLASH,         PROP_EXIF_VERSION,  PROP_CUSTOM_RENDERED,
        PROP_EXPOSURE_MODE, PROP_WHITE_BALANCE, PROP_DIGITAL_ZOOM,  PROP_SCENE_CAPTURE,
        PROP_COLOR_SPACE};
    // Kept apart from kBefore so that id 128, which needs a length in front of its bytes, falls
    // between the two groups and the ids stay in ascending order.
    static constexpr uint16_t kAfter[] = {PROP_WHITE_POINT, PROP_PRIMARIES, PROP_YCBCR_COEFFICIENTS,
                                          PROP_GAMMA};
    constexpr uint16_t kNotRead = kvParseExifMainCount;
    // kNotRead equals the number of requests in the main list, so using it as an index would read
    // past the end. Checking this at compile time lets the loops below index without a test.
    static_assert(answersAll(kvParseExifMainRequestOfId, kBefore, kNotRead) &&
                      answersAll(kvParseExifMainRequestOfId, kAfter, kNotRead),
                  "the main list reads every tag");
    Sequence seq(stream);
    for (uint16_t id : kBefore) seq.request(id, &mainList[exifMainRequestOf(id)]);
    const ValueView make =
        kvParseExifValue(&mainList[exifMainRequestOf(PROP_MAKE)], Delivery::Direct);
    if (make.present()) {
        const uint32_t n = make.size();
        // The tag's bytes go out as they are, with no NUL added, unlike in kvParseWriteMakeRecord.
        // Six bytes give a payload of 4 + 6 = 10.
        seq.parts(PROP_MAKE, {{&n, sizeof n}, {make.data(), n}});
    }
    for (uint16_t id : kAfter) seq.request(id, &mainList[exifMainRequestOf(id)]);
    return seq.status();
}

Status kvParseWriteMn4003Records(kvlStream *stream, const kvlHeapRequest *heapEntry,
                                 const kvlExifRequest *exifEntry, const MakerArray &mnA0,
                                 MakerArray &mn1, bool *derivedWritten) {
    *derivedWritten = false;
    if (stream == nullptr || stream->Write == nullptr) return Code::OK;
    // A usable Exif entry wins; otherwise the heap entry is taken.
    const bool exifUsable = exifEntry != nullptr && exifEntry->found != 0 && exifEntry->size != 0;
    const ValueView table = exifUsable ? kvParseExifValue(exifEntry, Delivery::Allocated)
                                       : kvParseHeapValue(heapEntry, Delivery::Allocated);
    if (!table.present()) return Code::OK;
    Status status = kvParseWriteRecord(stream, PROP_MN4003, table.data(), table.size());
    if (!status.ok()) return status;

    // With k = 2 the table must hold 14 bytes: element 4 may replace MN1[14], element 5 may
    // replace MN1[42], and element 6 becomes the derived record.
    const uint32_t k = mnA0.at(10);
    if (!mnA0.has(10) || k < 1 || k > 7) return Code::OK;
    if (uint64_t{2} * (3 * k + 1) > table.size()) return Code::OK; // element 3k must be there
    // No size test is needed for MN1: an element beyond its end reads as 0, not 0x7FFF, and so is
    // not set.
    if (mn1.at(14) == 0x7FFF) mn1.set(14, u16Element(table, 3 * k - 2));
    if (mn1.at(42) == 0x7FFF) mn1.set(42, u16Element(table, 3 * k - 1));
    status = kvParseWriteU16Record(stream, PROP_MN00B4, u16Element(table, 3 * k));
    *derivedWritten = status.ok();
    return status;
}

Status kvParseWriteMnA0Records(kvlStream *stream, const MakerArray &mnA0) {
    if (!mnA0.present()) return Code::OK;
    Sequence seq(stream);
    seq.u16(PROP_MN00A0_12, mnA0.at(12));
    seq.u16(PROP_MN00A0_13, mnA0.at(13));
    return seq.status();
}

Status kvParseWriteMn3Record(kvlStream *stream, const ValueView &mn3) {
    if (!mn3.present()) return Code::OK;
    // MN3[2] is the high half: 0x0001 and 0x86A0 give 0x000186A0, which is 100000.
    const uint32_t v = (uint32_t{u16Element(mn3, 2)} << 16) | u16Element(mn3, 3);
    return kvParseWriteU32Record(stream, PROP_MN3_2, v);
}

Status kvParseWriteMakeRecord(kvlStream *stream, const char *text, uint32_t capacity) {
    if (text == nullptr) return Code::OK;
    // The search stops at capacity, so a field filled to its end without a NUL is not overrun. The
    // NUL is added as a separate part: "ABC" gives n = 4 and an 8-byte payload, an empty text n =
    // 1 and a lone NUL.
    const uint32_t length = static_cast<uint32_t>(strnlen(text, capacity));
    const uint32_t n = length + 1;
    const char nul = 0;
    return kvParseWriteRecordParts(stream, PROP_MAKE, {{&n, sizeof n}, {text, length}, {&nul, 1}});
}

Status kvParseWriteCommentRecord(kvlStream *stream, const uint8_t *code, const void *text,
                                 uint32_t n) {
    uint8_t head[12] = {};
    // A code that is not null must point to at least 8 bytes, as that many are copied without
    // looking for a NUL.
    if (code != nullptr) std::memcpy(head, code, 8);
    std::memcpy(head + 8, &n, sizeof n);
    return kvParseWriteRecordParts(stream, PROP_TEXT_11, {{head, sizeof head}, {text, n}});
}

Status kvParseWriteUserCommentRecord(kvlStream *stream, const ValueView &comment) {
    // The bound also keeps size - 8 from wrapping. A comment of 20 bytes gives a text of 12.
    if (!comment.present() || comment.size() <= 8) return Code::OK;
    uint8_t code[8];
    std::memcpy(code, comment.data(), 8);
    code[7] = 0;
    return kvParseWriteCommentRecord(stream, code, comment.data() + 8, comment.size() - 8);
}

Status kvParseBuildAfList(const ValueView &mask, bool hasModelId, uint32_t modelId,
                          const ValueView &stored, kvlAfList **list) {
    static constexpr uint32_t kLayoutModels[] = {0x80000E01u, 0x80000E54u, 0x80000E31u, 0x80000E55u,
                                                 0x80000E79u};
    const bool layoutModel =
        hasModelId && std::find(std::begin(kLayoutModels), std::end(kLayoutModels), modelId) !=
                          std::end(kLayoutModels);
    *list = nullptr;
    // The mask needs a listed model to be of use; for other models it is ignored and the stored
    // geometry is tried. When both would do, the mask wins.
    if (mask.present() && layoutModel)
        return kvParseAfListFromLayout(mask.data(), mask.size(), modelId, list);
    if (stored.present())
        return kvParseAfListFromMakerNote(stored.data(), stored.size(), modelId, list);
    return Code::OK;
}

Status kvParseWriteAfListRecord(kvlStream *stream, const kvlAfList *list) {
    if (list == nullptr || list->pointCount == 0) return Code::OK;
    uint32_t bytes;
    // The byte size is computed by a helper that can refuse a point count; this is reported as
    // NO_MEMORY and nothing is written.
    if (!kvParseAfListBytes(list->pointCount, &bytes)) return Code::NO_MEMORY;
    return kvParseWriteRecord(stream, PROP_AF_POINTS, list, bytes);
}

Status kvParseWriteFileRangeRecord(Source &file, kvlStream *out, uint16_t id, uint32_t position,
                                   uint32_t length) {
    if (length == 0) return Code::OK;
    uint32_t size = 0;
    Status status = file.size(&size);
    if (!status.ok()) return status;
    // In 32 bits, position 0xFFFFFFF0 with length 0x20 would wrap to 0x10 and pass as inside the
    // file. Checking before the allocation also keeps the block no larger than the file.
    if (uint64_t{position} + length > size || position > kMaxSeekPosition) return Code::OK;
    void *block = kvlAllocUninit(length);
    if (block == nullptr) return Code::NO_MEMORY;
    status = file.readAt(position, block, length, Code::STREAM_READ_ERROR);
    // A failed read skips the write, so no record is made from uninitialised memory; the block is
    // freed on both paths.
    if (status.ok()) status = kvParseWriteRecord(out, id, block, length);
    kvlFree(block);
    return status;
}

Status kvParseWriteOwnStream(kvlStream *out, Status (*write)(kvlStream *out, const void *context),
                             const void *context) {
    if (out == nullptr || out->Write == nullptr) return Code::OK;
    int32_t err = 0;
    kvlStreamOpen(out, KVL_OPEN_CREATE, &err);
    // After a failed open neither the callback nor the close is run.
    if (err != 0) return Status::fromSlot(err);
    const Status written = write(out, context);
    kvlStreamClose(out, &err);
    return !written.ok() ? written : Status::fromSlot(err);
}

Status kvParseWriteExtraRecords(Source &, kvlStream *) { return Code::OK; }

} // namespace kv::parse
