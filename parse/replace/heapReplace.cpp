/*
 * Rewrites values of a heap held in memory by finding the records first and then writing into
 * their bytes, so no record moves or changes size. One fixed list of tags drives both steps: the
 * heap walk fills a request per entry with a pointer into the heap, and the apply steps reach a
 * record through its slot in that list. Property records go first, followed by the focal fix-up
 * that depends on them, then description, capture and exposure. A failing walk ends the rewrite
 * before a byte has changed. The walk over a caller's own request list is also exported with a C
 * interface.
 */
#include "replace/heapReplace.h"

#include "exif/exifTime.h"
#include "heap/heapObject.h"
#include "io/exportGuard.h"
#include "props/isoSpeed.h"
#include "props/propertyCatalogue.h"
#include "props/recordList.h"
#include "replace/makerArrays.h"
#include "replace/replaceValue.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// The records the rewrite may change, in the order of its request list:
// X(name, tag); a sub-heap's tag opens it, a 0 closes it.
#define KV_PARSE_HEAP_REWRITE_RECORDS(X)                                                           \
    X(H_1803, 0x1803)                                                                              \
    X(H_1810, 0x1810)                                                                              \
    X(H_100A, 0x100A)                                                                              \
    X(H_1804, 0x1804)                                                                              \
    X(H_1817, 0x1817)                                                                              \
    X(H_180E, 0x180E)                                                                              \
    X(H_1026, 0x1026)                                                                              \
    X(H_0805, 0x0805)                                                                              \
    X(H_3002, 0x3002)                                                                              \
    X(H_1805, 0x1805)                                                                              \
    X(H_1813, 0x1813)                                                                              \
    X(H_1818, 0x1818)                                                                              \
    X(H_1807, 0x1807)                                                                              \
    X(H_1014, 0x1014)                                                                              \
    X(H_1010, 0x1010)                                                                              \
    X(H_3002_END, 0)                                                                               \
    X(H_2804, 0x2804)                                                                              \
    X(H_2804_0805, 0x0805)                                                                         \
    X(H_0815, 0x0815)                                                                              \
    X(H_2804_END, 0)                                                                               \
    X(H_2807, 0x2807)                                                                              \
    X(H_0810, 0x0810)                                                                              \
    X(H_080A, 0x080A)                                                                              \
    X(H_3004, 0x3004)                                                                              \
    X(H_180B, 0x180B)                                                                              \
    X(H_080B, 0x080B)                                                                              \
    X(H_1812, 0x1812)                                                                              \
    X(H_3004_END, 0)                                                                               \
    X(H_2807_END, 0)                                                                               \
    X(H_300B, 0x300B)                                                                              \
    X(H_1029, 0x1029)                                                                              \
    X(H_1027, 0x1027)                                                                              \
    X(H_102A, 0x102A)                                                                              \
    X(H_102D, 0x102D)                                                                              \
    X(H_1033, 0x1033)                                                                              \
    X(H_1834, 0x1834)                                                                              \
    X(H_1038, 0x1038)                                                                              \
    X(H_1039, 0x1039)                                                                              \
    X(H_183B, 0x183B)                                                                              \
    X(H_183E, 0x183E)                                                                              \
    X(H_1819, 0x1819)                                                                              \
    X(H_1881, 0x1881)                                                                              \
    X(H_1882, 0x1882)                                                                              \
    X(H_1081, 0x1081)                                                                              \
    X(H_1082, 0x1082)                                                                              \
    X(H_1083, 0x1083)                                                                              \
    X(H_1084, 0x1084)                                                                              \
    X(H_0085, 0x0085)                                                                              \
    X(H_1086, 0x1086)                                                                              \
    X(H_1087, 0x1087)                                                                              \
    X(H_1088, 0x1088)                                                                              \
    X(H_1089, 0x1089)                                                                              \
    X(H_108A, 0x108A)                                                                              \
    X(H_108B, 0x108B)                                                                              \
    X(H_108C, 0x108C)                                                                              \
    X(H_108D, 0x108D)                                                                              \
    X(H_108E, 0x108E)                                                                              \
    X(H_10AE, 0x10AE)                                                                              \
    X(H_10B4, 0x10B4)                                                                              \
    X(H_10B5, 0x10B5)                                                                              \
    X(H_1883, 0x1883)                                                                              \
    X(H_1003, 0x1003)                                                                              \
    X(H_1028, 0x1028)                                                                              \
    X(H_18D0, 0x18D0)                                                                              \
    X(H_10AA, 0x10AA)                                                                              \
    X(H_10E0, 0x10E0)                                                                              \
    X(H_5001, 0x5001)                                                                              \
    X(H_5002, 0x5002)                                                                              \
    X(H_5003, 0x5003)                                                                              \
    X(H_5004, 0x5004)                                                                              \
    X(H_300B_END, 0)                                                                               \
    X(H_END, 0)

