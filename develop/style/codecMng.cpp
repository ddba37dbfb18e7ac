#include "style/codecMng.h"

#include "style/styleScramble.h"
#include "support/kvlByteOrder.h"

#include <cstring>
#include <new>

namespace kv::develop {

namespace {

// The item kinds: id, type and capacity.
struct ItemKind {
    uint16_t id;
    uint16_t type;
    uint32_t capacity;
};
constexpr ItemKind kModelIdItem{0x1001, 4, 4};
constexpr ItemKind kCaptionItem{0x1002, 2, kCaptionBytes};
constexpr ItemKind kGammaItem{0x1004, 4, kRvwGammaBytes};
constexpr ItemKind kLutItem{0x1005, 4, kRvwLutBytes};
constexpr ItemKind kPelkoItem{0x1006, 4, kPelkoItemBytes};
constexpr ItemKind kMarvoItem{0x1007, 3, kMarvoBytes};
constexpr uint16_t kSkippedItemId = 0x1008;
constexpr ItemKind kSelectedIdItem{0x1009, 3, 2};

// Where the scrambled parts and the items lie in a camera image.
namespace image {
constexpr uint32_t kSelectedId = 2;
constexpr uint32_t kCaption = 4;
constexpr uint32_t kMarvo = 36;
constexpr uint32_t kGamma = 1496;
constexpr uint32_t kLut = 1796;
constexpr uint32_t kPelko = 2288;
} // namespace image

// ... and in a style block.
namespace block {
constexpr uint32_t kEntries = 8;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kUsers = 44;
constexpr uint32_t kUserBytes = 6672;
constexpr uint32_t kPresets = 20060;
constexpr uint32_t kPresetBytes = 5844;
constexpr uint32_t kTrailer = 49280;
// Inside a user style.
constexpr uint32_t kUserSelectedId = 8;
constexpr uint32_t kUserCaption = 12;
constexpr uint32_t kUserGamma = 44;
constexpr uint32_t kUserLut = 344;
constexpr uint32_t kUserPelko = 836;
// Inside a preset style.
constexpr uint32_t kPresetPelko = 8;
static_assert(kUsers + 3 * kUserBytes == kPresets, "user styles end where the presets begin");
static_assert(kPresets + 5 * kPresetBytes == kTrailer, "presets end at the trailer");
static_assert(kTrailer + 8 == kStyleDataBlockBytes, "the trailer ends the block");
static_assert(kUserPelko + kPelkoItemBytes <= kUserBytes, "a user style holds its table");
} // namespace block
static_assert(image::kPelko + kPelkoItemBytes == kCameraImageBytes, "the table ends the image");

// How an item's bytes divide into words.
enum class Layout { Bytes, Words16, Words32, Pelko };

uint32_t readWord(const uint8_t *p, uint32_t width, WordOrder order) {
    if (order == WordOrder::Host) {
        if (width == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    const bool big = order == WordOrder::Big;
    return width == 2 ? kvlGetU16Order(p, big) : kvlGetU32Order(p, big);
}

void writeWord(uint8_t *p, uint32_t width, uint32_t value, WordOrder order) {
    if (order == WordOrder::Host) {
        if (width == 2) {
            const auto v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
        } else {
            std::memcpy(p, &value, 4);
        }
        return;
    }
    const bool big = order == WordOrder::Big;
    if (width == 2)
        kvlPutU16Order(p, static_cast<uint16_t>(value), big);
    else
        kvlPutU32Order(p, value, big);
}

// Copies n bytes, turning each whole word from one order into another (the
// two may be the same buffer). Bytes after the last whole word are copied.
void reorder(uint8_t *target, const uint8_t *source, uint32_t n, Layout layout, WordOrder from,
             WordOrder to) {
    if (target != source) std::memmove(target, source, n);
    if (layout == Layout::Bytes || from == to) return;
    uint32_t at = 0;
    auto convert = [&](uint32_t width, uint32_t end) {
        for (; at + width <= end; at += width)
            writeWord(target + at, width, readWord(target + at, width, from), to);
    };
    switch (layout) {
    case Layout::Words16: convert(2, n); break;
    case Layout::Words32: convert(4, n); break;
    case Layout::Pelko:
        convert(2, n < 4 ? n : 4);
        convert(4, n);
        break;
    case Layout::Bytes: break;
    }
}

WordOrder orderOf(uint32_t version) {
    switch (version & 0xFFFF) {
    case kOrderBig: return WordOrder::Big;
    case kOrderLittle: return WordOrder::Little;
    default: return WordOrder::Host;
    }
}
bool knownOrder(uint32_t version) {
    const uint32_t order = version & 0xFFFF;
    return order == kOrderBig || order == kOrderLittle;
}

// A user style's slot by index: 0, or 33 to 35.
int slotOf(uint32_t index) {
    if (index == 0) return 0;
    if (index >= 33 && index <= 35) return static_cast<int>(index - 33);
    return -1;
}
// A Pelko slot by index: 0 and the presets 129 to 133 at 0..4, the user
// styles 33 to 35 at 6..8.
int pelkoSlotOf(uint32_t index) {
    if (index == 0) return 0;
    if (index >= 129 && index <= 133) return static_cast<int>(index - 129);
    if (index >= 33 && index <= 35) return static_cast<int>(6 + index - 33);
    return -1;
}

// The three scrambled parts of a user style, a camera image and the engine
// form: the LUT and the two Pelko tables.
void scramblePelko(uint8_t *item, StyleSeed first, StyleSeed second) {
    styleScramble(item + 4, kPelkoTableBytes, first);
    styleScramble(item + 4 + kPelkoTableBytes, kPelkoTableBytes, second);
}

// Stores data into the item of a slot (created on first use). exact: the
// length must equal the capacity; else at most the capacity. Any failure
// deletes the item.
CodecStatus store(LookSetRecordPtr &slot, const ItemKind &kind, ByteView data, Layout layout,
                  WordOrder order, bool exact) {
    if (!slot) {
        slot.reset(new (std::nothrow) LookSetRecord);
        if (!slot) return CodecStatus::NoMemory;
        slot->data.reset(new (std::nothrow) uint8_t[kind.capacity]);
        if (!slot->data) {
            slot.reset();
            return CodecStatus::NoMemory;
        }
        slot->id = kind.id;
        slot->type = kind.type;
        slot->capacity = kind.capacity;
    }
    const bool fits = exact ? data.size() == kind.capacity : data.size() <= kind.capacity;
    if (!fits || (data.size() != 0 && !data.present())) {
        slot.reset();
        return CodecStatus::BadLength;
    }
    std::memset(slot->data.get(), 0, kind.capacity);
    reorder(slot->data.get(), data.data(), data.size(), layout, order, WordOrder::Host);
    slot->length = data.size();
    return CodecStatus::Ok;
}

// Copies a stored item out; its length goes to size whenever it exists.
CodecStatus fetch(const LookSetRecordPtr &item, uint32_t *size, uint8_t *buffer,
                  uint32_t capacity) {
    if (!item) return CodecStatus::ItemMissing;
    *size = item->length;
    if (item->length == 0 || item->length > capacity) return CodecStatus::BadLength;
    std::memcpy(buffer, item->data.get(), item->length);
    return CodecStatus::Ok;
}

uint32_t storedU16(const LookSetRecordPtr &item) {
    return item && item->length >= 2 ? readWord(item->data.get(), 2, WordOrder::Host) : 0;
}

} // namespace

CodecStatus CCodec::ReadAndSet(ByteView file, ByteView *payload) {
    const ByteView head = file.withOrder(ByteOrder::Big).sub(0, kLookSetHeaderBytes);
    if (!head.present()) return CodecStatus::NotStyleFile;
    header_.first = *head.u16(0);
    header_.version = *head.u16(2);
    (void)head.copyTo(4, header_.magic, 4);
    header_.payloadSize = *head.u32(8);
    static constexpr uint8_t kMagic[4] = {'L', 'S', 'P', 0};
    if (std::memcmp(header_.magic, kMagic, 4) != 0) return CodecStatus::NotStyleFile;
    if (uint64_t{header_.payloadSize} + kLookSetHeaderBytes != file.size())
        return CodecStatus::SizeMismatch;
    *payload = file.sub(kLookSetHeaderBytes, header_.payloadSize);
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::ReadAndSet(ByteView file) {
    ByteView payload;
    if (CodecStatus s = CCodec::ReadAndSet(file, &payload); s != CodecStatus::Ok) return s;
    // The payload is descrambled in a copy of its own: the caller's bytes
    // stay as they are.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[payload.size() + 1]);
    if (!copy) return CodecStatus::NoMemory;
    (void)payload.copyTo(0, copy.get(), payload.size());
    styleScramble(copy.get(), payload.size(), StyleSeed::LookSetFile);

    ByteCursor records(ByteView(copy.get(), payload.size(), ByteOrder::Big));
    while (records.left() >= 8) {
        const uint16_t id = *records.u16();
        (void)records.u16(); // the type
        const uint32_t length = *records.u32();
        // A record reaching past the payload ends the list.
        const ByteView data = records.take(length);
        if (!data.present()) break;
        CodecStatus s = CodecStatus::Ok;
        switch (id) {
        case kModelIdItem.id: s = SetModelId(data, WordOrder::Big); break;
        case kCaptionItem.id: s = SetAppAreaCaption(0, data); break;
        case kGammaItem.id: s = SetRvwGamma(0, data, WordOrder::Big); break;
        case kLutItem.id: s = SetRvwLut(0, data, WordOrder::Big); break;
        case kPelkoItem.id: s = SetPelkoTbl(0, data, WordOrder::Big); break;
        case kMarvoItem.id: s = SetMarvoReg(data, WordOrder::Big); break;
        case kSkippedItemId: break;
        case kSelectedIdItem.id: s = SetPCsetSelectedID(0, data, WordOrder::Big); break;
        default: return CodecStatus::Ok; // the end mark 0xFFFF, or an id this codec does not know
        }
        if (s != CodecStatus::Ok) return s;
    }
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::Params4CaemraMemLoadAndSet(ByteView source) {
    if (source.size() < kCameraImageBytes) return CodecStatus::WrongTotal;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kCameraImageBytes]);
    if (!copy) return CodecStatus::NoMemory;
    (void)source.copyTo(0, copy.get(), kCameraImageBytes);
    styleScramble(copy.get() + image::kLut, kRvwLutBytes, StyleSeed::Lut);
    scramblePelko(copy.get() + image::kPelko, StyleSeed::PelkoTable1, StyleSeed::PelkoTable2);
    if (!knownOrder(version_)) return CodecStatus::Nothing;
    const WordOrder order = orderOf(version_);
    const ByteView view(copy.get(), kCameraImageBytes);
    if (readWord(view.data(), 2, order) != kCameraImageBytes) return CodecStatus::WrongTotal;
    if (CodecStatus s = SetAppAreaCaption(0, view.sub(image::kCaption, kCaptionBytes));
        s != CodecStatus::Ok)
        return s;
    return SetPCsetSelectedID(0, view.sub(image::kSelectedId, 2), order);
}

CodecStatus CCodecMng::Tr2MemLoadAndSet(ByteView source) {
    using namespace block;
    if (source.size() < kStyleDataBlockBytes) return CodecStatus::WrongTotal;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kStyleDataBlockBytes]);
    if (!copy) return CodecStatus::NoMemory;
    uint8_t *bytes = copy.get();
    (void)source.copyTo(0, bytes, kStyleDataBlockBytes);
    for (uint32_t k = 0; k < 3; ++k) {
        uint8_t *user = bytes + kUsers + kUserBytes * k;
        styleScramble(user + kUserLut, kRvwLutBytes, StyleSeed::Lut);
        scramblePelko(user + kUserPelko, StyleSeed::PelkoTable1, StyleSeed::PelkoTable2);
    }
    for (uint32_t j = 0; j < 5; ++j)
        scramblePelko(bytes + kPresets + kPresetBytes * j + kPresetPelko, StyleSeed::PresetTable1,
                      StyleSeed::PresetTable2);
    if (!knownOrder(version_)) return CodecStatus::Nothing;
    const WordOrder order = orderOf(version_);
    const ByteView view(bytes, kStyleDataBlockBytes);
    auto word = [&](uint32_t at) { return readWord(bytes + at, 4, order); };
    if (word(0) != kStyleDataBlockBytes) return CodecStatus::WrongTotal;
    for (uint32_t k = 0; k < 3; ++k)
        if (word(kEntries + kEntryBytes * k) != kEntryBytes ||
            word(kUsers + kUserBytes * k) != kUserBytes)
            return CodecStatus::Inconsistent;
    for (uint32_t j = 0; j < 5; ++j)
        if (word(kPresets + kPresetBytes * j) != kPresetBytes) return CodecStatus::Inconsistent;
    if (word(kTrailer) != 8) return CodecStatus::Inconsistent;

