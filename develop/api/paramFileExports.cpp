// Parameter-value files: single items (tone curves, white-balance
// coefficients), a whole parameter set, and LookSet style files, read into
// the edit set and written from the reflected set; and a whole set moved
// through a stream in its in-memory form. Every number in a file is
// big-endian.
#include "adapters/adapters.h"
#include "adapters/lookSets.h"
#include "api/paramValues.h"
#include "base/exportGuard.h"
#include "base/whiteBalance.h"
#include "style/codecMng.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "support/kvlStreamCalls.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

namespace kv::develop {

namespace {

constexpr uint32_t kCoefficientBytes = 512;
constexpr uint32_t kCurveCapacity = 12;
constexpr int32_t kNoPoint = KVDEV_VALUE_LIST_END;
// A LookSet file holds one style: some eight kilobytes. Anything beyond
// this is not read.
constexpr uint32_t kLookSetFileLimit = 1u << 20;
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);
constexpr uint32_t kAsShotEntry = static_cast<uint32_t>(KVDEV_WB_AS_SHOT);

// The host's stream for one export: each call's error as a status. Short
// transfers give the develop component with 0xA7 (read) or 0xA8 (write).
class ParamStream {
public:
    explicit ParamStream(kvlStream *stream) : s_(stream) {}

    Status read(void *target, uint32_t n) {
        int32_t err = 0;
        kvlStreamReadAll(s_, target, n, kDevelopCode, &err);
        return Status::fromEngine(err);
    }
    Status readU32(uint32_t *value) {
        uint8_t bytes[4];
        if (Status s = read(bytes, sizeof bytes); !s.ok()) return s;
        *value = kvlGetU32BE(bytes);
        return {};
    }
    Status write(const void *source, uint32_t n) {
        int32_t err = 0;
        kvlStreamWriteAll(s_, source, n, kDevelopCode, &err);
        return Status::fromEngine(err);
    }
    Status writeU32(uint32_t value) {
        uint8_t bytes[4];
        kvlPutU32BE(bytes, value);
        return write(bytes, sizeof bytes);
    }
    Status seek(uint16_t origin, int32_t offset) {
        int32_t err = 0;
        kvlStreamSeek(s_, origin, offset, &err);
        return Status::fromEngine(err);
    }
    Status tell(uint32_t *position) {
        int32_t err = 0;
        *position = s_->Tell(s_->context, &err);
        return Status::fromEngine(err);
    }

private:
    kvlStream *s_;
};

// Opens the stream for one export and closes it at the end; the export's
// status wins over a failing Close.
class OpenedStream {
public:
    OpenedStream(kvlStream *stream, uint16_t mode) : stream_(stream) {
        kvlStreamOpen(stream_, mode, &openError_);
    }
    int32_t openError() const { return openError_; }
    Status close(Status status) {
        int32_t err = 0;
        kvlStreamClose(stream_, &err);
        return status.ok() ? Status::fromEngine(err) : status;
    }

private:
    kvlStream *stream_;
    int32_t openError_ = 0;
};

// The adapter of the raw object's engine; null for an engine type outside
// the table.
const EngineAdapter *adapterOf(const DevRawObject &raw) { return adapterFor(raw.engineType); }

// Whether the raw object's generation keeps LookSets.
bool keepsLookSets(const DevRawObject &raw) {
    const EngineAdapter *adapter = adapterOf(raw);
    return adapter != nullptr && adapter->hasLookSets();
}

// ---- The whole set ----

// The set that is saved, built in a copy: the reflected set with its click
// point cleared and the raw object's engine and model. For the modes that
// keep coefficients a white-balance run of a copy of the reflected set
// computes them first, as a develop of it would: a click not yet run runs
// first, as a develop runs it, and the reflected set keeps it; the edit set
// follows as it follows a develop. A failure leaves both sets as they were.
// What the saved block and substitute word are: base/whiteBalance.h.
Status prepareParamSetForSave(DevRawObject &raw, DevParamSet &out) {
    const bool ran = keepsCoefficients(raw.reflected.wbMode);
    out = raw.reflected;
    if (ran) {
        const EngineAdapter *adapter = adapterOf(raw);
        if (adapter == nullptr) return Error::NotSupported;
        const WhiteBalanceSettings before = whiteBalanceOf(raw.reflected);
        if (Status s = guardedUndoing(
                [&]() -> Status {
                    if (Status c = runStoredClick(*adapter, raw, raw.reflected); !c.ok()) return c;
                    out = raw.reflected;
                    return runWhiteBalance(*adapter, raw, out, DEIMG_MODE_WB_ONLY);
                },
                raw.reflected);
            !s.ok())
            return s;
        followDevelopedWhiteBalance(raw.edit, out, before);
    }
    out.clickPoint = kNoPoint;
    saveWhiteBalance(out, ran);
    out.engineType = raw.engineType;
    out.engineSubtype = raw.engineSubtype;
    out.modelId = raw.modelId;
    return {};
}

// Enters a caption into a user LookSet list under the as-shot id: into the
// entry that has it, else into a new entry when the list has room.
void enterAsShotCaption(UserLookSetList &list, const char *caption) {
    const uint32_t listed = list.count;
    const uint32_t count = listed < 10 ? listed : 10;
    for (uint32_t i = 0; i < count; ++i)
        if (list.entries[i].id == kAsShotEntry) {
            std::memcpy(list.entries[i].caption, caption, sizeof list.entries[i].caption);
            return;
        }
    if (count == 10) return;
    list.entries[count].id = kAsShotEntry;
    std::memcpy(list.entries[count].caption, caption, sizeof list.entries[count].caption);
    list.count = count + 1;
}

// Puts a set read from a file or stream into the edit set. The set must be
// of the raw object's model, engine type and subtype; nothing changes
// otherwise. Its white balance reads as base/whiteBalance.h says.
Status applyParamSet(const DevParamSet &read, DevRawObject &raw) {
    if (read.modelId != raw.modelId || read.engineType != raw.engineType ||
        read.engineSubtype != raw.engineSubtype)
        return Error::PropertiesMismatch;
    DevParamSet edit = read;
    edit.clickPoint = kNoPoint;
    readWhiteBalance(edit);
    if (keepsLookSets(raw)) {
        // The raw object's own user LookSets and levels stay.
        edit.userLookSets = raw.edit.userLookSets;
        std::memcpy(edit.lookSetLevels, raw.edit.lookSetLevels, sizeof edit.lookSetLevels);
        const int32_t lookSet = read.lookSet;
        if (isUserLookSet(lookSet) || lookSet == KVDEV_WB_AS_SHOT) {
            edit.lookSet = KVDEV_WB_AS_SHOT;
            const uint32_t listed = read.userLookSets.count;
            const uint32_t count = listed < 10 ? listed : 10;
            for (uint32_t i = 0; i < count; ++i)
                if (read.userLookSets.entries[i].id == static_cast<uint32_t>(lookSet)) {
                    enterAsShotCaption(edit.userLookSets, read.userLookSets.entries[i].caption);
                    break;
                }
        }
    }
    raw.edit = edit;
    return {};
}

// The fields of a whole-set file after its first two words, in order: each
// a big-endian u32 (16-bit fields zero-extended), and for JF1 two blocks of
// bytes as they lie in memory.
enum class FieldKind { Word32, Word16, Block };
struct FileField {
    FieldKind kind = FieldKind::Word32;
    uint32_t offset = 0; // in the set
    uint32_t bytes = 0;  // of a block
};

// The most fields a whole-set file holds (a generation with LookSets).
constexpr uint32_t kMaxFileFields = 21 + 24 + 3 * 25 + 5 + 2 + 1 + 54 + 91 + 8 + 2;

// The fields of one form of the file, a table made when the library is
// built (a file is read and written without allocating).
struct WholeSetFields {
    FileField fields[kMaxFileFields] = {};
    uint32_t count = 0;

