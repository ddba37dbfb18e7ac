// Raw objects: creation over a file or for a camera model alone, disposal,
// releasing the engine's caches, another stream, storing the parameters in
// the file; the model table and the start-up routine.
#include "adapters/adapters.h"
#include "adapters/engineModule.h"
#include "adapters/lookSets.h"
#include "base/exportGuard.h"
#include "base/modelTable.h"
#include "streams/scratchBuffer.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

constexpr uint16_t kStyleBlockTag = 0x4005;
constexpr uint16_t kMakerNote = 1;

DevRawObject *allocateRawObject() {
    return static_cast<DevRawObject *>(kvlAlloc(sizeof(DevRawObject)));
}

// Releases what a raw object holds of its engine, then the object, also
// when the engine's release fails.
Status release(DevRawObject *raw) {
    Status status;
    if (!raw->plural) {
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        status = adapter != nullptr ? guarded([&] { return adapter->dispose(*raw); })
                                    : Status(Error::NotSupported);
    }
    // A parameter-only object may have loaded its engine for a white-balance run.
    unloadEngine(*raw);
    if (raw->reservedBlock != nullptr) (void)kvlFree(raw->reservedBlock);
    (void)kvlFree(raw);
    return status;
}

// The develop-parameter block of the file's trailer replaces what the
// property stream put into slot 71; the slot keeps at most its payload. A
// file without the block leaves the slot as it was; a lack of memory, the
// library's or the parser's, is the answer (an object made without the
// parameters the file stores would develop another picture).
Status takeStoredParameters(kvlStream *file, PropertyTable &table) {
    ScratchBuffer block;
    if (!block.allocate(kDevelopParamsPayload, true)) return Error::NoMemory;
    uint32_t length = kDevelopParamsPayload;
    const kvlResult read = kvParseGetOptionAreaData(file, &length, block.get());
    if (read == KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED))
        return Status::fromResult(read);
    if (read != 0) return {};
    storeProperty(table, PROP_DEVELOP_PARAMS, block.get(),
                  std::min<uint32_t>(length, kDevelopParamsPayload));
    return {};
}

// The files of a generation with LookSets (JF1) carry their styles in
// maker-note tag 0x4005. A block that cannot be read (a file without it, a
// failing stream) stays as far as it was read; a lack of memory, the
// parser's or the style reader's, is the create's answer: the object would
// develop without the styles its file holds.
Status readStyleBlock(kvlStream *file, PropertyTable &table) {
    const MutableByteView block = styleBlock(table);
    (void)block.fill(0, block.size(), 0);
    if (file->Open == nullptr) return {};
    int32_t err = 0;
    kvlStreamOpen(file, KVL_OPEN_READ, &err);
    if (err == 0) {
        uint16_t type = 0;
        uint32_t count = block.size();
        const Status read = Status::fromResult(
            kvParseGetTagData(file, kStyleBlockTag, kMakerNote, &type, &count, block.data()));
        kvlStreamClose(file, &err);
        if (read.isNoMemory()) return read;
    }
    return unpackStyleBlock(block);
}

Status createRawObject(kvlStream *file, DevRawObject *raw) {
    raw->file = file;
    if (Status s = parseFileInfo(file, raw->info); !s.ok()) return s;

    if (Status s = takeStoredParameters(file, raw->info.properties); !s.ok()) return s;
    raw->modelId = propertyU32(raw->info.properties, PROP_MN0010, 0);
    if (Status s = modelToEngine(raw->modelId, &raw->engineType, &raw->engineSubtype); !s.ok())
        return s;
    const EngineAdapter *adapter = adapterFor(raw->engineType);
    if (adapter == nullptr) return Error::NotSupported;
    if (adapter->hasLookSets())
        if (Status s = readStyleBlock(file, raw->info.properties); !s.ok()) return s;
    if (adapter->createsEngineFirst())
        if (Status s = adapter->create(*raw); !s.ok()) return s;
    if (Status s = adapter->readDefaults(*raw, raw->atCapture); !s.ok()) return s;
    if (Status s = adapter->readReflected(*raw, raw->reflected); !s.ok()) return s;
    if (!adapter->createsEngineFirst())
        if (Status s = adapter->create(*raw); !s.ok()) return s;

    for (DevParamSet *set : {&raw->atCapture, &raw->reflected}) {
        set->engineType = raw->engineType;
        set->engineSubtype = raw->engineSubtype;
        set->modelId = raw->modelId;
    }
    raw->edit = raw->reflected;
    raw->created = 1;
    return {};
}

