// Developed heaps. The template lists every record a developed heap may
// get; a record is written only when this call gives it a value. Records of
// the source heap that no argument changes are left to the merge, which
// copies them exactly as the source holds them.
#include "output/developedHeap.h"

#include "exif/exifTime.h"
#include "heap/heapMerge.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "output/makerNoteArrays.h"
#include "probe/fileType.h"
#include "props/heapRequests.h"
#include "props/isoSpeed.h"
#include "props/propertyCatalogue.h"
#include "props/recordList.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

// Entries of the template, in list order: X(name, tag, capacity). S_ opens
// a sub-heap, E_ ends one (tag 0); capacity is the fixed buffer, 0 for
// records of variable length.
#define KV_PARSE_DEVELOPED_HEAP_RECORDS(X)                                                         \
    X(H_1803, 0x1803, 8)                                                                           \
    X(H_1810, 0x1810, 28)                                                                          \
    X(H_1817, 0x1817, 4)                                                                           \
    X(H_180E, 0x180E, 12)                                                                          \
    X(H_0805, 0x0805, 0)                                                                           \
    X(S_2804, 0x2804, 0)                                                                           \
    X(H_0815, 0x0815, 32)                                                                          \
    X(E_2804, 0, 0)                                                                                \
    X(S_2807, 0x2807, 0)                                                                           \
    X(H_0810, 0x0810, 32)                                                                          \
    X(H_080A, 0x080A, 64)                                                                          \
    X(S_3004, 0x3004, 0)                                                                           \
    X(H_080B, 0x080B, 32)                                                                          \
    X(H_180B, 0x180B, 4)                                                                           \
    X(E_3004, 0, 0)                                                                                \
    X(E_2807, 0, 0)                                                                                \
    X(S_300B, 0x300B, 0)                                                                           \
    X(H_1029, 0x1029, 8)                                                                           \
    X(H_1027, 0x1027, 12)                                                                          \
    X(H_102A, 0x102A, 66)                                                                          \
    X(H_102D, 0x102D, 92)                                                                          \
    X(H_1033, 0x1033, 0)                                                                           \
    X(H_1834, 0x1834, 0)                                                                           \
    X(H_1038, 0x1038, 0)                                                                           \
    X(H_1039, 0x1039, 0)                                                                           \
    X(H_183B, 0x183B, 0)                                                                           \
    X(H_183D, 0x183D, 40)                                                                          \
    X(H_183E, 0x183E, 0)                                                                           \
    X(H_1881, 0x1881, 0)                                                                           \
    X(H_1882, 0x1882, 0)                                                                           \
    X(H_1081, 0x1081, 0)                                                                           \
    X(H_1082, 0x1082, 0)                                                                           \
    X(H_1083, 0x1083, 0)                                                                           \
    X(H_1084, 0x1084, 0)                                                                           \
    X(H_0085, 0x0085, 0)                                                                           \
    X(H_1086, 0x1086, 0)                                                                           \
    X(H_1087, 0x1087, 0)                                                                           \
    X(H_1088, 0x1088, 0)                                                                           \
    X(H_1089, 0x1089, 0)                                                                           \
    X(H_108A, 0x108A, 0)                                                                           \
    X(H_108B, 0x108B, 0)                                                                           \
    X(H_108C, 0x108C, 0)                                                                           \
    X(H_108D, 0x108D, 0)                                                                           \
    X(H_108E, 0x108E, 0)                                                                           \
    X(H_10AE, 0x10AE, 0)                                                                           \
    X(H_10B4, 0x10B4, 0)                                                                           \
    X(H_10B5, 0x10B5, 0)                                                                           \
    X(H_10AA, 0x10AA, 0)                                                                           \
    X(H_10E0, 0x10E0, 0)                                                                           \
    X(H_5001, 0x5001, 0)                                                                           \
    X(H_5002, 0x5002, 0)                                                                           \
    X(H_5003, 0x5003, 0)                                                                           \
    X(H_5004, 0x5004, 0)                                                                           \
    X(E_300B, 0, 0)                                                                                \
    X(END, 0, 0)

// A slot is a record's place in the list above, and the same number indexes the template, the tag
// array, the request lists and the arrays of Template. H_1803 is 0, H_1810 is 1 and S_2804 is 5.
// Because one list generates the names and the tables, an entry added in the middle renumbers them
// together.
enum Slot : uint8_t {
#define KV_PARSE_DEVELOPED_HEAP_NAME(name, tag, capacity) name,
    KV_PARSE_DEVELOPED_HEAP_RECORDS(KV_PARSE_DEVELOPED_HEAP_NAME) kSlotCount
#undef KV_PARSE_DEVELOPED_HEAP_NAME
};

struct Entry {
    uint16_t tag;     // 0 ends a list
    uint8_t capacity; // fixed buffer; 0 for records of variable length
};

// The template's order is also the order of the merge list, so an S_ entry, its members and its E_
// entry must stay nested as they are.
constexpr Entry kTemplate[kSlotCount] = {
#define KV_PARSE_DEVELOPED_HEAP_ENTRY(name, tag, capacity) {tag, capacity},
    KV_PARSE_DEVELOPED_HEAP_RECORDS(KV_PARSE_DEVELOPED_HEAP_ENTRY)
#undef KV_PARSE_DEVELOPED_HEAP_ENTRY
};
// The tags alone, in slot order, as heapSlotOf searches a plain array of tags at compile time.
constexpr uint16_t kTemplateTags[kSlotCount] = {
#define KV_PARSE_DEVELOPED_HEAP_TAG(name, tag, capacity) tag,
    KV_PARSE_DEVELOPED_HEAP_RECORDS(KV_PARSE_DEVELOPED_HEAP_TAG)
#undef KV_PARSE_DEVELOPED_HEAP_TAG
};

