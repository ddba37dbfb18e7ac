// Style data of the JF1 generation: the LookSet styles that reach the library
// as a LookSet file, as the style block of a raw file or as a camera's image
// of one user style. A CCodecMng loads one of them into typed style items
// (model id, caption, base preset id, RVW gamma and LUT, Pelko 3D colour
// tables, Marvo register block), hands the items out in host order or in the
// engine's form, and builds a camera image from them. CCodec checks the
// header of a LookSet file. The rest of the library uses the functions at the
// end of this header.
#ifndef KV_DEVELOP_CODEC_MNG_H
#define KV_DEVELOP_CODEC_MNG_H

#include "support/byteView.h"

#include <cstdint>
#include <memory>

namespace kv::develop {

// The codec's own statuses (not the library's error numbers).
enum class CodecStatus : uint32_t {
    Ok = 0,
    Nothing = 1,      // nothing to do, or a byte order other than "MM" and "II"
    SizeMismatch = 2, // a LookSet file's size differs from its header's
    NoMemory = 3,
    Unsupported = 7,   // an index or kind outside the tables
    BadLength = 8,     // a wrong item length, an empty item or a buffer too small
    NotStyleFile = 39, // no "LSP" magic
    ItemMissing = 0xFFFF0001,
    WrongTotal = 0xFFFF0002, // a camera image or style block of the wrong total size
    Inconsistent = 0xFFFFFFFF,
};

// Item keys: the kind in bits 24 to 31, the index in bits 0 to 7.
enum class StyleKind : uint32_t {
    ModelId = 0x01,
    Caption = 0x02,
    RvwData = 0x03, // gamma followed by the LUT
    PelkoTable = 0x04,
    MarvoReg = 0x05,
    WorkData = 0x06,
    CameraImageBigEndian = 0x07,
    CameraImageHost = 0x08,
    SelectedId = 0x09, // the base preset id
};
constexpr uint32_t styleKey(StyleKind kind, uint32_t index = 0) {
    return static_cast<uint32_t>(kind) << 24 | (index & 0xFF);
}

// Version words of CodecMngCreate: below 0x10000 a LookSet file; 0x1xxxx a
// camera image, 0x2xxxx a style block, their low 16 bits the source's byte
// order ("MM" or "II").
constexpr uint32_t kCodecLookSetFile = 0;
constexpr uint32_t kCodecCameraImage = 0x10000;
constexpr uint32_t kCodecStyleBlock = 0x20000;
constexpr uint32_t kOrderBig = 0x4D4D;
constexpr uint32_t kOrderLittle = 0x4949;

// Forms of CodecMngGetItem.
constexpr uint32_t kHostForm = 0;
constexpr uint32_t kEngineForm = 1;

// Sizes of the forms.
constexpr uint32_t kCaptionBytes = 32;
constexpr uint32_t kRvwGammaBytes = 300;
constexpr uint32_t kRvwLutBytes = 240;
constexpr uint32_t kRvwDataBytes = kRvwGammaBytes + kRvwLutBytes;
constexpr uint32_t kPelkoTableBytes = 2916;                    // one table: 729 u32
constexpr uint32_t kPelkoItemBytes = 4 + 2 * kPelkoTableBytes; // 5836
constexpr uint32_t kMarvoBytes = 1460;
constexpr uint32_t kCameraImageBytes = 8124;
constexpr uint32_t kStyleDataBlockBytes = 49288;
constexpr uint32_t kLookSetHeaderBytes = 12;

// One style item: {id, type, length, data of a fixed capacity}.
struct LookSetRecord {
    uint16_t id = 0;
    uint16_t type = 0;
    uint32_t length = 0;
    uint32_t capacity = 0;
    std::unique_ptr<uint8_t[]> data;
};
using LookSetRecordPtr = std::unique_ptr<LookSetRecord>;

// The 12-byte header of a LookSet file, in host order.
struct LookSetFileHeader {
    uint16_t first = 0;
    uint16_t version = 0;
    uint8_t magic[4] = {};
    uint32_t payloadSize = 0;
};

// Byte orders a setter converts from.
enum class WordOrder { Host, Big, Little };

class CCodec {
public:
    virtual ~CCodec() = default;

protected:
    // Checks a LookSet file: its header (kept here in host order) names
    // "LSP" + NUL and a payload that fills the rest of the file. Stores the
    // payload's view.
    CodecStatus ReadAndSet(ByteView file, ByteView *payload);