    for (uint32_t k = 0; k < 3; ++k) {
        const ByteView user = view.sub(kUsers + kUserBytes * k, kUserBytes);
        CodecStatus s = SetRvwGamma(k, user.sub(kUserGamma, kRvwGammaBytes), order);
        if (s == CodecStatus::Ok) s = SetRvwLut(k, user.sub(kUserLut, kRvwLutBytes), order);
        if (s == CodecStatus::Ok)
            s = SetPelkoTbl(6 + k, user.sub(kUserPelko, kPelkoItemBytes), order);
        if (s == CodecStatus::Ok) s = SetAppAreaCaption(k, user.sub(kUserCaption, kCaptionBytes));
        if (s == CodecStatus::Ok) s = SetPCsetSelectedID(k, user.sub(kUserSelectedId, 2), order);
        if (s != CodecStatus::Ok) return s;
    }
    for (uint32_t j = 0; j < 5; ++j) {
        const ByteView preset =
            view.sub(kPresets + kPresetBytes * j + kPresetPelko, kPelkoItemBytes);
        if (CodecStatus s = SetPelkoTbl(j, preset, order); s != CodecStatus::Ok) return s;
    }
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::Load(ByteView source) {
    if (version_ < kCodecCameraImage) return ReadAndSet(source);
    switch (version_ >> 16) {
    case kCodecCameraImage >> 16: return Params4CaemraMemLoadAndSet(source);
    case kCodecStyleBlock >> 16: return Tr2MemLoadAndSet(source);
    default: return CodecStatus::Unsupported;
    }
}

// ---- Setters ----

CodecStatus CCodecMng::SetModelId(ByteView data, WordOrder order) {
    return store(modelId_, kModelIdItem, data, Layout::Words32, order, true);
}

CodecStatus CCodecMng::SetAppAreaCaption(uint32_t slot, ByteView text) {
    if (slot >= 3) return CodecStatus::Unsupported;
    const CodecStatus s =
        store(caption_[slot], kCaptionItem, text, Layout::Bytes, WordOrder::Host, false);
    if (s == CodecStatus::Ok) caption_[slot]->length = kCaptionBytes;
    return s;
}

CodecStatus CCodecMng::SetPCsetSelectedID(uint32_t slot, ByteView data, WordOrder order) {
    if (slot >= 3) return CodecStatus::Unsupported;
    return store(selectedId_[slot], kSelectedIdItem, data, Layout::Words16, order, true);
}

CodecStatus CCodecMng::SetRvwGamma(uint32_t slot, ByteView data, WordOrder order) {
    if (slot >= 3) return CodecStatus::Unsupported;
    return store(rvwGamma_[slot], kGammaItem, data, Layout::Words32, order, false);
}

CodecStatus CCodecMng::SetRvwLut(uint32_t slot, ByteView data, WordOrder order) {
    if (slot >= 3) return CodecStatus::Unsupported;
    return store(rvwLut_[slot], kLutItem, data, Layout::Words32, order, false);
}

CodecStatus CCodecMng::SetPelkoTbl(uint32_t slot, ByteView data, WordOrder order) {
    if (slot >= 9 || slot == 5) return CodecStatus::Unsupported;
    return store(pelko_[slot], kPelkoItem, data, Layout::Pelko, order, true);
}

CodecStatus CCodecMng::SetMarvoReg(ByteView data, WordOrder order) {
    return store(marvo_, kMarvoItem, data, Layout::Words16, order, false);
}

// ---- Getters ----

CodecStatus CCodecMng::GetModelId(uint32_t *size, uint8_t *buffer, uint32_t capacity) const {
    return fetch(modelId_, size, buffer, capacity);
}

CodecStatus CCodecMng::GetPCsetSelectedID(uint32_t index, uint32_t *size, uint8_t *buffer,
                                          uint32_t capacity) const {
    const int slot = slotOf(index);
    if (slot < 0) return CodecStatus::Unsupported;
    return fetch(selectedId_[slot], size, buffer, capacity);
}

CodecStatus CCodecMng::GetAppAreaCaption(uint32_t index, uint32_t *size, uint8_t *buffer,
                                         uint32_t capacity) const {
    const int slot = slotOf(index);
    if (slot < 0) return CodecStatus::Unsupported;
    return fetch(caption_[slot], size, buffer, capacity);
}

CodecStatus CCodecMng::GetRvwData(uint32_t index, uint32_t form, uint32_t *size, uint8_t *buffer,
                                  uint32_t capacity) const {
    const int slot = slotOf(index);
    if (slot < 0) return CodecStatus::Unsupported;
    const LookSetRecordPtr &gamma = rvwGamma_[slot], &lut = rvwLut_[slot];
    if (!gamma || !lut) return CodecStatus::ItemMissing;
    const uint32_t total = gamma->length + lut->length;
    *size = total;
    if (total == 0 || total > capacity) return CodecStatus::BadLength;
    std::memcpy(buffer, gamma->data.get(), gamma->length);
    std::memcpy(buffer + gamma->length, lut->data.get(), lut->length);
    if (form == kEngineForm) {
        reorder(buffer, buffer, total, Layout::Words32, WordOrder::Host, WordOrder::Big);
        styleScramble(buffer + gamma->length, lut->length, StyleSeed::Lut);
    }
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::GetPelkoTbl(uint32_t index, uint32_t form, uint32_t *size, uint8_t *buffer,
                                   uint32_t capacity) const {
    const int slot = pelkoSlotOf(index);
    if (slot < 0) return CodecStatus::Unsupported;
    if (CodecStatus s = fetch(pelko_[slot], size, buffer, capacity); s != CodecStatus::Ok) return s;
    if (form == kEngineForm)
        return CodecItemToEngine(styleKey(StyleKind::PelkoTable), buffer, *size);
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::GetMarvoReg(uint32_t *size, uint8_t *buffer, uint32_t capacity) const {
    return fetch(marvo_, size, buffer, capacity);
}

CodecStatus CCodecMng::GetParams4Camera_MM(bool bigEndian, uint32_t *size, uint8_t *buffer,
                                           uint32_t capacity) const {
    if (!caption_[0] || !selectedId_[0] || !rvwGamma_[0] || !rvwLut_[0] || !pelko_[0] || !marvo_)
        return CodecStatus::ItemMissing;
    *size = kCameraImageBytes;
    if (capacity < kCameraImageBytes) return CodecStatus::BadLength;
    const WordOrder order = bigEndian ? WordOrder::Big : WordOrder::Host;
    std::memset(buffer, 0, kCameraImageBytes);
    writeWord(buffer, 2, kCameraImageBytes, order);
    writeWord(buffer + image::kSelectedId, 2, storedU16(selectedId_[0]), order);
    std::memcpy(buffer + image::kCaption, caption_[0]->data.get(), kCaptionBytes);
    reorder(buffer + image::kMarvo, marvo_->data.get(), marvo_->length, Layout::Words16,
            WordOrder::Host, order);
    reorder(buffer + image::kGamma, rvwGamma_[0]->data.get(), rvwGamma_[0]->length, Layout::Words32,
            WordOrder::Host, order);
    reorder(buffer + image::kLut, rvwLut_[0]->data.get(), rvwLut_[0]->length, Layout::Words32,
            WordOrder::Host, order);
    reorder(buffer + image::kPelko, pelko_[0]->data.get(), kPelkoItemBytes, Layout::Pelko,
            WordOrder::Host, order);
    styleScramble(buffer + image::kLut, kRvwLutBytes, StyleSeed::Lut);
    scramblePelko(buffer + image::kPelko, StyleSeed::PelkoTable1, StyleSeed::PelkoTable2);
    return CodecStatus::Ok;
}

CodecStatus CCodecMng::GetDataSize(uint32_t key, uint32_t *size) const {
    const uint32_t index = key & 0xFF;
    auto lengthOf = [size](const LookSetRecordPtr &item) {
        if (!item) return CodecStatus::ItemMissing;
        *size = item->length;
        return CodecStatus::Ok;
    };
    const int slot = slotOf(index);
    switch (static_cast<StyleKind>(key >> 24)) {
    case StyleKind::ModelId: return lengthOf(modelId_);
    case StyleKind::Caption: return slot < 0 ? CodecStatus::Unsupported : lengthOf(caption_[slot]);
    case StyleKind::SelectedId:
        return slot < 0 ? CodecStatus::Unsupported : lengthOf(selectedId_[slot]);
    case StyleKind::RvwData:
        if (slot < 0) return CodecStatus::Unsupported;
        if (!rvwGamma_[slot] || !rvwLut_[slot]) return CodecStatus::ItemMissing;
        *size = rvwGamma_[slot]->length + rvwLut_[slot]->length;
        return CodecStatus::Ok;
    case StyleKind::PelkoTable: {
        const int pelko = pelkoSlotOf(index);
        return pelko < 0 ? CodecStatus::Unsupported : lengthOf(pelko_[pelko]);
    }
    case StyleKind::MarvoReg: return lengthOf(marvo_);
    case StyleKind::CameraImageBigEndian:
    case StyleKind::CameraImageHost:
        if (!modelId_ || !caption_[0] || !rvwGamma_[0] || !rvwLut_[0] || !pelko_[0] || !marvo_)
            return CodecStatus::ItemMissing;
        *size = kCameraImageBytes;
        return CodecStatus::Ok;
    default: return CodecStatus::Unsupported;
    }
}

CodecStatus CCodecMng::GetItem(uint32_t key, uint32_t form, uint32_t *size, uint8_t *buffer) const {
    if (size == nullptr || buffer == nullptr) return CodecStatus::BadLength;
    const uint32_t capacity = *size;
    const uint32_t index = key & 0xFF;
    switch (static_cast<StyleKind>(key >> 24)) {
    case StyleKind::ModelId: return GetModelId(size, buffer, capacity);
    case StyleKind::Caption: return GetAppAreaCaption(index, size, buffer, capacity);
    case StyleKind::RvwData: return GetRvwData(index, form, size, buffer, capacity);
    case StyleKind::PelkoTable: return GetPelkoTbl(index, form, size, buffer, capacity);
    case StyleKind::MarvoReg: return GetMarvoReg(size, buffer, capacity);
    case StyleKind::WorkData: return CodecStatus::Nothing;
    case StyleKind::CameraImageBigEndian: return GetParams4Camera_MM(true, size, buffer, capacity);
    case StyleKind::CameraImageHost: return GetParams4Camera_MM(false, size, buffer, capacity);
    case StyleKind::SelectedId: return GetPCsetSelectedID(index, size, buffer, capacity);
    default: return CodecStatus::Unsupported;
    }
}

// ---- The interface of the library ----

CodecStatus CodecMngCreate(uint32_t version, uint32_t size, const void *source, CCodecMng **out) {
    *out = new (std::nothrow) CCodecMng(version);
    if (*out == nullptr) return CodecStatus::NoMemory;
    const ByteView bytes = source != nullptr ? viewOf(source, size) : ByteView();
    return (*out)->Load(bytes);
}

CodecStatus CodecMngDestroy(CCodecMng *manager) {
    if (manager == nullptr) return CodecStatus::Ok;
    const uint32_t source = manager->Version() >> 16;
    const CodecStatus s =
        (source == 0 || source == 1 || source == 2) ? CodecStatus::Ok : CodecStatus::Unsupported;
    delete manager;
    return s;
}

CodecStatus CodecMngGetDataSize(const CCodecMng *manager, uint32_t key, uint32_t *size) {
    return manager->GetDataSize(key, size);
}

CodecStatus CodecMngGetItem(const CCodecMng *manager, uint32_t key, uint32_t form, uint32_t *size,
                            void *buffer) {
    return manager->GetItem(key, form, size, static_cast<uint8_t *>(buffer));
}

namespace {

// The steps shared by both directions: which kinds convert, and their size.
CodecStatus engineFormOf(uint32_t key, uint32_t length, Layout *layout) {
    if (key >= 0xFF000000u) return CodecStatus::Nothing;
    switch (static_cast<StyleKind>(key >> 24)) {
    case StyleKind::RvwData:
        *layout = Layout::Words32;
        return length == kRvwDataBytes ? CodecStatus::Ok : CodecStatus::WrongTotal;
    case StyleKind::PelkoTable:
        *layout = Layout::Pelko;
        return length == kPelkoItemBytes ? CodecStatus::Ok : CodecStatus::WrongTotal;
    case StyleKind::ModelId:
    case StyleKind::Caption:
    case StyleKind::MarvoReg:
    case StyleKind::WorkData:
    case StyleKind::CameraImageBigEndian:
    case StyleKind::CameraImageHost: return CodecStatus::Nothing;
    default: return CodecStatus::Inconsistent;
    }
}

void scrambleEngineForm(Layout layout, uint8_t *bytes) {
    if (layout == Layout::Words32)
        styleScramble(bytes + kRvwGammaBytes, kRvwLutBytes, StyleSeed::Lut);
    else
        scramblePelko(bytes, StyleSeed::PelkoTable1, StyleSeed::PelkoTable2);
}

} // namespace

CodecStatus CodecItemToEngine(uint32_t key, void *buffer, uint32_t length) {
    Layout layout = Layout::Bytes;
    if (CodecStatus s = engineFormOf(key, length, &layout); s != CodecStatus::Ok) return s;
    auto *bytes = static_cast<uint8_t *>(buffer);
    reorder(bytes, bytes, length, layout, WordOrder::Host, WordOrder::Big);
    scrambleEngineForm(layout, bytes);
    return CodecStatus::Ok;
}

CodecStatus CodecItemFromEngine(uint32_t key, void *buffer, uint32_t length) {
    Layout layout = Layout::Bytes;
    if (CodecStatus s = engineFormOf(key, length, &layout); s != CodecStatus::Ok) return s;
    auto *bytes = static_cast<uint8_t *>(buffer);
    scrambleEngineForm(layout, bytes);
    reorder(bytes, bytes, length, layout, WordOrder::Big, WordOrder::Host);
    return CodecStatus::Ok;
}

} // namespace kv::develop