// The record a property lives in (its own, or its array's); kSlotCount when
// the template has none.
constexpr PropertyTable<uint16_t> kSlotOfId = tabulate(
    [](uint16_t id) { return heapSlotOf(kTemplateTags, heapPlaceOf(id)); }, uint16_t{kSlotCount});
constexpr Slot slotOf(uint16_t propertyId) { return static_cast<Slot>(kSlotOfId[propertyId]); }

// Goes by the tag, so the E_ entries, whose tag is 0, are judged by that tag and not by their
// name.
bool isSubHeap(Slot s) { return kvlHeapIsSubHeap(kTemplate[s].tag); }

// Properties written whole over the record the catalogue places them in.
constexpr uint16_t kWhole[] = {
    PROP_MN000F_GROUP, PROP_MN000F,   PROP_MN0080, PROP_MN0081, PROP_MN0090_GROUP, PROP_MN0090,
    PROP_MN0091,       PROP_MN0092,   PROP_MN0093, PROP_MN0094, PROP_MN0010,       PROP_MN0013,
    PROP_MN0015,       PROP_MN00AA,   PROP_MN00E0, PROP_MN4001, PROP_MN4002,       PROP_MN4003,
    PROP_MN4004,       PROP_ROTATION, PROP_MN00AE, PROP_MN00B4, PROP_MN00B5,       PROP_MN0012,
    PROP_MN00A0,       PROP_MN00A1,   PROP_MN00A2, PROP_MN00A3, PROP_MN00A4,       PROP_MN00B0,
    PROP_MN00B1,       PROP_MN00B2,   PROP_MN00B3};
static_assert(answersAll(kSlotOfId, kWhole, uint16_t{kSlotCount}),
              "the template holds every record written whole");

// The record of a property the record pass changes, checked at compile
// time: a property the template has no record for does not compile.
constexpr Slot checkedSlot(uint16_t id) {
    return slotOf(id) != kSlotCount ? slotOf(id) : throw "the template has no record for it";
}
// A template variable, so that a missing record stops the build instead of giving kSlotCount,
// which would index past the arrays of Template.
template <uint16_t Id> constexpr Slot kSlotOf = checkedSlot(Id);

// The record of a maker array (MN1 or MN4).
constexpr Slot arraySlot(ArrayId array) {
    return array == ArrayId::Mn4 ? kSlotOf<PROP_MN4_14> : kSlotOf<PROP_MN1_4>;
}
static_assert(arraySlot(ArrayId::Mn4) == H_102A && arraySlot(ArrayId::Mn1) == H_102D,
              "the arrays' records");

constexpr bool writtenWhole(uint16_t id) {
    for (uint16_t whole : kWhole)
        if (whole == id) return true;
    return false;
}
// Kept apart from kSlotOfId because having a place in a record does not mean filling it.
// PROP_MN1_4 lives in 0x102D but is one element of it; it is not in kWhole, so it gets kSlotCount
// here and can never replace the whole array.
constexpr PropertyTable<uint16_t> kWholeSlotOfId = tabulate(
    [](uint16_t id) { return writtenWhole(id) ? uint16_t{slotOf(id)} : uint16_t{kSlotCount}; },
    uint16_t{kSlotCount});
Slot wholeSlot(uint16_t id) { return static_cast<Slot>(kWholeSlotOfId[id]); }

constexpr char kFirmware[] = "Firmware Version 00.00";
constexpr char kMaker[] = "Tavex";
// Smallest size of the text records written from properties, and the size of the empty 0x0805
// record written when no text is given.
constexpr uint32_t kCommentMinimum = 256;
// Static storage, as refer() keeps the pointer until the merge.
constexpr uint8_t kZeroComment[kCommentMinimum] = {};

// The values of one build.
class Template {
public:
    // Points each fixed-size record at its buffer from the start. The pointers lead into the
    // object itself, which is why it cannot be copied. No record counts as present yet: having a
    // buffer is not the same as having a value.
    Template() {
        for (int s = 0; s < kSlotCount; ++s) {
            if (kTemplate[s].capacity != 0) {
                value_[s] = fixed_[s];
                size_[s] = kTemplate[s].capacity;
            }
        }
        // The two arrays start from their initialised form and not from zeros, so an element that
        // neither the source nor an argument supplies keeps its initial value. The copies must not
        // exceed the list's capacities, 66 and 92 bytes.
        kvlMakerNoteArray4 array4;
        kvlMakerNoteArray1 array1;
        kvParseInitMakerNoteArrays(&array4, &array1);
        std::memcpy(fixed_[H_102A], &array4, sizeof array4);
        std::memcpy(fixed_[H_102D], &array1, sizeof array1);
    }
    ~Template() {
        for (void *block : read_) kvlFree(block);
        for (void *block : owned_) kvlFree(block);
    }
    Template(const Template &) = delete;
    Template &operator=(const Template &) = delete;

