// Developed heaps. The template lists every record a developed heap may
// get; a record is written only when this call gives it a value. Records of
// the source heap that no argument changes are left to the merge, which
// copies them exactly as the source holds them.
#include "output/developedHeap.h"

#include "exif/exifTime.h"
#include "heap/heapMerge.h"
#include "probe/fileType.h"
#include "io/hostCalls.h"
#include "output/makerNoteArrays.h"
#include "props/heapRequests.h"
#include "props/isoSpeed.h"
#include "props/recordList.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

// Entries of the template, in list order. S_ opens a sub-heap, E_ ends one.
enum Slot : uint8_t {
    H_1803,
    H_1810,
    H_1817,
    H_180E,
    H_0805,
    S_2804,
    H_0815,
    E_2804,
    S_2807,
    H_0810,
    H_080A,
    S_3004,
    H_080B,
    H_180B,
    E_3004,
    E_2807,
    S_300B,
    H_1029,
    H_1027,
    H_102A,
    H_102D,
    H_1033,
    H_1834,
    H_1038,
    H_1039,
    H_183B,
    H_183D,
    H_183E,
    H_1881,
    H_1882,
    H_1081,
    H_1082,
    H_1083,
    H_1084,
    H_0085,
    H_1086,
    H_1087,
    H_1088,
    H_1089,
    H_108A,
    H_108B,
    H_108C,
    H_108D,
    H_108E,
    H_10AE,
    H_10B4,
    H_10B5,
    H_10AA,
    H_10E0,
    H_5001,
    H_5002,
    H_5003,
    H_5004,
    E_300B,
    END,
    kSlotCount
};
static_assert(kSlotCount == 55, "the template has 55 entries");

struct Entry {
    uint16_t tag;     // 0 ends a list
    uint8_t capacity; // fixed buffer; 0 for records of variable length
};

constexpr Entry kTemplate[kSlotCount] = {
    {0x1803, 8}, {0x1810, 28}, {0x1817, 4},  {0x180E, 12}, {0x0805, 0},  {0x2804, 0},  {0x0815, 32},
    {0, 0},      {0x2807, 0},  {0x0810, 32}, {0x080A, 64}, {0x3004, 0},  {0x080B, 32}, {0x180B, 4},
    {0, 0},      {0, 0},       {0x300B, 0},  {0x1029, 8},  {0x1027, 12}, {0x102A, 66}, {0x102D, 92},
    {0x1033, 0}, {0x1834, 0},  {0x1038, 0},  {0x1039, 0},  {0x183B, 0},  {0x183D, 40}, {0x183E, 0},
    {0x1881, 0}, {0x1882, 0},  {0x1081, 0},  {0x1082, 0},  {0x1083, 0},  {0x1084, 0},  {0x0085, 0},
    {0x1086, 0}, {0x1087, 0},  {0x1088, 0},  {0x1089, 0},  {0x108A, 0},  {0x108B, 0},  {0x108C, 0},
    {0x108D, 0}, {0x108E, 0},  {0x10AE, 0},  {0x10B4, 0},  {0x10B5, 0},  {0x10AA, 0},  {0x10E0, 0},
    {0x5001, 0}, {0x5002, 0},  {0x5003, 0},  {0x5004, 0},  {0, 0},       {0, 0},
};

bool isSubHeap(Slot s) { return kvlHeapIsSubHeap(kTemplate[s].tag); }

// Records whose property id writes them whole.
Slot wholeSlot(uint16_t id) {
    switch (id) {
    case PROP_MN000F_GROUP:
    case PROP_MN000F: return H_1033;
    case PROP_MN0080: return H_1881;
    case PROP_MN0081: return H_1882;
    case PROP_MN0090_GROUP:
    case PROP_MN0090: return H_1081;
    case PROP_MN0091: return H_1082;
    case PROP_MN0092: return H_1083;
    case PROP_MN0093: return H_1084;
    case PROP_MN0094: return H_0085;
    case PROP_MN0010: return H_1834;
    case PROP_MN0013: return H_1039;
    case PROP_MN0015: return H_183B;
    case PROP_MN00AA: return H_10AA;
    case PROP_MN00E0: return H_10E0;
    case PROP_MN4001: return H_5001;
    case PROP_MN4002: return H_5002;
    case PROP_MN4003: return H_5003;
    case PROP_MN4004: return H_5004;
    case PROP_ROTATION: return H_183E;
    case PROP_MN00AE: return H_10AE;
    case PROP_MN00B4: return H_10B4;
    case PROP_MN00B5: return H_10B5;
    case PROP_MN0012: return H_1038;
    default:
        if (id >= PROP_MN00A0 && id <= PROP_MN00B3)
            return static_cast<Slot>(H_1086 + (id - PROP_MN00A0));
        return kSlotCount;
    }
}