    constexpr void words(FieldKind kind, uint32_t offset, uint32_t n) {
        const uint32_t width = kind == FieldKind::Word16 ? 2 : 4;
        for (uint32_t i = 0; i < n; ++i) fields[count++] = {kind, offset + width * i, 0};
    }
    const FileField *begin() const { return fields; }
    const FileField *end() const { return fields + count; }
};

constexpr WholeSetFields wholeSetFieldsOf(bool lookSets) {
    WholeSetFields f;
    f.words(FieldKind::Word32, offsetof(DevParamSet, engineType), 21);
    f.words(FieldKind::Word16, offsetof(DevParamSet, curvePoints), 24);
    for (uint32_t c = 0; c < 3; ++c)
        f.words(FieldKind::Word16, offsetof(DevParamSet, toneCurves) + sizeof(ToneCurve) * c, 25);
    f.words(FieldKind::Word32, offsetof(DevParamSet, clickWb), 5);
    f.words(FieldKind::Word32, offsetof(DevParamSet, altOption1), 2);
    if (lookSets) {
        f.words(FieldKind::Word32, offsetof(DevParamSet, lookSet), 1);
        f.words(FieldKind::Word32, offsetof(DevParamSet, lookSetLevels), 54);
        // The list's captions too go as words, each group of four bytes turned around.
        f.words(FieldKind::Word32, offsetof(DevParamSet, userLookSets), 91);
        f.words(FieldKind::Word32, offsetof(DevParamSet, selectedLookSet), 8);
        f.fields[f.count++] = {FieldKind::Block, offsetof(DevParamSet, selectedLookSetItem),
                               sizeof(DevParamSet::selectedLookSetItem)};
        f.fields[f.count++] = {FieldKind::Block, offsetof(DevParamSet, externalLookSetRecord),
                               sizeof(DevParamSet::externalLookSetRecord)};
    }
    return f;
}

constexpr WholeSetFields kPlainSetFields = wholeSetFieldsOf(false);
constexpr WholeSetFields kLookSetFields = wholeSetFieldsOf(true);
static_assert(kLookSetFields.count == kMaxFileFields);

const WholeSetFields &wholeSetFields(bool lookSets) {
    return lookSets ? kLookSetFields : kPlainSetFields;
}

constexpr uint32_t fileBytesOf(const WholeSetFields &fields) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < fields.count; ++i)
        total += fields.fields[i].kind == FieldKind::Block ? fields.fields[i].bytes : 4;
    return total;
}