    // Fills the fixed buffers from the source heap and reads the variable
    // records whose values the build may look at or change.
    Status read(const kvlHeapObject &heap) {
        kvlHeapRequest list[kSlotCount];
        for (int s = 0; s < kSlotCount; ++s) {
            // Fixed records are read straight into their buffers. Of the variable ones only four
            // are fetched, into blocks the reader allocates; the rest keep a null destination,
            // since the build never looks at their old contents.
            list[s] = kvlHeapRequest{kTemplate[s].tag, 1, nullptr, kTemplate[s].capacity};
            if (kTemplate[s].capacity != 0)
                list[s].dest = fixed_[s];
            else if (s == H_1086 || s == H_108C || s == H_10B4 || s == H_5003)
                list[s].dest = &read_[s];
        }
        const Status status = readHeapObject(heap, list);
        // Blocks the reader may already have stored in read_ are freed by the destructor, so
        // nothing needs undoing here.
        if (!status.ok()) return status;
        for (int s = 0; s < kSlotCount; ++s) {
            // What was found is noted in inSource_, not in present_. A record merely read must not
            // be rewritten: the merge copies it from the source itself.
            if (isSubHeap(static_cast<Slot>(s)) || list[s].found == 0) continue;
            if (kTemplate[s].capacity != 0) {
                inSource_[s] = true;
            } else if (read_[s] != nullptr) {
                inSource_[s] = true;
                value_[s] = static_cast<uint8_t *>(read_[s]);
                size_[s] = list[s].size;
            }
        }
        return Code::OK;
    }

    // A fixed buffer, which the caller changes: its record is written whole.
    uint8_t *change(Slot s) {
        present_[s] = true;
        return fixed_[s];
    }
    // k counts 32-bit words, so word 6 starts at byte 24. Going through change() marks the record
    // present, whereas the readers u32() and u16() leave the marks alone.
    void putU32(Slot s, uint32_t k, uint32_t v) { std::memcpy(change(s) + 4 * k, &v, 4); }
    uint32_t u32(Slot s, uint32_t k) const {
        uint32_t v;
        std::memcpy(&v, fixed_[s] + 4 * k, 4);
        return v;
    }
    // k counts 16-bit elements here: element 25 starts at byte 50. memcpy avoids any demand on the
    // alignment of the byte buffer.
    void putU16(Slot s, uint32_t k, uint16_t v) { std::memcpy(change(s) + 2 * k, &v, 2); }
    uint16_t u16(Slot s, uint32_t k) const {
        uint16_t v;
        std::memcpy(&v, fixed_[s] + 2 * k, 2);
        return v;
    }

    // A record written whole from bytes that stay valid for the call.
    void refer(Slot s, const uint8_t *data, uint32_t size) {
        // Only the pointer is kept, so the bytes must last until the merge has run. The slot's
        // fixed buffer, if it has one, is no longer its value after this.
        value_[s] = data;
        size_[s] = size;
        present_[s] = true;
    }
    // A zero-filled block of n bytes owned by the build as the record's value.
    uint8_t *own(Slot s, uint32_t n) {
        // The new block is obtained before the old one is freed, so a failed allocation leaves the
        // slot's earlier value intact.
        void *block = kvlAlloc(n);
        if (block == nullptr) return nullptr;
        kvlFree(owned_[s]);
        owned_[s] = block;
        refer(s, static_cast<uint8_t *>(block), n);
        return static_cast<uint8_t *>(block);
    }

    // The record's current value copied into a block of the build's own,
    // which becomes its value, so that it can be changed.
    uint8_t *ownCopy(Slot s) {
        const uint32_t n = size_[s];
        auto *block = static_cast<uint8_t *>(kvlAlloc(n));
        if (block == nullptr) return nullptr;
        std::memcpy(block, value_[s], n);
        // Freed only after the copy, because value_ may point into this very block. That happens
        // when a PROP_COLOR_SPACE record made the 0x10B4 value and the colour-space step then
        // changes it.
        kvlFree(owned_[s]);
        owned_[s] = block;
        refer(s, block, n);
        return block;
    }

    // The record has a value, from the source or this build.
    bool has(Slot s) const { return value_[s] != nullptr && (present_[s] || inSource_[s]); }
    const uint8_t *value(Slot s) const { return value_[s]; }
    uint32_t size(Slot s) const { return size_[s]; }
    bool present(Slot s) const { return present_[s]; }
    // Withdraws the value from the merge list but keeps the bytes. A record of the source then
    // passes through the merge unchanged; without one there, none is written.
    void drop(Slot s) { present_[s] = false; }

    // The merge list: every record this build gave a value, in template
    // order; sub-heaps always take part (an empty new one is dropped, one
    // of the source without changes is copied).
    void mergeList(kvlHeapRequest *list) const {
        for (int s = 0; s < kSlotCount; ++s) {
            const bool sub = isSubHeap(static_cast<Slot>(s));
            list[s] =
                kvlHeapRequest{kTemplate[s].tag, static_cast<uint16_t>(sub || present_[s] ? 1 : 0),
                               const_cast<uint8_t *>(value_[s]), sub ? 0 : size_[s]};
        }
    }

private:
    // 92 is the largest capacity in the list, that of 0x102D. A fixed record with a larger
    // capacity needs this dimension raised with it.
    uint8_t fixed_[kSlotCount][92] = {};
    const uint8_t *value_[kSlotCount] = {};
    uint32_t size_[kSlotCount] = {};
    bool present_[kSlotCount] = {};
    bool inSource_[kSlotCount] = {};
    void *read_[kSlotCount] = {};  // blocks the reader allocated
    void *owned_[kSlotCount] = {}; // blocks this build allocated
};

// Copies a text of at most n bytes into a cleared field of n bytes, with its
// NUL when it fits.
void putText(uint8_t *field, uint32_t n, const char *text, uint32_t maxText) {
    std::memset(field, 0, n);
    // The length is limited by both the source field and the target, so neither is overrun. A text
    // that fills all n bytes is stored without a NUL.
    std::memcpy(field, text, strnlen(text, std::min(maxText, n)));
}