// The enumerators number the entries of the request list, so a slot indexes kHeapTags and req_
// alike. Inserting, removing or moving an entry must keep each sub-heap's opening tag and its
// closing 0 paired, because the walk reads the nesting from them.
enum HeapSlot : uint16_t {
#define KV_PARSE_HEAP_REWRITE_NAME(name, tag) name,
    KV_PARSE_HEAP_REWRITE_RECORDS(KV_PARSE_HEAP_REWRITE_NAME) H_COUNT
#undef KV_PARSE_HEAP_REWRITE_NAME
};

// Expanded from the same list as HeapSlot, which keeps tag and slot in step. Tag 0x0805 occurs
// twice, at the top level and inside 0x2804, so a tag alone does not identify a slot.
constexpr uint16_t kHeapTags[H_COUNT] = {
#define KV_PARSE_HEAP_REWRITE_TAG(name, tag) tag,
    KV_PARSE_HEAP_REWRITE_RECORDS(KV_PARSE_HEAP_REWRITE_TAG)
#undef KV_PARSE_HEAP_REWRITE_TAG
};

// The record a property lives in (its own, or its array's); H_COUNT when the
// rewrite does not locate it.
constexpr PropertyTable<uint16_t> kSlotOfId =
    tabulate([](uint16_t id) { return heapSlotOf(kHeapTags, heapPlaceOf(id)); }, uint16_t{H_COUNT});
// An id without a located record gives H_COUNT, which is no valid index. Pass the result through
// span(), which checks for it, before using it on an array.
constexpr HeapSlot slotOf(uint16_t propertyId) {
    return static_cast<HeapSlot>(kSlotOfId[propertyId]);
}

// The properties written whole over the record the catalogue places them in.
constexpr uint16_t kGeneric[] = {
    PROP_MN000F_GROUP, PROP_MN000F, PROP_MN0090_GROUP, PROP_MN0090, PROP_MN0091,
    PROP_MN0092,       PROP_MN0093, PROP_MN0094,       PROP_MN00A0, PROP_MN00A1,
    PROP_MN00A2,       PROP_MN00A3, PROP_MN00A4,       PROP_MN00B0, PROP_MN00B1,
    PROP_MN00B2,       PROP_MN00B3, PROP_MN0010,       PROP_MN0013, PROP_MN0015,
    PROP_ROTATION,     PROP_MN00AE, PROP_MN00B4,       PROP_MN00B5, PROP_MN0012};
static_assert(answersAll(kSlotOfId, kGeneric, uint16_t{H_COUNT}),
              "the rewrite locates every record it writes whole");

// The unit in which a record's type (bits 11-13 of its tag) stores values:
// bytes and texts as bytes, then u16 and u32; 0 for the other types.
uint16_t unitOfTag(uint16_t tag) {
    // The results are unit codes, not byte widths: 3 means u16 and 4 means u32. Tag 0x102D shifted
    // right by 11 is 2, hence u16; 0x1810 gives 3, hence u32; 0x5001 gives 10, and the mask with 7
    // leaves 2, again u16.
    switch ((tag >> 11) & 7) {
    case 0:
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    default: return 0;
    }
}

// Holds the located records of one heap while its values are rewritten. locate() has to succeed
// before the apply methods have anything to write to, and applyList() must see the whole property
// list in one call because its fix-up runs at the end.
class HeapRewrite {
public:
    // The byte order is taken from the heap once, and the spans handed out by span() carry it. The
    // heap's memory must outlive this object, since the requests point into it.
    explicit HeapRewrite(const kvlHeapObject *heap) : bigEndian_(heap->bigEndian != 0) {
        for (uint16_t i = 0; i < H_COUNT; ++i) {
            req_[i].tag = kHeapTags[i];
            // With found preset to 1, that field alone does not prove that a record exists. The
            // null dest set next to it marks a request that has not been filled.
            req_[i].found = 1;
            req_[i].dest = nullptr;
            req_[i].size = 0;
        }
    }