constexpr uint32_t kMaxFileBytes = fileBytesOf(kLookSetFields);

// A whole-set file as a save writes it: the set to save and its form.
struct WholeSetFile {
    DevParamSet set;
    bool lookSets = false;
};

Status settleWholeSet(DevRawObject &raw, WholeSetFile &out) {
    out.lookSets = keepsLookSets(raw);
    return prepareParamSetForSave(raw, out.set);
}

Status writeFile(const WholeSetFile &file, ParamStream &stream) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&file.set);
    if (Status s = stream.writeU32(0); !s.ok()) return s;
    if (Status s = stream.writeU32(0); !s.ok()) return s; // the length, written at the end
    for (const FileField &f : wholeSetFields(file.lookSets)) {
        Status s;
        switch (f.kind) {
        case FieldKind::Word32: {
            uint32_t word;
            std::memcpy(&word, bytes + f.offset, sizeof word);
            s = stream.writeU32(word);
            break;
        }
        case FieldKind::Word16: {
            uint16_t half;
            std::memcpy(&half, bytes + f.offset, sizeof half);
            s = stream.writeU32(half);
            break;
        }
        case FieldKind::Block: s = stream.write(bytes + f.offset, f.bytes); break;
        }
        if (!s.ok()) return s;
    }
    uint32_t length = 0;
    if (Status s = stream.tell(&length); !s.ok()) return s;
    if (Status s = stream.seek(KVL_SEEK_SET, 4); !s.ok()) return s;
    return stream.writeU32(length - 4);
}