// Fills 0x1810, 0x1803 and 0x080A from the image description. It runs before the record pass, so a
// PROP_ORIENTATION or PROP_MAKE record can still replace what is set here.
void applyImage(Template &t, const PixmapInfo &image) {
    const uint8_t fileType = image.fileType;
    t.putU32(H_1810, 0, image.width);
    t.putU32(H_1810, 1, image.height);
    uint32_t bits;
    const float aspect = image.aspect;
    // The float is stored as its bit pattern, not converted to an integer.
    std::memcpy(&bits, &aspect, 4);
    t.putU32(H_1810, 2, bits);
    t.putU32(H_1810, 3, 0);
    t.putU32(H_1810, 4, image.bitsPerSample);
    t.putU32(H_1810, 5, image.bitsPerPixel);
    // Starts from the word already in the buffer, which is the source's when there is one. Bits
    // are only added, so those set in the source survive even when the image does not ask for
    // them.
    uint32_t word6 = t.u32(H_1810, 6);
    if (image.colour != 0) word6 |= 0x1;
    if ((image.flags & 0x2) != 0) word6 |= 0x100;
    t.putU32(H_1810, 6, word6);

    uint32_t format = fileType == KVL_FILE_HEAP_TIFF || fileType == KVL_FILE_HEAP_TIFF16
                          ? 0x00030000
                          : 0x00010000;
    // The low part depends on kind: 2 adds 1, 3 adds 2, anything else adds nothing. Kind 3 with a
    // heap TIFF type gives 0x00030002, kind 2 with another type gives 0x00010001.
    if (image.kind == 2) format += 1;
    if (image.kind == 3) format += 2;
    t.putU32(H_1803, 0, format);
    const float factor = image.bitsPerPixelOfFile;
    std::memcpy(&bits, &factor, 4);
    t.putU32(H_1803, 1, bits);

    // "Tavex", its NUL, the model text and its NUL (at most 6 + 32 + 1 bytes).
    uint8_t *makeModel = t.change(H_080A);
    std::memset(makeModel, 0, 64);
    std::memcpy(makeModel, kMaker, sizeof kMaker);
    std::memcpy(makeModel + sizeof kMaker, image.model, strnlen(image.model, sizeof image.model));
}

void applyCapture(Template &t, const kvlCaptureInfo &capture) {
    // Added in 64 bits so that the zone offset cannot overflow the sum; the record then takes the
    // low 32 bits. Just the first of its three words is set, so the other two keep the source's
    // values, or zero without a source.
    const int64_t local = int64_t{capture.captureTime} + kvParseLocalZoneOffset();
    t.putU32(H_180E, 0, static_cast<uint32_t>(static_cast<uint64_t>(local)));
    t.putU32(H_1817, 0, capture.fileNumber);
    putText(t.change(H_0810), 32, capture.ownerName, sizeof capture.ownerName);
    putText(t.change(H_0815), 32, capture.imageType, sizeof capture.imageType);
}

// Each field has its own value for "not given", and such a field leaves its array element alone:
// 0xFFFF for the timer, -1 for flash level and aperture, 100 for bias and shutter, 0xFF for the
// mode. Zero is therefore a real value in each of them.
void applyExposure(Template &t, const kvlExposureInfo &e) {
    const uint16_t timer = e.timerValue;
    const float flash = e.flashLevel, bias = e.exposureBias, shutter = e.shutter,
                aperture = e.aperture;
    const uint8_t mode = e.modeFlag;
    if (timer != 0xFFFF) t.putU16(H_102D, 2, timer);
    // The levels are stored in steps of 1/32, so an exposure bias of 1.0 becomes 32. The flash
    // level goes through the truncating helper with 0.5 added beforehand: 2.0 passes 64.5.
    if (flash != -1.0f) t.putU16(H_102A, 13, kvParseTruncLow16(double{flash} * 32.0 + 0.5));
    if (bias != 100.0f) t.putU16(H_102A, 6, kvParseRoundLow16(double{bias} * 32.0));
    if (shutter != 100.0f) t.putU16(H_102A, 5, kvParseRoundLow16(double{shutter} * 32.0));
    if (aperture != -1.0f) t.putU16(H_102A, 4, kvParseRoundLow16(double{aperture} * 32.0));
    if (mode != 0xFF) {
        // Marks the array as changed for any given mode, though only modes 1 and 0 set element 1,
        // to 1 and 2.
        t.change(H_102D);
        if (mode == 1) t.putU16(H_102D, 1, 1);
        if (mode == 0) t.putU16(H_102D, 1, 2);
    }
}

// State of the record pass that later steps use.
struct RecordPass {
    // Set when a PROP_MN1_23 record brings a third value other than 32; buildFromTemplate acts on
    // it after the pass.
    bool focalFixUp = false;
};

// A record {u16 c; u16 values} into 0x102D from element first: value k + 1
// while c >= 4 + 2k, c bounded by the payload.
void putCountedValues(Template &t, const kvParseRecordView &r, uint32_t first, uint32_t maxValues,
                      bool keepSet16) {
    if (!r.holds(0, 2)) return;
    // c is a byte count that includes its own two bytes. With c = 6, k = 0 needs 4 and k = 1 needs
    // 6, so two values are taken, from bytes 2 and 4. Capping c at the payload length keeps a
    // count that is too large from reading beyond the record.
    const uint32_t c = std::min<uint32_t>(r.u16(0), r.length);
    for (uint32_t k = 0; k < maxValues && c >= 4 + 2 * k; ++k) {
        const uint32_t index = first + k;
        // Element 16 is taken only while it is still unset.
        if (keepSet16 && index == 16 && t.u16(H_102D, 16) != kvlArrayUnsetSigned) continue;
        t.putU16(H_102D, index, r.u16(2 + 2 * k));
    }
    // Marks the array present even if its one value was passed over because element 16 was already
    // set.
    if (c >= 4) t.change(H_102D);
}