    Status locate(const kvlHeapObject &heap) {
        // The walk advances the cursor it is given, so it gets a local pointer and req_ stays
        // addressable by slot afterwards.
        kvlHeapRequest *cursor = req_;
        return kvParseLocateHeapRecords(heap, &cursor);
    }

    void applyList(kvlPropertyRecord *const *list) {
        // Focal length and focal units may arrive in either order, so the records merely note in
        // arrays_ what they wrote, and the conversion waits for the end of the list. Example after
        // a new focal value: stored 1600 with 10 units per step becomes (1600 >> 5) x 10 = 500.
        kvParseForEachRecord(list, [this](const kvParseRecordView &r) { applyRecord(r); });
        kvParseFocalFixUp(arrays_, array(ArrayId::Mn1), span(slotOf(PROP_MN0002)));
    }
    void applyDescription(const PixmapInfo *description);
    void applyCapture(const kvlCaptureInfo *capture);
    void applyExposure(const kvlExposureInfo *exposure);

private:
    kvParseFileSpan span(HeapSlot s) {
        // This test must come before req_ is indexed, because slotOf() and heapSlotOf() answer
        // H_COUNT for a place the list lacks.
        if (s >= H_COUNT) return {};
        const kvlHeapRequest &r = req_[s];
        // An absent record becomes an empty span of size 0. The callers rely on this and often
        // write without asking first, since writes outside a span are skipped.
        if (r.found != 1 || r.dest == nullptr) return {};
        return kvParseFileSpan(static_cast<uint8_t *>(r.dest), r.size, bigEndian_);
    }
    MakerArray array(ArrayId a) {
        return span(static_cast<HeapSlot>(heapSlotOf(kHeapTags, heapPlaceOf(a)))).array();
    }

    void applyRecord(const kvParseRecordView &p);
    void writeText(const uint8_t *text, uint32_t n);

    // One request per HeapSlot, closing entries included. After locate(), dest points into the
    // heap itself, not at a copy, and the heap keeps ownership.
    kvlHeapRequest req_[H_COUNT];
    bool bigEndian_;
    // Collects what the array and focal writes did during the list, including the focal units that
    // were replaced, for the fix-up at the end of applyList().
    kvParseArrayWrites arrays_;
};

// Ids 1 and 11: a text over the top-level record 0x0805, cut to it and ended
// by a zero in its last byte.
void HeapRewrite::writeText(const uint8_t *text, uint32_t n) {
    kvParseFileSpan s = span(slotOf(PROP_TEXT_1));
    // An empty text leaves the old one in place, and the size test keeps size() - 1 below from
    // wrapping around on an empty record.
    if (!s.found() || n == 0 || s.size() == 0) return;
    s.copy(text, n, 1);
    // The terminator takes the last byte even from a text that fills the record: with 8 bytes, a
    // text of 8 or more characters keeps 7.
    s.zeroAt(s.size() - 1);
}