    LookSetFileHeader header_;
};

class CCodecMng final : public CCodec {
public:
    explicit CCodecMng(uint32_t version) : version_(version) {}

    uint32_t Version() const { return version_; }
    // Loads the source named by the version word.
    CodecStatus Load(ByteView source);

    CodecStatus GetDataSize(uint32_t key, uint32_t *size) const;
    // size: in, the buffer's capacity; out, the item's length.
    CodecStatus GetItem(uint32_t key, uint32_t form, uint32_t *size, uint8_t *buffer) const;

    CodecStatus GetModelId(uint32_t *size, uint8_t *buffer, uint32_t capacity) const;
    CodecStatus GetPCsetSelectedID(uint32_t index, uint32_t *size, uint8_t *buffer,
                                   uint32_t capacity) const;
    CodecStatus GetAppAreaCaption(uint32_t index, uint32_t *size, uint8_t *buffer,
                                  uint32_t capacity) const;
    CodecStatus GetRvwData(uint32_t index, uint32_t form, uint32_t *size, uint8_t *buffer,
                           uint32_t capacity) const;
    CodecStatus GetPelkoTbl(uint32_t index, uint32_t form, uint32_t *size, uint8_t *buffer,
                            uint32_t capacity) const;
    CodecStatus GetMarvoReg(uint32_t *size, uint8_t *buffer, uint32_t capacity) const;
    // The camera image of style 0, big-endian (bigEndian) or in host order.
    CodecStatus GetParams4Camera_MM(bool bigEndian, uint32_t *size, uint8_t *buffer,
                                    uint32_t capacity) const;

    // Setters take slot numbers; data is converted from the given order.
    CodecStatus SetModelId(ByteView data, WordOrder order);
    CodecStatus SetAppAreaCaption(uint32_t slot, ByteView text);
    CodecStatus SetPCsetSelectedID(uint32_t slot, ByteView data, WordOrder order);
    CodecStatus SetRvwGamma(uint32_t slot, ByteView data, WordOrder order);
    CodecStatus SetRvwLut(uint32_t slot, ByteView data, WordOrder order);
    CodecStatus SetPelkoTbl(uint32_t slot, ByteView data, WordOrder order);
    CodecStatus SetMarvoReg(ByteView data, WordOrder order);

private:
    CodecStatus ReadAndSet(ByteView file);
    CodecStatus Params4CaemraMemLoadAndSet(ByteView source);
    CodecStatus Tr2MemLoadAndSet(ByteView source);

    uint32_t version_;
    LookSetRecordPtr modelId_;
    LookSetRecordPtr selectedId_[3];
    LookSetRecordPtr caption_[3];
    LookSetRecordPtr rvwGamma_[3];
    LookSetRecordPtr rvwLut_[3];
    LookSetRecordPtr pelko_[9]; // 0..4 the presets, 6..8 the user styles
    LookSetRecordPtr marvo_;
};

// The interface the rest of the library uses.
// 3 with null stored when no object can be made; else the object is stored
// and the load's status returned (the caller destroys a stored object
// whatever the status). A null source counts as size 0.
CodecStatus CodecMngCreate(uint32_t version, uint32_t size, const void *source, CCodecMng **out);
// 0 for a null object; 7 for a version word that names no source; the
// object is destroyed either way.
CodecStatus CodecMngDestroy(CCodecMng *manager);
CodecStatus CodecMngGetDataSize(const CCodecMng *manager, uint32_t key, uint32_t *size);
// size: in, the buffer's capacity; out, the item's length.
CodecStatus CodecMngGetItem(const CCodecMng *manager, uint32_t key, uint32_t form, uint32_t *size,
                            void *buffer);
// Turn an item between host form and engine form in place (RVW data: 540
// bytes; Pelko table: 5836 bytes).
CodecStatus CodecItemToEngine(uint32_t key, void *buffer, uint32_t length);
CodecStatus CodecItemFromEngine(uint32_t key, void *buffer, uint32_t length);

// Owns a manager for a scope.
struct CodecMngDeleter {
    void operator()(CCodecMng *manager) const { (void)CodecMngDestroy(manager); }
};
using CodecMngPtr = std::unique_ptr<CCodecMng, CodecMngDeleter>;

} // namespace kv::develop

#endif