// One u16 of the payload into the array element the property's place names.
void putU16Element(Template &t, const kvParseRecordView &r) {
    // The catalogue supplies both the array and the element, so one routine serves the properties
    // that are a single 16-bit element.
    const PropertyPlace place = placeOf(r.id);
    if (r.holds(0, 2)) t.putU16(arraySlot(place.array), place.element, r.u16(0));
}

// Turns one property record into changes of the template. A payload too short for its property is
// skipped with OK, not refused; the one failure is NO_MEMORY. The holds() tests must precede the
// reads, and also the subtractions from r.length, which would wrap on a shorter record.
Status applyRecord(Template &t, const kvParseRecordView &r, const PixmapInfo *image,
                   RecordPass &pass) {
    const PropertyPlace place = placeOf(r.id);
    const uint32_t k = place.element;
    switch (r.id) {
    case PROP_TEXT_1: {
        // The block is zero-filled and at least 256 bytes long: a 10-byte text is followed by 246
        // zeros, while one of 300 bytes takes exactly 300 and gets no extra NUL.
        uint8_t *block = t.own(kSlotOf<PROP_TEXT_1>, std::max(r.length, kCommentMinimum));
        if (block == nullptr) return Code::NO_MEMORY;
        if (r.length != 0) std::memcpy(block, r.payload, r.length);
        return Code::OK;
    }
    case PROP_TEXT_11: {
        if (!r.holds(0, 12)) return Code::OK;
        // The text's length stands at byte 8 and the text at byte 12. The stated length is cut to
        // what the payload really holds: 100 stated in a 50-byte record gives 38.
        const uint32_t n = std::min(r.u32(8), r.length - 12);
        uint8_t *block = t.own(kSlotOf<PROP_TEXT_11>, std::max(n, kCommentMinimum));
        if (block == nullptr) return Code::NO_MEMORY;
        if (n != 0) std::memcpy(block, r.payload + 12, n);
        return Code::OK;
    }
    case PROP_MN1_5:
        if (r.holds(0, 4)) {
            t.putU16(H_102D, k, r.u16(0));
            // One record feeds both arrays. Element 9 of 0x102A is the second value plus one when
            // the first is 1, so 1 and 3 store 4; any other first value stores 0.
            t.putU16(H_102A, 9, r.u16(0) == 1 ? static_cast<uint16_t>(r.u16(2) + 1) : 0);
        }
        return Code::OK;
    case PROP_MN0005:
        if (r.holds(0, 12)) std::memcpy(t.change(kSlotOf<PROP_MN0005>), r.payload, 12);
        return Code::OK;
    case PROP_MN0002:
        if (r.holds(0, 8)) std::memcpy(t.change(kSlotOf<PROP_MN0002>), r.payload, 8);
        return Code::OK;
    case PROP_MN4_7:
        if (r.holds(0, 4)) {
            t.putU16(kSlotOf<PROP_MN4_7>, k, r.u16(0));
            t.putU16(kSlotOf<PROP_MN4_7>, k + 1, r.u16(2));
        }
        return Code::OK;
    case PROP_ORIENTATION:
        // The place counts 16-bit elements but putU32 counts 32-bit words, hence the halving:
        // element 6 and word 3 both start at byte 12. A non-zero value at byte 4 makes the record
        // be ignored.
        if (r.holds(0, 6) && r.u16(4) == 0) t.putU32(kSlotOf<PROP_ORIENTATION>, k / 2, r.u32(0));
        return Code::OK;
    case PROP_MN1_3:
        // An unset value is not written, so it cannot wipe out one the array already has.
        if (r.holds(0, 2) && r.u16(0) != kvlArrayUnset) t.putU16(kSlotOf<PROP_MN1_3>, k, r.u16(0));
        return Code::OK;
    // Element 16 is shared with PROP_ISO. An ISO record applied earlier has set it, and the flag
    // stops these values from overwriting it.
    case PROP_MN1_10: putCountedValues(t, r, k, 8, true); return Code::OK;
    case PROP_ISO:
        if (r.holds(0, 2)) {
            const uint16_t iso = r.u16(0);
            t.putU16(kSlotOf<PROP_ISO>, k, kvParseIsoCodeFromSpeed(iso));
            // Element 16 takes the plain speed with bit 0x4000 set, so 100 becomes 0x4064, but
            // just when it holds 0 or the unset value. A value from the source or from an earlier
            // record wins.
            const uint16_t old = t.u16(H_102D, 16);
            if (old == 0 || old == kvlArrayUnsetSigned) t.putU16(H_102D, 16, iso | 0x4000);
        }
        return Code::OK;
    case PROP_MN000C:
        if (r.holds(0, 4)) t.putU32(kSlotOf<PROP_MN000C>, 0, r.u32(0));
        return Code::OK;
    case PROP_MN1_4:
    case PROP_MN4_14:
    case PROP_MN4_24:
    case PROP_MN1_7:
    case PROP_MN1_20:
    case PROP_MN1_29:
    case PROP_MN1_18:
    case PROP_MN1_40:
    case PROP_MN1_42: putU16Element(t, r); return Code::OK;
    case PROP_MN1_23:
        if (r.holds(0, 6)) {
            for (uint32_t i = 0; i < 3; ++i) t.putU16(kSlotOf<PROP_MN1_23>, k + i, r.u16(2 * i));
            // The rescaling waits until the pass is over, since a later record may still change
            // 0x1029 or the unit it depends on.
            if (r.u16(4) != 32) pass.focalFixUp = true;
        }
        return Code::OK;
    case PROP_MN4_16:
        if (r.holds(0, 6)) {
            t.putU16(kSlotOf<PROP_MN4_16>, k, r.u16(0));
            // The float begins at byte 2, right after the 16-bit value, and is stored in steps of
            // 1/32.
            t.putU16(kSlotOf<PROP_MN4_16>, k + 1, kvParseRoundLow16(double{r.f32(2)} * 32.0));
        }
        return Code::OK;
    case PROP_MN4_15:
        if (r.holds(0, 4))
            t.putU16(kSlotOf<PROP_MN4_15>, k, kvParseRoundLow16(double{r.f32(0)} * 32.0));
        return Code::OK;
    case PROP_MN1_32: putCountedValues(t, r, k, 6, false); return Code::OK;
    case PROP_MN1_26:
        if (r.holds(0, 4)) {
            t.putU16(kSlotOf<PROP_MN1_26>, k, r.u16(0));
            t.putU16(kSlotOf<PROP_MN1_26>, k + 1, r.u16(2));
        }
        return Code::OK;
    case PROP_COLOR_SPACE: {
        if (!r.holds(0, 2)) return Code::OK;
        // Reduced to two values: 1 stays 1, anything else becomes 2. The record keeps the
        // payload's length, with zeros after the first two bytes.
        const uint16_t v = r.u16(0) == 1 ? 1 : 2;
        uint8_t *block = t.own(H_10B4, r.length);
        if (block == nullptr) return Code::NO_MEMORY;
        std::memcpy(block, &v, 2);
        return Code::OK;
    }
    case PROP_MN4003: {
        // Taken only over a value whose first u16 is set.
        if (!t.has(H_5003) || t.size(H_5003) < 2) return Code::OK;
        uint16_t first;
        std::memcpy(&first, t.value(H_5003), 2);
        // A source without the record, or with a zero first value, keeps what it has. This case
        // returns before the general whole-record step below, which would replace the record
        // unconditionally.
        if (first != 0) t.refer(H_5003, r.payload, r.length);
        return Code::OK;
    }
    case PROP_MAKE: {
        if (!r.holds(0, 4)) return Code::OK;
        uint8_t *record = t.change(kSlotOf<PROP_MAKE>);
        std::memset(record, 0, 64);
        // The smallest of the stated length, the bytes really present and the record's 64. The
        // stated length also decides where the model starts, even if the make text ends sooner: a
        // length of 6 puts the model at byte 6, with room for 57 bytes.
        const uint32_t n = std::min({r.u32(0), r.length - 4, uint32_t{64}});
        std::memcpy(record, r.payload + 4,
                    strnlen(reinterpret_cast<const char *>(r.payload + 4), n));
        if (n < 64 && image != nullptr) {
            const uint32_t room = 64 - n - 1; // the model text's NUL stays within the record
            std::memcpy(record + n, image->model,
                        strnlen(image->model, std::min<uint32_t>(room, sizeof image->model)));
        }
        // Guarantees the ending zeros even when a make text of 64 bytes has filled the record.
        record[62] = record[63] = 0;
        return Code::OK;
    }
    default: break;
    }
    // Properties without a case of their own end here: those in kWhole replace their record by the
    // payload, others are ignored. The payload is not copied, so the property list must stay valid
    // until the merge is done.
    const Slot s = wholeSlot(r.id);
    if (s != kSlotCount) t.refer(s, r.payload, r.length);
    return Code::OK;
}