void HeapRewrite::applyRecord(const kvParseRecordView &p) {
    const uint32_t length = p.length;
    const uint16_t id = p.id;

    // These ids end here whether or not their record was found, so none of them reaches the array
    // writer or the switch. The unit follows from the record's tag, not from the payload, so that
    // the copy can store the values in the heap's byte order.
    for (uint16_t generic : kGeneric) {
        if (generic != id) continue;
        const HeapSlot slot = slotOf(id);
        kvParseFileSpan s = span(slot);
        const uint16_t unit = unitOfTag(kHeapTags[slot]);
        if (s.found() && unit != 0) s.copy(p.payload, length, unit);
        return;
    }
    // True means that the id belongs to the array writer, even if a short payload or a missing
    // element kept it from writing. It must therefore not be tried again below.
    if (kvParseWriteArrayRecord(p, array(ArrayId::Mn1), array(ArrayId::Mn4), &arrays_)) return;

    switch (id) {
    case PROP_TEXT_1: writeText(p.payload, length); break;
    case PROP_MN1_5: {
        kvParseFileSpan r1010 = span(H_1010);
        // Record 0x1010 takes both u16 values of the payload as they are. Without that record, the
        // two values are spread over the maker arrays below.
        if (r1010.found() && length >= 4) {
            r1010.copy(p.payload, 4, 3);
            break;
        }
        // Array 1 receives the first u16. Without record 0x1010, array 4 element 9 receives the
        // second plus one, or 0 when the first is 0: the pair 2, 10 stores 11, and the pair 0, 10
        // stores 0.
        if (length >= 2) array(ArrayId::Mn1).set(placeOf(id).element, p.u16(0));
        if (!r1010.found() && length >= 4)
            array(ArrayId::Mn4).set(9, p.u16(0) != 0 ? static_cast<uint16_t>(p.u16(2) + 1) : 0);
        break;
    }
    case PROP_MN0005: span(slotOf(id)).copy(p.payload, length, 3); break;
    case PROP_MN0002: {
        kvParseFileSpan s = span(slotOf(id));
        // The flag is raised only when the copy reports a write. Otherwise the fix-up would
        // convert the old focal value, which is already in the array's units.
        if (s.copy(p.payload, length, 3)) arrays_.focalWritten = true;
        break;
    }
    case PROP_ORIENTATION: {
        // Heap files keep an unmirrored rotation only.
        if (!p.holds(0, 6) || p.u16(4) != 0) break;
        // The place counts in u16 elements while the span counts in bytes, hence the factor 2. The
        // value itself is stored as a u32.
        span(slotOf(id)).putU32At(2 * placeOf(id).element, p.u32(0));
        break;
    }
    case PROP_MN1_3: {
        // Record 0x1026 is preferred here and takes a single u16 as its third element, at byte 4;
        // array 1 is used when the record is absent. PROP_MN1_4 below chooses in the opposite
        // order.
        kvParseFileSpan r1026 = span(H_1026);
        if (r1026.found())
            r1026.copyAt(4, p.payload, length < 2 ? length : 2, 3);
        else
            array(ArrayId::Mn1).copyTo(placeOf(id).element, p.payload, length);
        break;
    }
    case PROP_TEXT_11: {
        // char code[8], u32 n, n text bytes: the text, cut to the payload.
        if (!p.holds(0, 12)) break;
        const uint32_t n = p.u32(8);
        // holds(0, 12) has been checked, so length - 12 cannot wrap. The stored count is not
        // relied on beyond the payload: with length 20 and a count of 100, 8 bytes are written.
        // The target is the record that id 1 writes too.
        writeText(p.payload + 12, n < length - 12 ? n : length - 12);
        break;
    }
    case PROP_ISO:
        // The payload carries a speed, but the array stores a code, so the number is converted
        // before it is written.
        if (p.holds(0, 2))
            array(ArrayId::Mn4).set(placeOf(id).element, kvParseIsoCodeFromSpeed(p.u16(0)));
        break;
    case PROP_MN000C: span(slotOf(id)).copy(p.payload, length < 4 ? length : 4, 4); break;
    case PROP_MN1_4: {
        // Array 1 comes first for this id; record 0x1026 serves as the fallback and takes the
        // value as its first u16.
        MakerArray mn1 = array(ArrayId::Mn1);
        if (mn1.present())
            mn1.copyTo(placeOf(id).element, p.payload, length);
        else
            span(H_1026).copy(p.payload, length < 2 ? length : 2, 3);
        break;
    }
    // The u32 is divided over two u16 elements, high half first: 0x00010002 stores 1 in element 2
    // and 2 in element 3.
    case PROP_MN3_2: kvParseWriteSplitWord(p, span(slotOf(id))); break;
    default: break; // heap files have no place for the other ids (71 among them)
    }
}