Status readWholeParamSet(ParamStream &file, DevRawObject &raw) {
    DevParamSet set{};
    uint32_t head[5];
    for (uint32_t &word : head)
        if (Status s = file.readU32(&word); !s.ok()) return s;
    if (head[0] != 0) return Error::PropertiesMismatch;
    set.reserved = static_cast<int32_t>(head[1]);
    // A file of another model, engine type or subtype is not read on.
    if (head[4] != raw.modelId || static_cast<int32_t>(head[2]) != raw.engineType ||
        static_cast<int32_t>(head[3]) != raw.engineSubtype)
        return Error::PropertiesMismatch;
    const WholeSetFields &fields = wholeSetFields(keepsLookSets(raw));
    uint8_t words[kMaxFileBytes];
    for (uint32_t i = 0; i < 3; ++i) kvlPutU32BE(words + 4 * i, head[2 + i]);
    if (Status s = file.read(words + 12, fileBytesOf(fields) - 12); !s.ok()) return s;
    auto *bytes = reinterpret_cast<uint8_t *>(&set);
    uint32_t at = 0;
    for (const FileField &f : fields) {
        const uint8_t *from = words + at;
        switch (f.kind) {
        case FieldKind::Word32: {
            const uint32_t word = kvlGetU32BE(from);
            std::memcpy(bytes + f.offset, &word, sizeof word);
            at += 4;
            break;
        }
        case FieldKind::Word16: {
            const auto half = static_cast<uint16_t>(kvlGetU32BE(from));
            std::memcpy(bytes + f.offset, &half, sizeof half);
            at += 4;
            break;
        }
        case FieldKind::Block:
            std::memcpy(bytes + f.offset, from, f.bytes);
            at += f.bytes;
            break;
        }
    }
    // A curve of more points than a curve holds is not a curve of this kit.
    for (const ToneCurve &curve : set.toneCurves)
        if (curve.count > kCurveCapacity) return Error::PropertiesMismatch;
    return applyParamSet(set, raw);
}

// ---- Curves ----

// The form of the raw object's curve files.
CurveFileForm curveFormOf(const DevRawObject &raw) {
    const EngineAdapter *adapter = adapterOf(raw);
    return adapter != nullptr ? adapter->curveFileForm() : CurveFileForm::None;
}

Status readCurves(ParamStream &file, DevRawObject &raw) {
    const CurveFileForm form = curveFormOf(raw);
    if (form == CurveFileForm::None) return Error::NotSupported;
    const bool points = form == CurveFileForm::CurvePoints;
    uint32_t tag = 0;
    if (Status s = file.readU32(&tag); !s.ok()) return s;
    if (tag != (points ? 1u : 2u)) return Error::PropertiesMismatch;
    if (points) {
        uint8_t words[24 * 4];
        if (Status s = file.read(words, sizeof words); !s.ok()) return s;
        int16_t points[24];
        for (uint32_t i = 0; i < 24; ++i)
            points[i] = static_cast<int16_t>(kvlGetU32BE(words + 4 * i) & 0xFFFF);
        return setParamValue(raw, KVDEV_CURVE_POINTS, reinterpret_cast<intptr_t>(points));
    }
    uint8_t halves[3 * sizeof(ToneCurve)];
    if (Status s = file.read(halves, sizeof halves); !s.ok()) return s;
    uint16_t curves[3 * sizeof(ToneCurve) / 2];
    for (uint32_t i = 0; i < sizeof curves / 2; ++i) curves[i] = kvlGetU16BE(halves + 2 * i);
    for (uint32_t c = 0; c < 3; ++c)
        if (curves[25 * c] > kCurveCapacity) return Error::PropertiesMismatch;
    return setParamValue(raw, KVDEV_TONE_CURVES, reinterpret_cast<intptr_t>(curves));
}

// A curve file as a save writes it: the reflected set's curves in the
// engine's form.
struct CurveFile {
    bool curvePoints = false;
    int16_t points[24] = {};
    uint16_t curves[3 * sizeof(ToneCurve) / 2] = {};
};