// u16 at byte 20 of a record, 0 when it is absent or shorter.
uint16_t colourWord(const Template &t, Slot s) {
    // The word covers bytes 20 and 21, hence the minimum of 22. Returning 0 for a missing record
    // lets the caller fall back to another one.
    if (!t.has(s) || t.size(s) < 22) return 0;
    uint16_t v;
    std::memcpy(&v, t.value(s) + 20, 2);
    return v;
}

// Applies the inputs in a fixed order: firmware text, image, capture, exposure, then property
// records, so a later input overrides an earlier one in the same field. The steps after the record
// pass look at the combined result, and only then is the merge list made. *out is written on
// success alone.
Status buildFromTemplate(Template &t, const kvlHeapObject *sourceHeap, const PixmapInfo *image,
                         const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                         kvlPropertyRecord *const *list, DevelopedHeapForm form,
                         const kvlHeapExtraInfo *extra, kvlHeapObject *out) {
    // Firmware text: empty in the first form.
    uint8_t *firmware = t.change(H_080B);
    std::memset(firmware, 0, 32);
    if (form == DevelopedHeapForm::Extended) std::memcpy(firmware, kFirmware, sizeof kFirmware);

    if (image != nullptr) applyImage(t, *image);
    if (capture != nullptr) applyCapture(t, *capture);
    if (exposure != nullptr) applyExposure(t, *exposure);

    RecordPass pass;
    Status status;
    kvParseForEachRecord(list, [&](const kvParseRecordView &r) {
        // The walk is not stopped by a failure, so the first bad status is kept by skipping the
        // records that follow.
        if (status.ok()) status = applyRecord(t, r, image, pass);
    });
    if (!status.ok()) return status;

    // Focal fix-up of 0x1029 element 1 by the focal unit of 0x102D.
    const uint16_t unit = t.u16(H_102D, 25);
    if (pass.focalFixUp && t.has(H_1029) && unit != 32)
        t.putU16(H_1029, 1, kvParseRescaleFocal(t.u16(H_1029, 1), unit));

    // Colour space: Adobe RGB (4) in 0x108C, else 0x1086, marks 0x10B4.
    uint16_t space = colourWord(t, H_108C);
    if (space == 0) space = colourWord(t, H_1086);
    if (space == 4 && t.has(H_10B4) && t.size(H_10B4) >= 1) {
        // The value may be the source's block or a caller's payload, neither of which is to be
        // altered, so the change is made in a copy. Only the first byte is set, which needs the
        // size of at least 1 tested above.
        uint8_t *copy = t.ownCopy(H_10B4);
        if (copy == nullptr) return Code::NO_MEMORY;
        copy[0] = 2;
    }

    if (extra != nullptr) {
        const kvlHeapExtraInfo x = *extra;
        // Ten 32-bit words make the 40 bytes of the 0x183D buffer. The one field that is not
        // already a word is converted with kvParseTruncI32.
        const uint32_t words[10] = {x.a, x.b, x.c, x.d,
                                    x.e, x.f, x.g, static_cast<uint32_t>(kvParseTruncI32(x.h)),
                                    x.i, x.j};
        std::memcpy(t.change(H_183D), words, sizeof words);
    }
    if (form == DevelopedHeapForm::First && image != nullptr) {
        // Whatever exposure and property records put into the two arrays is given up here. The
        // merge then keeps the source's arrays, or writes none if there is no source.
        t.drop(H_102A);
        t.drop(H_102D);
    }
    // Tests present() and not has(): a comment that exists only in the source is replaced by 256
    // zero bytes unless this build supplies a text.
    if (!t.present(H_0805)) t.refer(H_0805, kZeroComment, kCommentMinimum);

    // Made last, because the list takes the value pointers as they are at this moment. The
    // template must stay alive until the merge returns.
    kvlHeapRequest merge[kSlotCount];
    t.mergeList(merge);
    kvlHeapObject built{};
    status = kvParseMergeHeap(sourceHeap, merge, &built);
    if (!status.ok()) {
        // A failed merge may leave a block behind. It is freed here, and *out stays as the caller
        // had it.
        kvlFree(built.block);
        return status;
    }
    // Without an image there is no file type, and 0 stands for that, so the merged heap keeps the
    // type the merge gave it.
    const uint8_t fileType = image != nullptr ? image->fileType : 0;
    if (fileType == KVL_FILE_HEAP_TIFF || fileType == KVL_FILE_HEAP_TIFF16) {
        // The object and the block's header name the same type.
        std::memcpy(built.type, "TIFP", 4);
        std::memcpy(static_cast<uint8_t *>(built.block) + 10, "TIFP", 4);
    }
    *out = built;
    return Code::OK;
}