void HeapRewrite::applyDescription(const PixmapInfo *d) {
    if (d == nullptr) return;
    const kvParseFieldText model(d->model);

    // Record 0x080A: the make, its NUL, then the model in place of the old one.
    kvParseFileSpan names = span(H_080A);
    if (names.found()) {
        const uint8_t *bytes = names.bytes();
        const uint32_t size = names.size();
        // m is the offset just past the make's NUL. Without a NUL in the record, strnlen answers
        // size and m becomes size + 1, so the test below fails and the record stays as it was.
        const uint32_t m =
            static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(bytes), size)) + 1;
        if (m < size) {
            kvParseFileSpan after = names.from(m);
            // Clearing first removes the rest of a longer old model. The length then counts the
            // model plus its NUL, cut to the space left: in a 32-byte record with a 4-character
            // make, m is 5 and at most 27 bytes follow.
            after.clear();
            const uint32_t n = model.length() + 1 < size - m ? model.length() + 1 : size - m;
            after.copy(model.text, n, 1);
            // A copy that reaches the record's last two bytes leaves them zero.
            if (m + n + 1 >= size) {
                // m is at least 1 and below size, so size is at least 2 and size - 2 cannot wrap.
                // In the 32-byte example, a model cut to 27 bytes loses bytes 30 and 31 and keeps
                // 25 characters.
                names.zeroAt(size - 2);
                names.zeroAt(size - 1);
            }
        }
    }

    // Record 0x1810: width, height, aspect, then the sample and pixel depths
    // and the colour flag.
    kvParseFileSpan info = span(H_1810);
    // Some fields are read by byte offset from a copy of the structure, so these offsets must
    // follow any change to the layout of PixmapInfo. The aspect moves as a bit pattern, without a
    // numeric conversion.
    uint8_t raw[sizeof(PixmapInfo)];
    std::memcpy(raw, d, sizeof raw);
    uint32_t aspect;
    std::memcpy(&aspect, raw + 40, sizeof aspect);
    info.putU32At(0, d->width);
    info.putU32At(4, d->height);
    info.putU32At(8, aspect);
    info.putU32At(16, raw[33]);
    info.putU32At(20, raw[34]);
    // The old word is read before it is written, so the record must reach byte 28 (24 + 4). A
    // shorter record keeps its other values and skips this one.
    if (info.size() >= 28) info.putU32At(24, (info.u32At(24) & 0xFFFFu) | raw[35]);
}

void HeapRewrite::applyCapture(const kvlCaptureInfo *c) {
    if (c == nullptr) return;
    kvParseFileSpan time = span(H_180E);
    if (time.size() >= 4) {
        // The record's second word is the zone offset the camera stored.
        const int64_t zone = static_cast<int32_t>(time.u32At(4));
        // The sum is formed in signed 64 bits so that negative offsets count as such: a stored
        // word of 0xFFFFF1F0 is -3600 seconds. The low 32 bits of the result go into the record,
        // and the zone word stays unchanged.
        const int64_t local = int64_t{c->captureTime} + kvParseLocalZoneOffset() + zone;
        time.putU32At(0, static_cast<uint32_t>(static_cast<uint64_t>(local) & 0xFFFFFFFFu));
    }
    if (c->fileNumber != kvParseFileNumberNone) span(H_1817).putU32At(0, c->fileNumber);
    kvParseFileSpan owner = span(H_0810);
    // The length is limited by both sides: 32 bytes of the source field and the size of the
    // record. A missing record has size 0, so nothing is copied.
    owner.copy(c->ownerName, owner.size() < 32 ? owner.size() : 32, 1);
    // The image type lives in record 0x0815 of sub-heap 0x2804, where the
    // parser reads it.
    kvParseFileSpan type = span(H_0815);
    type.copy(c->imageType, type.size() < 32 ? type.size() : 32, 1);
}