Status settleCurves(DevRawObject &raw, CurveFile &out) {
    const CurveFileForm form = curveFormOf(raw);
    if (form == CurveFileForm::None) return Error::NotSupported;
    out.curvePoints = form == CurveFileForm::CurvePoints;
    if (out.curvePoints)
        return getParamValue(raw, KVDEV_SET_REFLECTED, KVDEV_CURVE_POINTS, out.points);
    return getParamValue(raw, KVDEV_SET_REFLECTED, KVDEV_TONE_CURVES, out.curves);
}

Status writeFile(const CurveFile &file, ParamStream &stream) {
    if (file.curvePoints) {
        if (Status s = stream.writeU32(1); !s.ok()) return s;
        for (int16_t point : file.points)
            if (Status s = stream.writeU32(static_cast<uint16_t>(point)); !s.ok()) return s;
        return {};
    }
    uint8_t bytes[4 + sizeof file.curves];
    kvlPutU32BE(bytes, 2);
    for (uint32_t i = 0; i < sizeof file.curves / 2; ++i)
        kvlPutU16BE(bytes + 4 + 2 * i, file.curves[i]);
    return stream.write(bytes, sizeof bytes);
}

// ---- White-balance coefficients ----

// The coefficient file's tag of the raw object; 0 when nothing is read or
// written, -1 for an object without a file form.
int32_t coefficientTag(const DevRawObject &raw) {
    const EngineAdapter *adapter = adapterOf(raw);
    return adapter != nullptr ? adapter->coefficientFileTag(raw) : -1;
}

Status readCoefficients(ParamStream &file, DevRawObject &raw) {
    const int32_t expected = coefficientTag(raw);
    if (expected < 0) return Error::NotSupported;
    if (expected == 0) return {};
    uint32_t tag = 0;
    if (Status s = file.readU32(&tag); !s.ok()) return s;
    if (tag != static_cast<uint32_t>(expected)) return Error::PropertiesMismatch;
    uint8_t block[kCoefficientBytes];
    if (Status s = file.read(block, sizeof block); !s.ok()) return s;
    return setParamValue(raw, KVDEV_WB_COEFS, reinterpret_cast<intptr_t>(block));
}

// A coefficient file as a save writes it: the tag, then the coefficients
// the query answers for the reflected set.
struct CoefficientFile {
    uint32_t tag = 0;
    uint8_t block[kCoefficientBytes] = {};
};

// What a save of a JD of a subtype without a coefficient form writes:
// nothing.
struct NoFile {};

Status writeFile(const CoefficientFile &file, ParamStream &stream) {
    if (Status s = stream.writeU32(file.tag); !s.ok()) return s;
    return stream.write(file.block, sizeof file.block);
}

Status writeFile(const NoFile &, ParamStream &) { return {}; }

// ---- LookSet style files ----

// One item of the style in host form, exactly `size` bytes.
bool styleItem(const CCodecMng *manager, StyleKind kind, void *buffer, uint32_t size) {
    uint32_t length = size;
    return CodecMngGetItem(manager, styleKey(kind), kHostForm, &length, buffer) ==
               CodecStatus::Ok &&
           length == size;
}

