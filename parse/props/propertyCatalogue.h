// Where each property lives in the maker's files: its heap record (the
// sub-heap holding it and its tag), its Exif or maker-note tag, and, for a
// value kept in one of the maker's u16 arrays, the array and the element it
// starts at. The parsers, the in-place rewrites and the builders of both
// file families look places up here instead of restating them; in which
// order they handle properties, and what they do when a value is missing,
// stays with each of them.
#ifndef KV_PARSE_PROPERTY_CATALOGUE_H
#define KV_PARSE_PROPERTY_CATALOGUE_H

#include "kvlTypes.h"

namespace kv::parse {

// A record of a heap: the sub-heap that holds it (0 for the top level) and
// its tag (0 when the property has no record).
struct HeapPlace {
    uint16_t parent = 0;
    uint16_t tag = 0;
};

// The directory of an Exif-family file that holds a tag.
enum class ExifDirectory : uint8_t { None, Ifd0, Exif, MakerNote };

// The maker's u16 arrays (element 0 claims the array's byte size), and the
// records that hold them.
enum class ArrayId : uint8_t { None, Mn1, Mn4, Mn93, MnA0 };

struct PropertyPlace {
    uint16_t id = 0; // 0: a property the catalogue does not place
    HeapPlace heap;
    ExifDirectory directory = ExifDirectory::None;
    uint16_t exifTag = 0;
    ArrayId array = ArrayId::None;
    uint16_t element = 0; // the first u16 element of the value (array or record)
};

namespace catalogue {

constexpr uint16_t kShooting = 0x3002; // sub-heaps of the maker's heaps
constexpr uint16_t kImageType = 0x2804;
constexpr uint16_t kCameraInfo = 0x2807;
constexpr uint16_t kFirmwareInfo = 0x3004;
constexpr uint16_t kCamera = 0x300B;

constexpr PropertyPlace noteRecord(uint16_t id, uint16_t heapTag, uint16_t noteTag) {
    return {id, {kCamera, heapTag}, ExifDirectory::MakerNote, noteTag, ArrayId::None, 0};
}
constexpr PropertyPlace noteTag(uint16_t id, uint16_t noteTag) {
    return {id, {}, ExifDirectory::MakerNote, noteTag, ArrayId::None, 0};
}
constexpr PropertyPlace arrayElement(uint16_t id, ArrayId array, uint16_t element) {
    return {id, {}, ExifDirectory::None, 0, array, element};
}
constexpr PropertyPlace exifTag(uint16_t id, ExifDirectory directory, uint16_t tag) {
    return {id, {}, directory, tag, ArrayId::None, 0};
}

constexpr PropertyPlace kPlaces[] = {
    {PROP_TEXT_1, {0, 0x0805}, ExifDirectory::Exif, 37510, ArrayId::None, 0},
    arrayElement(PROP_MN1_5, ArrayId::Mn1, 5),
    noteRecord(PROP_MN0005, 0x1027, 0x0005),
    noteRecord(PROP_MN0002, 0x1029, 0x0002),
    arrayElement(PROP_MN4_7, ArrayId::Mn4, 7),
    {PROP_ORIENTATION, {0, 0x1810}, ExifDirectory::Ifd0, 274, ArrayId::None, 6},
    arrayElement(PROP_MN1_3, ArrayId::Mn1, 3),
    arrayElement(PROP_MN1_10, ArrayId::Mn1, 10),
    {PROP_TEXT_11, {0, 0x0805}, ExifDirectory::Exif, 37510, ArrayId::None, 0},
    {PROP_ISO, {}, ExifDirectory::Exif, 34855, ArrayId::Mn4, 2},
    noteRecord(PROP_MN000F_GROUP, 0x1033, 0x000F),
    {PROP_MN000C, {kFirmwareInfo, 0x180B}, ExifDirectory::MakerNote, 0x000C, ArrayId::None, 0},
    arrayElement(PROP_MN1_4, ArrayId::Mn1, 4),
    arrayElement(PROP_MN4_14, ArrayId::Mn4, 14),
    arrayElement(PROP_MN4_24, ArrayId::Mn4, 24),
    arrayElement(PROP_MN1_7, ArrayId::Mn1, 7),
    arrayElement(PROP_MN1_20, ArrayId::Mn1, 20),
    arrayElement(PROP_MN1_23, ArrayId::Mn1, 23),
    arrayElement(PROP_MN1_29, ArrayId::Mn1, 29),
    arrayElement(PROP_MN4_16, ArrayId::Mn4, 16),
    arrayElement(PROP_MN4_15, ArrayId::Mn4, 15),
    arrayElement(PROP_MN1_32, ArrayId::Mn1, 32),
    arrayElement(PROP_MN1_18, ArrayId::Mn1, 18),
    arrayElement(PROP_MN1_26, ArrayId::Mn1, 26),
    noteRecord(PROP_MN0080, 0x1881, 0x0080),
    noteRecord(PROP_MN0081, 0x1882, 0x0081),
    noteRecord(PROP_MN0090_GROUP, 0x1081, 0x0090),
    noteRecord(PROP_MN0091, 0x1082, 0x0091),
    noteRecord(PROP_MN0092, 0x1083, 0x0092),
    noteRecord(PROP_MN0093, 0x1084, 0x0093),
    noteRecord(PROP_MN0094, 0x0085, 0x0094),
    noteRecord(PROP_MN00A0, 0x1086, 0x00A0),
    noteRecord(PROP_MN00A1, 0x1087, 0x00A1),
    noteRecord(PROP_MN00A2, 0x1088, 0x00A2),
    noteRecord(PROP_MN00A3, 0x1089, 0x00A3),
    noteRecord(PROP_MN00A4, 0x108A, 0x00A4),
    noteRecord(PROP_MN00B0, 0x108B, 0x00B0),
    noteRecord(PROP_MN00B1, 0x108C, 0x00B1),
    noteRecord(PROP_MN00B2, 0x108D, 0x00B2),
    noteRecord(PROP_MN00B3, 0x108E, 0x00B3),
    arrayElement(PROP_MN1_40, ArrayId::Mn1, 40),
    arrayElement(PROP_MN1_42, ArrayId::Mn1, 42),
    exifTag(PROP_EXPOSURE_TIME, ExifDirectory::Exif, 33434),
    exifTag(PROP_FNUMBER, ExifDirectory::Exif, 33437),
    exifTag(PROP_SHUTTER_SPEED, ExifDirectory::Exif, 37377),
    exifTag(PROP_APERTURE, ExifDirectory::Exif, 37378),
    exifTag(PROP_EXPOSURE_BIAS, ExifDirectory::Exif, 37380),
    exifTag(PROP_FLASH, ExifDirectory::Exif, 37385),
    exifTag(PROP_EXIF_VERSION, ExifDirectory::Exif, 36864),
    exifTag(PROP_CUSTOM_RENDERED, ExifDirectory::Exif, 41985),
    exifTag(PROP_EXPOSURE_MODE, ExifDirectory::Exif, 41986),
    exifTag(PROP_WHITE_BALANCE, ExifDirectory::Exif, 41987),
    exifTag(PROP_DIGITAL_ZOOM, ExifDirectory::Exif, 41988),
    exifTag(PROP_SCENE_CAPTURE, ExifDirectory::Exif, 41990),
    exifTag(PROP_COLOR_SPACE, ExifDirectory::Exif, 40961),
    noteRecord(PROP_MN0010, 0x1834, 0x0010),
    noteRecord(PROP_MN0013, 0x1039, 0x0013),
    noteRecord(PROP_MN0015, 0x183B, 0x0015),
    noteTag(PROP_MN0083, 0x0083),
    noteRecord(PROP_MN00AA, 0x10AA, 0x00AA),
    noteRecord(PROP_MN00E0, 0x10E0, 0x00E0),
    noteRecord(PROP_MN4001, 0x5001, 0x4001),
    noteRecord(PROP_MN4002, 0x5002, 0x4002),
    noteRecord(PROP_MN4003, 0x5003, 0x4003),
    noteRecord(PROP_MN4004, 0x5004, 0x4004),
    {PROP_MAKE, {kCameraInfo, 0x080A}, ExifDirectory::Ifd0, 271, ArrayId::None, 0},
    noteRecord(PROP_MN000F, 0x1033, 0x000F),
    noteRecord(PROP_MN0090, 0x1081, 0x0090),
    noteRecord(PROP_ROTATION, 0x183E, 0x0016),
    noteRecord(PROP_MN00AE, 0x10AE, 0x00AE),
    noteRecord(PROP_MN00B4, 0x10B4, 0x00B4),
    noteRecord(PROP_MN00B5, 0x10B5, 0x00B5),
    noteRecord(PROP_MN0012, 0x1038, 0x0012),
    exifTag(PROP_WHITE_POINT, ExifDirectory::Ifd0, 318),
    exifTag(PROP_PRIMARIES, ExifDirectory::Ifd0, 319),
    exifTag(PROP_YCBCR_COEFFICIENTS, ExifDirectory::Ifd0, 529),
    exifTag(PROP_GAMMA, ExifDirectory::Exif, 42240),
    noteTag(PROP_MN0019, 0x0019),
    {PROP_MN3_2, {kCamera, 0x1028}, ExifDirectory::MakerNote, 0x0003, ArrayId::None, 2},
    arrayElement(PROP_MN0093_9, ArrayId::Mn93, 9),
    arrayElement(PROP_MN0093_12, ArrayId::Mn93, 12),
    arrayElement(PROP_MN0093_13, ArrayId::Mn93, 13),
    arrayElement(PROP_MN00A0_12, ArrayId::MnA0, 12),
    arrayElement(PROP_MN00A0_13, ArrayId::MnA0, 13),
    arrayElement(PROP_MN0093_14, ArrayId::Mn93, 14),
    arrayElement(PROP_MN0093_15, ArrayId::Mn93, 15),
    exifTag(PROP_ICC_PROFILE, ExifDirectory::Ifd0, 34675),
    exifTag(PROP_IIM, ExifDirectory::Ifd0, 33723),
    exifTag(PROP_266, ExifDirectory::Exif, 41728),
};

} // namespace catalogue

// The highest property id.
constexpr uint16_t kLastPropertyId = PROP_266;

// The answers of a lookup for every property id, computed at compile time,
// so that a lookup at run time is one array read.
template <class T> struct PropertyTable {
    T answer[kLastPropertyId + 1] = {};
    T beyond = {}; // the answer for ids above the last
    constexpr T operator[](uint16_t id) const {
        return id <= kLastPropertyId ? answer[id] : beyond;
    }
};
template <class T, class Lookup> constexpr PropertyTable<T> tabulate(Lookup lookup, T beyond) {
    PropertyTable<T> table{};
    table.beyond = beyond;
    for (uint16_t id = 0; id <= kLastPropertyId; ++id) table.answer[id] = lookup(id);
    return table;
}

// The property id of a list entry: the id itself, or a row's id.
constexpr uint16_t propertyIdOf(uint16_t id) { return id; }
template <class Row> constexpr uint16_t propertyIdOf(const Row &row) { return row.id; }

// True when a table answers every property of a list with something else
// than `none`: a site checks at compile time that its list reaches every
// property it handles.
template <class T, class Entry, size_t N>
constexpr bool answersAll(const PropertyTable<T> &table, const Entry (&list)[N], T none) {
    for (const Entry &e : list)
        if (table[propertyIdOf(e)] == none) return false;
    return true;
}

constexpr PropertyPlace findPlace(uint16_t id) {
    for (const PropertyPlace &p : catalogue::kPlaces)
        if (p.id == id) return p;
    return {};
}
inline constexpr PropertyTable<PropertyPlace> kPlaceOfId = tabulate(findPlace, PropertyPlace{});

// The place of a property; a place with id 0 for one the catalogue does not
// place (the thumbnail, the AF list, the library's own records).
constexpr PropertyPlace placeOf(uint16_t id) { return kPlaceOfId[id]; }

// Where each maker array lives: its heap record and its maker-note tag.
constexpr HeapPlace heapPlaceOf(ArrayId array) {
    switch (array) {
    case ArrayId::Mn1: return {catalogue::kCamera, 0x102D};
    case ArrayId::Mn4: return {catalogue::kCamera, 0x102A};
    case ArrayId::Mn93: return {catalogue::kCamera, 0x1084};
    case ArrayId::MnA0: return {catalogue::kCamera, 0x1086};
    default: return {};
    }
}
constexpr uint16_t makerNoteTagOf(ArrayId array) {
    switch (array) {
    case ArrayId::Mn1: return 0x0001;
    case ArrayId::Mn4: return 0x0004;
    case ArrayId::Mn93: return 0x0093;
    case ArrayId::MnA0: return 0x00A0;
    default: return 0;
    }
}

// The heap place of a property: its own record, else the record of the
// array that holds it.
constexpr HeapPlace heapPlaceOf(uint16_t id) {
    const PropertyPlace p = placeOf(id);
    return p.heap.tag != 0 ? p.heap : heapPlaceOf(p.array);
}
// The same for the maker note.
constexpr uint16_t makerNoteTagOf(uint16_t id) {
    const PropertyPlace p = placeOf(id);
    return p.directory == ExifDirectory::MakerNote ? p.exifTag : makerNoteTagOf(p.array);
}

// The index of a heap place in a request list given as its tags in list
// order (a sub-heap's tag opens it, a 0 closes it); `N` when the list does
// not hold it.
template <size_t N> constexpr uint16_t heapSlotOf(const uint16_t (&tags)[N], HeapPlace place) {
    uint16_t parents[8] = {};
    int depth = 0;
    for (size_t i = 0; i < N; ++i) {
        const uint16_t tag = tags[i];
        if (tag == 0) {
            if (depth > 0) --depth;
            continue;
        }
        if (tag == place.tag && parents[depth] == place.parent) return static_cast<uint16_t>(i);
        const uint16_t type = tag & KVL_HEAP_TYPE_MASK;
        if ((type == KVL_HEAP_TYPE_SUBHEAP || type == KVL_HEAP_TYPE_SUBHEAP2) && depth < 7)
            parents[++depth] = tag;
    }
    return static_cast<uint16_t>(N);
}

// The index of the first entry with the tag in a list of Exif tags in list
// order; `N` when the list does not hold it.
template <size_t N> constexpr uint16_t exifSlotOf(const uint16_t (&tags)[N], uint16_t tag) {
    for (size_t i = 0; i < N; ++i)
        if (tag != 0 && tags[i] == tag) return static_cast<uint16_t>(i);
    return static_cast<uint16_t>(N);
}

// The index of a property's tag in a list of the tags of IFD0 and the Exif
// directory (the first entry with the tag); `N` for a property that lives
// elsewhere, or that the list does not hold.
template <size_t N> constexpr uint16_t mainExifSlotOf(const uint16_t (&tags)[N], uint16_t id) {
    const PropertyPlace p = placeOf(id);
    const bool main = p.directory == ExifDirectory::Ifd0 || p.directory == ExifDirectory::Exif;
    return main ? exifSlotOf(tags, p.exifTag) : static_cast<uint16_t>(N);
}

} // namespace kv::parse

#endif