// The heap of a host's file as kvParseGetPropHeapObject hands it out; kind 0
// (no heap) leaves heap empty.
Status probeHeap(Source &source, uint8_t *kind, kvlHeapObject *heap) {
    // The probe fills these three as well; they are not needed here and are dropped.
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    *kind = 0;
    const Status status = getPropHeapObject(source, kind, heap, &sof, &appMarkers, &tiffInfo);
    // A failure and a kind of 0 are cleaned up alike, so afterwards a non-null block means a heap
    // that the caller must free.
    if (!status.ok() || *kind == 0) {
        freeHeapObject(*heap);
        *heap = kvlHeapObject{};
    }
    return status;
}

// The file's heap for the developed-file exports: NOT_THIS_FORMAT without one.
Status probeHeapFile(Source &source, kvlHeapObject *heap) {
    uint8_t kind;
    const Status status = probeHeap(source, &kind, heap);
    if (!status.ok()) return status;
    // Turns "no heap" into a failure for callers that cannot work without one, whereas
    // kvParseBuildDevelopedHeap accepts it and builds from nothing.
    return kind == 0 ? Status(Code::NOT_THIS_FORMAT) : Status(Code::OK);
}

} // namespace

// Runs probe, read and build in turn. The source is optional, and the heap read from it belongs to
// this function until the end. The template is a local object, so the blocks it gathered are freed
// on each way out.
Status kvParseBuildDevelopedHeap(Source *source, const PixmapInfo *image,
                                 const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                                 kvlPropertyRecord *const *list, kvlHeapObject *out,
                                 DevelopedHeapForm form, const kvlHeapExtraInfo *extra) {
    // Checked before the source is touched. kvParseMapStatus gives BAD_REQUEST the public number
    // INVALID_PARAMETER.
    if (out == nullptr) return Code::BAD_REQUEST;
    Template t;
    kvlHeapObject heap{};
    if (source != nullptr) {
        uint8_t kind;
        Status status = probeHeap(*source, &kind, &heap);
        // A file the probe does not know, or one without a heap, is built
        // over as if no source were given.
        if (status == Code::NOT_THIS_FORMAT) status = Code::OK;
        if (status.ok() && heap.block != nullptr) status = t.read(heap);
        // Failures other than an unknown format, such as a read error, do end the build; otherwise
        // the result would silently lack the source's records.
        if (!status.ok()) {
            freeHeapObject(heap);
            return status;
        }
    }
    // The source heap is freed only after this call, because the merge copies unchanged records
    // out of it.
    const Status status = buildFromTemplate(t, heap.block != nullptr ? &heap : nullptr, image,
                                            capture, exposure, list, form, extra, out);
    freeHeapObject(heap);
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

namespace {

kvlResult buildDevelopedHeap(kvlStream *source, const PixmapInfo *image,
                             const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                             kvlPropertyRecord *const *list, kvlHeapObject *out,
                             DevelopedHeapForm form, const kvlHeapExtraInfo *extra) {
    // A null source is allowed and means building without one; a stream that is given must be
    // readable.
    if (source != nullptr && !kvParseCanRead(source)) return kvParseResult(INVALID_PARAMETER);
    return guardedExport([&] {
        Source from(source);
        // The wrapper object exists even for a null stream, so its address is passed on only when
        // there is a stream behind it.
        return kvParseBuildDevelopedHeap(source != nullptr ? &from : nullptr, image, capture,
                                         exposure, list, out, form, extra);
    });
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObject(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlHeapObject *out) {
    // The first form leaves the firmware text empty and, when an image is given, does not write
    // the two maker arrays.
    return buildDevelopedHeap(source, image, capture, exposure, list, out, DevelopedHeapForm::First,
                              nullptr);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlHeapObject *out) {
    return buildDevelopedHeap(source, image, capture, exposure, list, out,
                              DevelopedHeapForm::Extended, nullptr);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx2(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, const kvlHeapExtraInfo *extra,
    kvlHeapObject *out) {
    // The only one of the three creating exports that passes extra on, and so the only one that
    // can write 0x183D.
    return buildDevelopedHeap(source, image, capture, exposure, list, out,
                              DevelopedHeapForm::Extended, extra);
}

// Derives a developed heap from the file's own, changing just the records 0x1803 and 0x1810. The
// two unnamed numbers are accepted and ignored. On success the caller owns the block in *out.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetHeapObjectDeveloped(kvlStream *stream,
                                                                          const PixmapInfo *image,
                                                                          uint32_t, uint32_t,
                                                                          kvlHeapObject *out) {
    if (!kvParseCanRead(stream) || image == nullptr || out == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    return guardedExport([&]() -> kvlResult {
        Source source(stream);
        kvlHeapObject heap{};
        Status status = probeHeapFile(source, &heap);
        if (!status.ok()) return toResult(status);

        uint32_t format[2] = {}, info[7] = {};
        // The sizes are those of the template, 8 and 28 bytes, and the entry with tag 0 ends the
        // list.
        kvlHeapRequest read[] = {
            {0x1803, 1, format, sizeof format}, {0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
        status = readHeapObject(heap, read);
        if (!status.ok()) {
            freeHeapObject(heap);
            return toResult(status);
        }
        // With either record missing there is nothing to adapt. The heap is handed over as it is,
        // so it must not be freed on this path.
        if (read[0].found == 0 || read[1].found == 0) {
            *out = heap; // the caller owns the file's own heap
            return 0;
        }
        // Only the low byte of the old format counts, and the whole word is replaced. 0x00030001
        // has low byte 1 and becomes 0x00010002; low byte 3 does so only if the low byte of word 6
        // is 0. The second word of the record is kept.
        const uint8_t v = static_cast<uint8_t>(format[0]);
        format[0] = v == 1 || v == 2 || (v == 3 && static_cast<uint8_t>(info[6]) == 0) ? 0x00010002
                                                                                       : 0x00010000;
        // Words 0 to 2 take the image's second set of dimensions; words 3 to 5 go back as they
        // were read.
        info[0] = image->width2;
        info[1] = image->height2;
        const float aspect = image->aspect2;
        std::memcpy(&info[2], &aspect, 4);
        // Clears bits 8 to 15 and leaves the others: 0x00000101 becomes 0x00000001.
        info[6] &= ~0xFF00u;
        kvlHeapRequest merge[] = {
            {0x1803, 1, format, sizeof format}, {0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
        kvlHeapObject built{};
        // The merge reads from the file's heap, so that heap is freed only after it, and before
        // the status is looked at, which covers both outcomes.
        status = kvParseMergeHeap(&heap, merge, &built);
        freeHeapObject(heap);
        if (!status.ok()) {
            kvlFree(built.block);
            return toResult(status);
        }
        *out = built;
        return 0;
    });
}

// The result tells whether the file has a heap with both records and whether the developed copy
// can be built from it.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseSetDeveloped(kvlStream *stream, uint16_t,
                                                                uint16_t) {
    if (!kvParseCanRead(stream)) return kvParseResult(INVALID_PARAMETER);
    return guardedExport([&]() -> kvlResult {
        Source source(stream);
        kvlHeapObject heap{};
        Status status = probeHeapFile(source, &heap);
        if (!status.ok()) return toResult(status);
        kvParseHeapRequests requests;
        // No early return on failure here: the steps below are skipped by the status, so the heap
        // is freed in one place.
        status = readHeapObject(heap, requests.list);
        if (status.ok() && (requests[HR_1803].found == 0 || requests[HR_1810].found == 0))
            status = Code::NOT_THIS_FORMAT;
        if (status.ok()) {
            // The developed copy: 0x1810 with bits 8 to 15 of its seventh word
            // cleared. It is built and checked, but neither written nor handed out.
            uint32_t info[7];
            // The change is made in a local copy of the record, so the bytes held by requests stay
            // as they were read.
            std::memcpy(info, requests[HR_1810].dest, sizeof info);
            info[6] &= ~0xFF00u;
            kvlHeapRequest merge[] = {{0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
            kvlHeapObject copy{};
            status = kvParseMergeHeap(&heap, merge, &copy);
            // Freed whether or not the merge succeeded, as only its status is of use.
            kvlFree(copy.block);
        }
        freeHeapObject(heap);
        // A host's own error is passed through unchanged here, and an OK status becomes 0.
        return toResult(status);
    });
}