// Reads the style into a copy of the edit set, which replaces the edit set
// only when every step has succeeded.
Status readLookSetFile(ParamStream &file, DevRawObject &raw) {
    if (!keepsLookSets(raw)) return Error::NotSupported;
    uint32_t size = 0;
    if (Status s = file.seek(KVL_SEEK_END, 0); !s.ok()) return s;
    if (Status s = file.tell(&size); !s.ok()) return s;
    if (size < kLookSetHeaderBytes || size > kLookSetFileLimit) return Error::PropertiesMismatch;
    const std::unique_ptr<uint8_t, kvlBlockFree> bytes(static_cast<uint8_t *>(kvlAlloc(size)));
    if (!bytes) return Error::NoMemory;
    if (Status s = file.seek(KVL_SEEK_SET, 0); !s.ok()) return s;
    if (Status s = file.read(bytes.get(), size); !s.ok()) return s;

    CCodecMng *made = nullptr;
    const CodecStatus loaded = CodecMngCreate(kCodecLookSetFile, size, bytes.get(), &made);
    const CodecMngPtr manager(made);
    if (loaded == CodecStatus::NoMemory) return Error::NoMemory;
    if (loaded != CodecStatus::Ok) return Error::PropertiesMismatch;

    uint32_t modelId = 0;
    if (!styleItem(manager.get(), StyleKind::ModelId, &modelId, sizeof modelId) ||
        modelId != raw.modelId)
        return Error::PropertiesMismatch;
    DevParamSet edit = raw.edit;
    edit.lookSet = KVDEV_WB_AS_SHOT;
    char caption[kCaptionBytes];
    if (!styleItem(manager.get(), StyleKind::Caption, caption, sizeof caption))
        return Error::PropertiesMismatch;
    enterAsShotCaption(edit.userLookSets, caption);
    uint8_t item[kPelkoItemBytes];
    if (!styleItem(manager.get(), StyleKind::PelkoTable, item, sizeof item) ||
        CodecItemToEngine(styleKey(StyleKind::PelkoTable), item, sizeof item) != CodecStatus::Ok)
        return Error::PropertiesMismatch;
    std::memcpy(edit.selectedLookSetItem, item, sizeof item);
    uint16_t selected = 0;
    if (!styleItem(manager.get(), StyleKind::SelectedId, &selected, sizeof selected))
        return Error::PropertiesMismatch;
    edit.selectedLookSet = selected;
    uint32_t marvoSize = 0;
    if (CodecMngGetDataSize(manager.get(), styleKey(StyleKind::MarvoReg), &marvoSize) ==
            CodecStatus::Ok &&
        marvoSize == kMarvoBytes) {
        uint8_t marvo[kMarvoBytes];
        if (!styleItem(manager.get(), StyleKind::MarvoReg, marvo, sizeof marvo))
            return Error::PropertiesMismatch;
        swapWords16(marvo, edit.externalLookSetRecord, sizeof marvo);
    }
    raw.edit = edit;
    return {};
}

// What a call does with its stream.
enum class StreamUse { Read, Write, ReadAndSeek, WriteAndSeek };

// The checks of every export here: null arguments, then a stream without a
// callback the call needs.
Status checkArguments(const DevRawObject *raw, const kvlStream *stream, StreamUse use) {
    if (raw == nullptr || stream == nullptr) return Error::InvalidParameter;
    const bool writes = use == StreamUse::Write || use == StreamUse::WriteAndSeek;
    const bool seeks = use == StreamUse::ReadAndSeek || use == StreamUse::WriteAndSeek;
    const bool transfers = writes ? stream->Write != nullptr : stream->Read != nullptr;
    if (stream->Open == nullptr || !transfers || stream->Close == nullptr ||
        (seeks && (stream->Seek == nullptr || stream->Tell == nullptr)))
        return Error::InvalidPointer;
    return {};
}

bool isCurveItem(int32_t item) {
    return item == KVDEV_CURVE_POINTS || item == KVDEV_TONE_CURVES || item == KVDEV_CURVES_ALT;
}

// ---- What a save writes ----

// A save settles everything that can refuse without the host's stream (the
// item and the engine's form of it, the whole set's white-balance run, the
// get of the curves or the coefficients) before it opens that stream, whose
// Open empties the host's file: a save that refuses leaves that file as it
// was. What was settled is then written as it stands.
using SavedFile = std::variant<NoFile, CurveFile, CoefficientFile, WholeSetFile>;

Status settleCoefficients(DevRawObject &raw, SavedFile &out) {
    const int32_t tag = coefficientTag(raw);
    if (tag < 0) return Error::NotSupported;
    if (tag == 0) {
        out.emplace<NoFile>();
        return {};
    }
    CoefficientFile &file = out.emplace<CoefficientFile>();
    file.tag = static_cast<uint32_t>(tag);
    return getParamValue(raw, KVDEV_SET_REFLECTED, KVDEV_WB_COEFS, file.block);
}