constexpr char kFirmware[] = "Firmware Version 00.00";
constexpr char kMaker[] = "Tavex";
constexpr uint32_t kCommentMinimum = 256;
constexpr uint8_t kZeroComment[kCommentMinimum] = {};

// The values of one build.
class Template {
public:
    Template() {
        for (int s = 0; s < kSlotCount; ++s) {
            if (kTemplate[s].capacity != 0) {
                value_[s] = fixed_[s];
                size_[s] = kTemplate[s].capacity;
            }
        }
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
            list[s] = kvlHeapRequest{kTemplate[s].tag, 1, nullptr, kTemplate[s].capacity};
            if (kTemplate[s].capacity != 0)
                list[s].dest = fixed_[s];
            else if (s == H_1086 || s == H_108C || s == H_10B4 || s == H_5003)
                list[s].dest = &read_[s];
        }
        const Status status = readHeapObject(heap, list);
        if (!status.ok()) return status;
        for (int s = 0; s < kSlotCount; ++s) {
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
    void putU32(Slot s, uint32_t k, uint32_t v) { std::memcpy(change(s) + 4 * k, &v, 4); }
    uint32_t u32(Slot s, uint32_t k) const {
        uint32_t v;
        std::memcpy(&v, fixed_[s] + 4 * k, 4);
        return v;
    }
    void putU16(Slot s, uint32_t k, uint16_t v) { std::memcpy(change(s) + 2 * k, &v, 2); }
    uint16_t u16(Slot s, uint32_t k) const {
        uint16_t v;
        std::memcpy(&v, fixed_[s] + 2 * k, 2);
        return v;
    }

    // A record written whole from bytes that stay valid for the call.
    void refer(Slot s, const uint8_t *data, uint32_t size) {
        value_[s] = data;
        size_[s] = size;
        present_[s] = true;
    }
    // A zero-filled block of n bytes owned by the build as the record's value.
    uint8_t *own(Slot s, uint32_t n) {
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
    std::memcpy(field, text, strnlen(text, std::min(maxText, n)));
}

void applyImage(Template &t, const PixmapInfo &image) {
    const uint8_t fileType = image.fileType;
    t.putU32(H_1810, 0, image.width);
    t.putU32(H_1810, 1, image.height);
    uint32_t bits;
    const float aspect = image.aspect;
    std::memcpy(&bits, &aspect, 4);
    t.putU32(H_1810, 2, bits);
    t.putU32(H_1810, 3, 0);
    t.putU32(H_1810, 4, image.bitsPerSample);
    t.putU32(H_1810, 5, image.bitsPerPixel);
    uint32_t word6 = t.u32(H_1810, 6);
    if (image.colour != 0) word6 |= 0x1;
    if ((image.flags & 0x2) != 0) word6 |= 0x100;
    t.putU32(H_1810, 6, word6);

    uint32_t format = fileType == KVL_FILE_HEAP_TIFF || fileType == KVL_FILE_HEAP_TIFF16
                          ? 0x00030000
                          : 0x00010000;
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
    const int64_t local = int64_t{capture.captureTime} + kvParseLocalZoneOffset();
    t.putU32(H_180E, 0, static_cast<uint32_t>(static_cast<uint64_t>(local)));
    t.putU32(H_1817, 0, capture.fileNumber);
    putText(t.change(H_0810), 32, capture.ownerName, sizeof capture.ownerName);
    putText(t.change(H_0815), 32, capture.imageType, sizeof capture.imageType);
}

void applyExposure(Template &t, const kvlExposureInfo &e) {
    const uint16_t timer = e.timerValue;
    const float flash = e.flashLevel, bias = e.exposureBias, shutter = e.shutter,
                aperture = e.aperture;
    const uint8_t mode = e.modeFlag;
    if (timer != 0xFFFF) t.putU16(H_102D, 2, timer);
    if (flash != -1.0f) t.putU16(H_102A, 13, kvParseTruncLow16(double{flash} * 32.0 + 0.5));
    if (bias != 100.0f) t.putU16(H_102A, 6, kvParseRoundLow16(double{bias} * 32.0));
    if (shutter != 100.0f) t.putU16(H_102A, 5, kvParseRoundLow16(double{shutter} * 32.0));
    if (aperture != -1.0f) t.putU16(H_102A, 4, kvParseRoundLow16(double{aperture} * 32.0));
    if (mode != 0xFF) {
        t.change(H_102D);
        if (mode == 1) t.putU16(H_102D, 1, 1);
        if (mode == 0) t.putU16(H_102D, 1, 2);
    }
}

// State of the record pass that later steps use.
struct RecordPass {
    bool focalFixUp = false;
};

// A record {u16 c; u16 values} into 0x102D from element first: value k + 1
// while c >= 4 + 2k, c bounded by the payload.
void putCountedValues(Template &t, const kvParseRecordView &r, uint32_t first, uint32_t maxValues,
                      bool keepSet16) {
    if (!r.holds(0, 2)) return;
    const uint32_t c = std::min<uint32_t>(r.u16(0), r.length);
    for (uint32_t k = 0; k < maxValues && c >= 4 + 2 * k; ++k) {
        const uint32_t index = first + k;
        // Element 16 is taken only while it is still unset.
        if (keepSet16 && index == 16 && t.u16(H_102D, 16) != kvlArrayUnsetSigned) continue;
        t.putU16(H_102D, index, r.u16(2 + 2 * k));
    }
    if (c >= 4) t.change(H_102D);
}

void putU16Element(Template &t, const kvParseRecordView &r, Slot s, uint32_t k) {
    if (r.holds(0, 2)) t.putU16(s, k, r.u16(0));
}

Status applyRecord(Template &t, const kvParseRecordView &r, const PixmapInfo *image,
                      RecordPass &pass) {
    switch (r.id) {
    case PROP_TEXT_1: {
        uint8_t *block = t.own(H_0805, std::max(r.length, kCommentMinimum));
        if (block == nullptr) return Code::NO_MEMORY;
        if (r.length != 0) std::memcpy(block, r.payload, r.length);
        return Code::OK;
    }
    case PROP_TEXT_11: {
        if (!r.holds(0, 12)) return Code::OK;
        const uint32_t n = std::min(r.u32(8), r.length - 12);
        uint8_t *block = t.own(H_0805, std::max(n, kCommentMinimum));
        if (block == nullptr) return Code::NO_MEMORY;
        if (n != 0) std::memcpy(block, r.payload + 12, n);
        return Code::OK;
    }
    case PROP_MN1_5:
        if (r.holds(0, 4)) {
            t.putU16(H_102D, 5, r.u16(0));
            t.putU16(H_102A, 9, r.u16(0) == 1 ? static_cast<uint16_t>(r.u16(2) + 1) : 0);
        }
        return Code::OK;
    case PROP_MN0005:
        if (r.holds(0, 12)) std::memcpy(t.change(H_1027), r.payload, 12);
        return Code::OK;
    case PROP_MN0002:
        if (r.holds(0, 8)) std::memcpy(t.change(H_1029), r.payload, 8);
        return Code::OK;
    case PROP_MN4_7:
        if (r.holds(0, 4)) {
            t.putU16(H_102A, 7, r.u16(0));
            t.putU16(H_102A, 8, r.u16(2));
        }
        return Code::OK;
    case PROP_ORIENTATION:
        if (r.holds(0, 6) && r.u16(4) == 0) t.putU32(H_1810, 3, r.u32(0));
        return Code::OK;
    case PROP_MN1_3:
        if (r.holds(0, 2) && r.u16(0) != kvlArrayUnset) t.putU16(H_102D, 3, r.u16(0));
        return Code::OK;
    case PROP_MN1_10: putCountedValues(t, r, 10, 8, true); return Code::OK;
    case PROP_ISO:
        if (r.holds(0, 2)) {
            const uint16_t iso = r.u16(0);
            t.putU16(H_102A, 2, kvParseIsoCodeFromSpeed(iso));
            const uint16_t old = t.u16(H_102D, 16);
            if (old == 0 || old == kvlArrayUnsetSigned) t.putU16(H_102D, 16, iso | 0x4000);
        }
        return Code::OK;
    case PROP_MN000C:
        if (r.holds(0, 4)) t.putU32(H_180B, 0, r.u32(0));
        return Code::OK;
    case PROP_MN1_4: putU16Element(t, r, H_102D, 4); return Code::OK;
    case PROP_MN4_14: putU16Element(t, r, H_102A, 14); return Code::OK;
    case PROP_MN4_24: putU16Element(t, r, H_102A, 24); return Code::OK;
    case PROP_MN1_7: putU16Element(t, r, H_102D, 7); return Code::OK;
    case PROP_MN1_20: putU16Element(t, r, H_102D, 20); return Code::OK;
    case PROP_MN1_23:
        if (r.holds(0, 6)) {
            for (uint32_t k = 0; k < 3; ++k) t.putU16(H_102D, 23 + k, r.u16(2 * k));
            if (r.u16(4) != 32) pass.focalFixUp = true;
        }
        return Code::OK;
    case PROP_MN1_29: putU16Element(t, r, H_102D, 29); return Code::OK;
    case PROP_MN4_16:
        if (r.holds(0, 6)) {
            t.putU16(H_102A, 16, r.u16(0));
            t.putU16(H_102A, 17, kvParseRoundLow16(double{r.f32(2)} * 32.0));
        }
        return Code::OK;
    case PROP_MN4_15:
        if (r.holds(0, 4)) t.putU16(H_102A, 15, kvParseRoundLow16(double{r.f32(0)} * 32.0));
        return Code::OK;
    case PROP_MN1_32: putCountedValues(t, r, 32, 6, false); return Code::OK;
    case PROP_MN1_18: putU16Element(t, r, H_102D, 18); return Code::OK;
    case PROP_MN1_26:
        if (r.holds(0, 4)) {
            t.putU16(H_102D, 26, r.u16(0));
            t.putU16(H_102D, 27, r.u16(2));
        }
        return Code::OK;
    case PROP_MN1_40: putU16Element(t, r, H_102D, 40); return Code::OK;
    case PROP_MN1_42: putU16Element(t, r, H_102D, 42); return Code::OK;
    case PROP_COLOR_SPACE: {
        if (!r.holds(0, 2)) return Code::OK;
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
        if (first != 0) t.refer(H_5003, r.payload, r.length);
        return Code::OK;
    }
    case PROP_MAKE: {
        if (!r.holds(0, 4)) return Code::OK;
        uint8_t *record = t.change(H_080A);
        std::memset(record, 0, 64);
        const uint32_t n = std::min({r.u32(0), r.length - 4, uint32_t{64}});
        std::memcpy(record, r.payload + 4,
                    strnlen(reinterpret_cast<const char *>(r.payload + 4), n));
        if (n < 64 && image != nullptr) {
            const uint32_t room = 64 - n - 1; // the model text's NUL stays within the record
            std::memcpy(record + n, image->model,
                        strnlen(image->model, std::min<uint32_t>(room, sizeof image->model)));
        }
        record[62] = record[63] = 0;
        return Code::OK;
    }
    default: break;
    }
    const Slot s = wholeSlot(r.id);
    if (s != kSlotCount) t.refer(s, r.payload, r.length);
    return Code::OK;
}

// u16 at byte 20 of a record, 0 when it is absent or shorter.
uint16_t colourWord(const Template &t, Slot s) {
    if (!t.has(s) || t.size(s) < 22) return 0;
    uint16_t v;
    std::memcpy(&v, t.value(s) + 20, 2);
    return v;
}

Status buildFromTemplate(Template &t, const kvlHeapObject *sourceHeap, const PixmapInfo *image,
                            const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                            kvlPropertyRecord *const *list, uint16_t builderFlag,
                            const kvlHeapExtraInfo *extra, kvlHeapObject *out) {
    // Firmware text: empty in the flag-1 form.
    uint8_t *firmware = t.change(H_080B);
    std::memset(firmware, 0, 32);
    if (builderFlag == 0) std::memcpy(firmware, kFirmware, sizeof kFirmware);

    if (image != nullptr) applyImage(t, *image);
    if (capture != nullptr) applyCapture(t, *capture);
    if (exposure != nullptr) applyExposure(t, *exposure);

    RecordPass pass;
    Status status;
    kvParseForEachRecord(list, [&](const kvParseRecordView &r) {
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
        uint8_t *copy = t.ownCopy(H_10B4);
        if (copy == nullptr) return Code::NO_MEMORY;
        copy[0] = 2;
    }

    if (extra != nullptr) {
        const kvlHeapExtraInfo x = *extra;
        const uint32_t words[10] = {x.a, x.b, x.c, x.d,
                                    x.e, x.f, x.g, static_cast<uint32_t>(kvParseTruncI32(x.h)),
                                    x.i, x.j};
        std::memcpy(t.change(H_183D), words, sizeof words);
    }
    if (builderFlag == 1 && image != nullptr) {
        t.drop(H_102A);
        t.drop(H_102D);
    }
    if (!t.present(H_0805)) t.refer(H_0805, kZeroComment, kCommentMinimum);

    kvlHeapRequest merge[kSlotCount];
    t.mergeList(merge);
    kvlHeapObject built{};
    status = kvParseMergeHeap(sourceHeap, merge, &built);
    if (!status.ok()) {
        kvlFree(built.block);
        return status;
    }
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
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    *kind = 0;
    const Status status = getPropHeapObject(source, kind, heap, &sof, &appMarkers, &tiffInfo);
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
    return kind == 0 ? Status(Code::NOT_THIS_FORMAT) : Status(Code::OK);
}

} // namespace

Status kvParseBuildDevelopedHeap(Source *source, const PixmapInfo *image,
                                 const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                                 kvlPropertyRecord *const *list, kvlHeapObject *out,
                                 uint16_t builderFlag, const kvlHeapExtraInfo *extra) {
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
        if (!status.ok()) {
            freeHeapObject(heap);
            return status;
        }
    }
    const Status status = buildFromTemplate(t, heap.block != nullptr ? &heap : nullptr, image,
                                            capture, exposure, list, builderFlag, extra, out);
    freeHeapObject(heap);
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

namespace {

kvlResult buildDevelopedHeap(kvlStream *source, const PixmapInfo *image,
                             const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
                             kvlPropertyRecord *const *list, kvlHeapObject *out,
                             uint16_t builderFlag, const kvlHeapExtraInfo *extra) {
    if (source != nullptr && !kvParseCanRead(source)) return kvParseResult(INVALID_PARAMETER);
    Source from(source);
    return toResult(kvParseBuildDevelopedHeap(source != nullptr ? &from : nullptr, image, capture,
                                              exposure, list, out, builderFlag, extra));
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObject(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlHeapObject *out) {
    return buildDevelopedHeap(source, image, capture, exposure, list, out, 1, nullptr);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlHeapObject *out) {
    return buildDevelopedHeap(source, image, capture, exposure, list, out, 0, nullptr);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx2(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, const kvlHeapExtraInfo *extra,
    kvlHeapObject *out) {
    return buildDevelopedHeap(source, image, capture, exposure, list, out, 0, extra);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetHeapObjectDeveloped(kvlStream *stream,
                                                                          const PixmapInfo *image,
                                                                          uint32_t, uint32_t,
                                                                          kvlHeapObject *out) {
    if (!kvParseCanRead(stream) || image == nullptr || out == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    Source source(stream);
    kvlHeapObject heap{};
    Status status = probeHeapFile(source, &heap);
    if (!status.ok()) return toResult(status);

    uint32_t format[2] = {}, info[7] = {};
    kvlHeapRequest read[] = {
        {0x1803, 1, format, sizeof format}, {0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
    status = readHeapObject(heap, read);
    if (!status.ok()) {
        freeHeapObject(heap);
        return toResult(status);
    }
    if (read[0].found == 0 || read[1].found == 0) {
        *out = heap; // the caller owns the file's own heap
        return 0;
    }
    const uint8_t v = static_cast<uint8_t>(format[0]);
    format[0] = v == 1 || v == 2 || (v == 3 && static_cast<uint8_t>(info[6]) == 0) ? 0x00010002
                                                                                   : 0x00010000;
    info[0] = image->width2;
    info[1] = image->height2;
    const float aspect = image->aspect2;
    std::memcpy(&info[2], &aspect, 4);
    info[6] &= ~0xFF00u;
    kvlHeapRequest merge[] = {
        {0x1803, 1, format, sizeof format}, {0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
    kvlHeapObject built{};
    status = kvParseMergeHeap(&heap, merge, &built);
    freeHeapObject(heap);
    if (!status.ok()) {
        kvlFree(built.block);
        return toResult(status);
    }
    *out = built;
    return 0;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseSetDeveloped(kvlStream *stream, uint16_t,
                                                                uint16_t) {
    if (!kvParseCanRead(stream)) return kvParseResult(INVALID_PARAMETER);
    Source source(stream);
    kvlHeapObject heap{};
    Status status = probeHeapFile(source, &heap);
    if (!status.ok()) return toResult(status);
    kvParseHeapRequests requests;
    status = readHeapObject(heap, requests.list);
    if (status.ok() && (requests[HR_1803].found == 0 || requests[HR_1810].found == 0))
        status = Code::NOT_THIS_FORMAT;
    if (status.ok()) {
        // The developed copy: 0x1810 with bits 8 to 15 of its seventh word
        // cleared. It is built and checked, but neither written nor handed out.
        uint32_t info[7];
        std::memcpy(info, requests[HR_1810].dest, sizeof info);
        info[6] &= ~0xFF00u;
        kvlHeapRequest merge[] = {{0x1810, 1, info, sizeof info}, {0, 0, nullptr, 0}};
        kvlHeapObject copy{};
        status = kvParseMergeHeap(&heap, merge, &copy);
        kvlFree(copy.block);
    }
    freeHeapObject(heap);
    return toResult(status);
}