void HeapRewrite::applyExposure(const kvlExposureInfo *e) {
    if (e == nullptr) return;
    // Each value is tested once for its "none" form, and the result governs both places that store
    // it: a float in its own record and a number in 1/32 steps in array 4.
    const bool aperture = !kvParseApertureNone(e->aperture);
    const bool shutter = !kvParseShutterNone(e->shutter);
    const bool bias = !kvParseBiasNone(e->exposureBias);
    const bool flash = !kvParseFlashNone(e->flashLevel);

    kvParseFileSpan values = span(H_1818);
    if (aperture) values.putU32At(8, kvParseFloatBits(e->aperture));
    if (shutter) values.putU32At(4, kvParseFloatBits(e->shutter));
    if (bias) values.putU32At(0, kvParseFloatBits(e->exposureBias));

    MakerArray mn4 = array(ArrayId::Mn4);
    // Elements 4 to 6 of array 4 end at byte 14 (7 x 2), so a shorter array gets none of the
    // three. The steps are 1/32: an aperture value of 5.0 is stored as 160.
    if (mn4.size() >= 14) {
        if (aperture) mn4.set(4, kvParseRoundLow16(double{e->aperture} * 32.0));
        if (shutter) mn4.set(5, kvParseRoundLow16(double{e->shutter} * 32.0));
        if (bias) mn4.set(6, kvParseRoundLow16(double{e->exposureBias} * 32.0));
    }
    if (flash) {
        span(H_1813).putU32At(0, kvParseFloatBits(e->flashLevel));
        // Element 13 ends at byte 28 (14 x 2), which needs a longer array than the three values
        // above. Adding 0.5 before cutting rounds a positive level: 0.75 gives 24.5 and stores 24.
        if (mn4.size() >= 28) mn4.set(13, kvParseTruncLow16(double{e->flashLevel} * 32.0 + 0.5));
    }
    if (e->timerValue != kvParseTimerNone) {
        const uint32_t timer = e->timerValue;
        kvParseFileSpan s = span(H_1805);
        s.copy(&timer, s.size() < 4 ? s.size() : 4, 4);
    }
    if (e->modeFlag != kvParseModeNone) {
        kvParseFileSpan r1026 = span(H_1026);
        // The two places treat other flags differently: record 0x1026 stores 2 for whatever is not
        // 1, while array 1 stores 1 for flag 1, 2 for flag 0 and 0 for the rest. The array is used
        // only when the record is absent.
        if (r1026.found()) {
            r1026.putU16At(2, e->modeFlag == 1 ? 1 : 2);
        } else {
            const uint16_t mode = e->modeFlag == 1 ? 1 : e->modeFlag == 0 ? 2 : 0;
            array(ArrayId::Mn1).set(1, mode);
        }
    }
}

// The record's data in place: nothing is copied, and a record of length 0
// counts as absent.
Status locateInPlace(const kvParseHeapLevel &level, const kvlHeapEntryInfo &info,
                     kvlHeapRequest *r) {
    // An empty record gets a null dest and found 0, which makes span() treat it as missing. For
    // the others, dest is the record's own memory, so later writes change the heap directly.
    r->dest = info.size != 0 ? kvParseHeapRecordView(level, info).data() : nullptr;
    r->size = info.size;
    if (info.size == 0) r->found = 0;
    return Code::OK;
}

} // namespace

Status kvParseLocateHeapRecords(kvlHeapObject heap, kvlHeapRequest **cursor) {
    // Both pointer levels are checked before the walk, which reads requests through the cursor and
    // moves it.
    if (cursor == nullptr || *cursor == nullptr || heap.heapStart == nullptr)
        return Code::BAD_REQUEST;
    return kvParseHeapWalkWith(heap, cursor, locateInPlace);
}

// Answers the library's own status number, unmapped.
extern "C" KVL_EXPORT uint32_t KVL_STDCALL _GetHeapRecordEntryPtr(kvlHeapObject heap,
                                                                  kvlHeapRequest **cursor) {
    // Exceptions must not cross the C interface, so they are answered as status numbers: one for
    // exhausted memory and one for other failures.
    return kv::answerExceptions<uint32_t>(
        [&] { return static_cast<uint32_t>(kvParseLocateHeapRecords(heap, cursor).code()); },
        static_cast<uint32_t>(Code::NO_MEMORY), static_cast<uint32_t>(Code::INTERNAL_ERROR));
}

Status kvParseReplaceHeapRecords(kvlHeapObject *heap, const PixmapInfo *description,
                                 const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                                 kvlPropertyRecord *const *list) {
    if (heap == nullptr || heap->heapStart == nullptr) return Code::BAD_REQUEST;
    HeapRewrite rewrite(heap);
    // Locating is the one step that can fail after the argument check. Values skipped afterwards
    // for want of a record or of room do not change the result, so OK does not mean that
    // everything was written.
    const Status status = rewrite.locate(*heap);
    if (!status.ok()) return status;
    // The order decides conflicts: where two steps reach the same bytes, the later one stands, so
    // the capture and exposure structures win over the property list.
    rewrite.applyList(list);
    rewrite.applyDescription(description);
    rewrite.applyCapture(capture);
    rewrite.applyExposure(exposure);
    return Code::OK;
}

} // namespace kv::parse