Status settleSavedFile(DevRawObject &raw, int32_t item, SavedFile &out) {
    if (isCurveItem(item)) return settleCurves(raw, out.emplace<CurveFile>());
    if (item == KVDEV_WB_COEFS) return settleCoefficients(raw, out);
    if (item == KVDEV_PARAM_SET) return settleWholeSet(raw, out.emplace<WholeSetFile>());
    return Error::NotSupported;
}

Status writeSavedFile(const SavedFile &file, ParamStream &stream) {
    return std::visit([&](const auto &form) { return writeFile(form, stream); }, file);
}

} // namespace

} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadParamValueFile(kvlStream *file, int32_t item,
                                                             DevRawObject *raw) {
    return guardedExport([&]() -> Status {
        if (Status s = checkArguments(
                raw, file, item == KVDEV_LOOKSET ? StreamUse::ReadAndSeek : StreamUse::Read);
            !s.ok())
            return s;
        OpenedStream opened(file, KVL_OPEN_READ);
        if (opened.openError() != 0) return Error::StreamOpenError;
        ParamStream stream(file);
        // A call that fails, also at its Close, leaves the edit set as it was.
        return guardedUndoing(
            [&] {
                return opened.close(guarded([&]() -> Status {
                    if (item == KVDEV_LOOKSET) return readLookSetFile(stream, *raw);
                    if (isCurveItem(item)) return readCurves(stream, *raw);
                    if (item == KVDEV_WB_COEFS) return readCoefficients(stream, *raw);
                    if (item == KVDEV_PARAM_SET) return readWholeParamSet(stream, *raw);
                    return Error::NotSupported;
                }));
            },
            raw->edit);
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteParamValueFile(DevRawObject *raw, int32_t item,
                                                              kvlStream *file) {
    return guardedExport([&]() -> Status {
        if (Status s = checkArguments(
                raw, file, item == KVDEV_PARAM_SET ? StreamUse::WriteAndSeek : StreamUse::Write);
            !s.ok())
            return s;
        // Nothing saved leaves both sets as they were: a settling that fails,
        // and a run the host's Open then refuses. Once writing has begun, the
        // run stays, as after a clean save.
        SavedFile saved;
        std::optional<OpenedStream> opened;
        if (Status s = guardedUndoing(
                [&]() -> Status {
                    if (Status settled = settleSavedFile(*raw, item, saved); !settled.ok())
                        return settled;
                    opened.emplace(file, KVL_OPEN_CREATE);
                    if (opened->openError() != 0) return Error::StreamOpenError;
                    return {};
                },
                raw->reflected, raw->edit);
            !s.ok())
            return s;
        ParamStream stream(file);
        return opened->close(guarded([&] { return writeSavedFile(saved, stream); }));
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyRawObjPrmToStrm(DevRawObject *raw,
                                                              kvlStream *stream) {
    return guardedExport([&]() -> Status {
        if (Status s = checkArguments(raw, stream, StreamUse::Write); !s.ok()) return s;
        DevParamSet set;
        if (Status s = guardedKeeping(raw->edit, [&] { return prepareParamSetForSave(*raw, set); });
            !s.ok())
            return s;
        OpenedStream opened(stream, KVL_OPEN_CREATE);
        if (opened.openError() != 0) return Status::fromEngine(opened.openError());
        ParamStream out(stream);
        return opened.close(out.write(&set, kSavedSetBytes));
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyStrmPrmToRawObj(kvlStream *stream,
                                                              DevRawObject *raw) {
    return guardedExport([&]() -> Status {
        if (Status s = checkArguments(raw, stream, StreamUse::Read); !s.ok()) return s;
        OpenedStream opened(stream, KVL_OPEN_READ);
        if (opened.openError() != 0) return Status::fromEngine(opened.openError());
        DevParamSet set{};
        ParamStream in(stream);
        if (Status s = opened.close(in.read(&set, kSavedSetBytes)); !s.ok()) return s;
        return applyParamSet(set, *raw);
    });
}

} // extern "C"