// The value fields a parameter-only object leaves unset.
constexpr uint32_t kUnsetFields[] = {
    offsetof(DevParamSet, wbMode),           offsetof(DevParamSet, clickPoint),
    offsetof(DevParamSet, colorTemperature), offsetof(DevParamSet, wbShiftCross),
    offsetof(DevParamSet, wbShiftTemp),      offsetof(DevParamSet, exposure),
    offsetof(DevParamSet, styleMode),        offsetof(DevParamSet, levelA),
    offsetof(DevParamSet, matrixLevel),      offsetof(DevParamSet, toneLevel),
    offsetof(DevParamSet, preset),           offsetof(DevParamSet, levelB),
    offsetof(DevParamSet, levelC),           offsetof(DevParamSet, internalWord),
    offsetof(DevParamSet, colorSpace),       offsetof(DevParamSet, neutral),
    offsetof(DevParamSet, reservedWord),     offsetof(DevParamSet, altOption1),
    offsetof(DevParamSet, altOption2),       offsetof(DevParamSet, lookSet),
};

constexpr uint16_t kDefaultCurvePoints[8] = {0x0730, 0x3600, 0x1570, 0x7800,
                                             0x4770, 0xCD00, 0x7590, 0xE800};

void fillUnsetSet(DevParamSet &set) {
    for (uint32_t offset : kUnsetFields) storeField(set, offset, KVDEV_VALUE_UNSET);
    for (int i = 0; i < 24; ++i)
        set.curvePoints[i] = static_cast<int16_t>(kDefaultCurvePoints[i % 8]);
    for (ToneCurve &curve : set.toneCurves) {
        curve = ToneCurve{};
        curve.count = 2;
        curve.points[1].x = 255;
        curve.points[1].y = 255;
    }
}

} // namespace

} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCreateRAWObject(kvlStream *file, DevRawObject **out) {
    return guardedExport([&]() -> Status {
        if (out == nullptr) return Error::InvalidPointer;
        *out = nullptr;
        if (file == nullptr) return Error::InvalidPointer;
        DevRawObject *raw = allocateRawObject();
        if (raw == nullptr) return Error::NoMemory;
        const Status status = guarded([&] { return createRawObject(file, raw); });
        if (!status.ok()) {
            // Nothing stays behind: the engine object and module are released with the object.
            (void)release(raw);
            return status;
        }
        *out = raw;
        return {};
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCreatePluralRAWObject(uint32_t modelId,
                                                                DevRawObject **out) {
    return guardedExport([&]() -> Status {
        if (out == nullptr) return Error::InvalidPointer;
        *out = nullptr;
        DevRawObject *raw = allocateRawObject();
        if (raw == nullptr) return Error::NoMemory;
        raw->plural = 1;
        if (Status s = modelToEngine(modelId, &raw->engineType, &raw->engineSubtype); !s.ok()) {
            (void)kvlFree(raw);
            return s;
        }
        raw->modelId = modelId;
        raw->reflected.modelId = modelId;
        fillUnsetSet(raw->reflected);
        raw->atCapture = raw->reflected;
        raw->edit = raw->reflected;
        *out = raw;
        return {};
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopDisposeRAWObject(DevRawObject *raw) {
    if (raw == nullptr) return resultOf(Error::InvalidHandle);
    return guardedExport([&] { return release(raw); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopUnFocusRAWObject(DevRawObject *raw) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (raw->plural) return {};
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        if (adapter == nullptr) return Error::NotSupported;
        return adapter->unFocus(*raw);
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReplaceStreamOfRAW(DevRawObject *raw, kvlStream *file) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (raw->plural) return {};
        if (file == nullptr) return Error::InvalidPointer;
        raw->file = file;
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        if (adapter == nullptr) return Error::NotSupported;
        return adapter->replaceStream(*raw, file);
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteDevParamToRawEx(DevRawObject *raw, kvlStream *file) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidParameter;
        if (file == nullptr) return Error::InvalidPointer;
        // A generation that keeps no parameters in its files (JA1, JC1, JC2)
        // answers NOT_SUPPORTED from its adapter.
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        if (adapter == nullptr) return Error::NotSupported;
        return adapter->writeToRaw(*raw, file);
    });
}

KVL_EXPORT kvlResult KVL_STDCALL ModelToEngine(uint32_t modelId, int32_t *type, int32_t *subtype) {
    if (type == nullptr || subtype == nullptr) return resultOf(Error::InvalidPointer);
    return guardedExport([&] { return modelToEngine(modelId, type, subtype); });
}

KVL_EXPORT int32_t KVL_STDCALL DevDllMain(void *, uint32_t, void *) {
    // The develop lock is made with the library and lives as long as the
    // process, so neither attach nor detach has work left to do.
    return 1;
}

} // extern "C"
