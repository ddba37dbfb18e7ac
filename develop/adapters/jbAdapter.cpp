// The adapter of the JB1 engine (engine type 2): its developing data sits in
// the maker note, where the adapter also stores the parameters (records 39
// to 42); the camera's tone curves come from one run of the engine at
// creation; thumbnails are developed from the file's small RGB strip, which
// the adapter hands the engine as a stream of its own.
#include "adapters/olderAdapter.h"
#include "base/developLock.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

using R = EngineDevParamsJB1;

constexpr uint32_t kThumbnailWidth = 168, kThumbnailHeight = 112;
// The thumbnail strip: three 16-bit samples a pixel.
constexpr uint32_t kThumbnailStripBytes = kThumbnailWidth * kThumbnailHeight * 6;
constexpr uint16_t kUnitGain = 512;
constexpr int32_t kNoPoint = KVDEV_VALUE_LIST_END;
constexpr uint32_t kWbCoefficientBytes = 512;

constexpr int32_t kItems[] = {KVDEV_WB_MODE,      KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP,
                              KVDEV_WB_COEFS,     KVDEV_EXPOSURE,       KVDEV_PARAM_PRESET,
                              KVDEV_LEVEL_B,      KVDEV_LEVEL_C,        KVDEV_NEUTRAL,
                              KVDEV_CURVE_POINTS, KVDEV_ITEM_LIST_END};
constexpr int32_t kWbModes[] = {
    -2, -1, 0, 1, 8, 2, 3, 4, 5, 9, 6, 10, 11, 12, KVDEV_VALUE_LIST_END};
constexpr int32_t kPresets[] = {1, 2, 3, 4, 5, KVDEV_VALUE_LIST_END};
constexpr ItemValues kValues[] = {
    {KVDEV_WB_MODE, kWbModes}, {KVDEV_PARAM_PRESET, kPresets}, {0, nullptr}};
constexpr ItemRange kRanges[] = {{KVDEV_EXPOSURE, -20, 20, 0},
                                 {KVDEV_LEVEL_B, 0, 5, 3},
                                 {KVDEV_LEVEL_C, 0, 5, 3},
                                 {KVDEV_COLOR_TEMP, 2800, 10000, 5200},
                                 {0, 0, 0, 0}};
constexpr int32_t kGettable[] = {
    KVDEV_WB_MODE, KVDEV_COLOR_SPACE, KVDEV_PARAM_PRESET,   KVDEV_EXPOSURE,   KVDEV_LEVEL_B,
    KVDEV_LEVEL_C, KVDEV_NEUTRAL,     KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP, 0};
constexpr int32_t kSettable[] = {
    KVDEV_WB_MODE, KVDEV_EXPOSURE,       KVDEV_LEVEL_B,    KVDEV_LEVEL_C,
    KVDEV_NEUTRAL, KVDEV_CLICK_WB_POINT, KVDEV_COLOR_TEMP, 0};
constexpr int32_t kDefaultPreset = 1;
// Three tone curves of four points {x, y}.
constexpr int16_t kDefaultCurvePoints[24] = {64, 64, 128, 128, 192, 192, 224, 224,
                                             64, 64, 128, 128, 192, 192, 224, 224,
                                             64, 64, 128, 128, 192, 192, 224, 224};

const CaptureSource kCapture[] = {
    {KV_SET_FIELD(wbMode), kRecShotSettings, 16, false},
    {KV_SET_FIELD(levelB), kRecShotSettings, 4, false},
    {KV_SET_FIELD(levelC), kRecShotSettings, 6, false},
    {KV_SET_FIELD(exposure), kRecShotSettings, 22, true},
    {KV_SET_FIELD(preset), kRecShotSettings, 20, false},
    {0, 0, 0, false},
};

const RecordField kRecord[] = {
    {KV_SET_FIELD(neutral), offsetof(R, neutral), Put::I16},
    {KV_SET_FIELD(levelB), offsetof(R, levelB), Put::I16},
    {KV_SET_FIELD(levelC), offsetof(R, levelC), Put::I16},
    {KV_SET_FIELD(internalWord), offsetof(R, internalWord), Put::I16},
    {KV_SET_FIELD(colorTemperature), offsetof(R, colorTemperature), Put::I16},
    {KV_SET_FIELD(exposure), offsetof(R, exposure), Put::I16},
    {KV_SET_FIELD(preset), offsetof(R, preset), Put::I16},
    {0, 0, Put::I16},
};

const uint32_t kCompared[] = {KV_SET_FIELD(exposure),
                              KV_SET_FIELD(wbMode),
                              KV_SET_FIELD(curvePoints),
                              KV_SET_FIELD(preset),
                              KV_SET_FIELD(levelB),
                              KV_SET_FIELD(levelC),
                              0};

const PropertyField kProps[] = {
    {kRecShotSettings, 16, KV_SET_FIELD(wbMode), Put::WbCode},
    {kRecShotSettings, 18, KV_SET_FIELD(colorTemperature), Put::WhenColorTemp},
    {kRecShotSettings, 4, KV_SET_FIELD(levelB), Put::I16},
    {kRecShotSettings, 6, KV_SET_FIELD(levelC), Put::I16},
    {kRecShotSettings, 20, KV_SET_FIELD(preset), Put::I16},
    {kRecShotSettings, 22, KV_SET_FIELD(exposure), Put::I16},
    {kRecShotSettings, 2, KV_SET_FIELD(curvePoints), Put::CurveMark},
    {kRecWbMode, 0, KV_SET_FIELD(wbMode), Put::WbCode},
    {kRecColorSpaceUsed, 0, KV_SET_FIELD(colorSpace), Put::I16},
    {0, 0, 0, Put::I16},
};

int32_t callJb1Develop(void *entry, const OlderCall &c) {
    return reinterpret_cast<DEImgDevelopJB1Fn>(entry)(c.object, c.thumbnail, c.sizeMode,
                                                      c.outputKind, &c.record->jb1, c.output,
                                                      c.region, nullptr, 0);
}

const OlderEngine kJB1 = {
    KV_ENGINE_ENTRIES(JB1),
    callJb1Develop,
    false,                                // embedded thumbnails
    kThumbnailWidth,                      //
    kThumbnailHeight,                     //
    kItems,                               //
    kValues,                              //
    kRanges,                              //
    kGettable,                            //
    kSettable,                            //
    0,                                    // refused item
    Error::InvalidParameter,              // default of an item without one
    Error::InvalidParameter,              // unknown items
    true,                                 // WB coefficients
    KVDEV_CURVE_POINTS,                   // curve item
    true,                                 // click point at capture
    true,                                 // camera presets written as 6
    kCapture,                             //
    ColorSpaceSource::PresetFour,         //
    ColorTempSource::ShotSettingsInMode9, //
    0,                                    // image width: the file's
    0,                                    // image height
    kRecord,                              //
    {offsetof(R, wbMode), offsetof(R, clickGiven), offsetof(R, clickX), offsetof(R, clickY), 2, 0},
    kCompared,                      //
    kProps,                         //
    0,                              // highest level B
    WbCoefficientForm::Jb1Reported, // the form of its white-balance gains
};

int32_t presetColorSpace(int32_t preset) { return preset == 4 ? 2 : 1; }

// A property record of the table, whole: {u16 id, u32 length, payload}.
// Records the file holds with another length are refused (false), so that
// nothing is written at an offset the record does not have.
template <uint32_t Payload> struct WholeRecord {
    uint8_t bytes[kPropertyHeadSize + Payload] = {};

    bool take(const PropertyTable &table, uint16_t id) {
        const ByteView payload = propertyPayload(table, id);
        if (payload.size() != Payload) return false;
        const uint32_t length = Payload;
        std::memcpy(bytes, &id, sizeof id);
        std::memcpy(bytes + 2, &length, sizeof length);
        return payload.copyTo(0, bytes + kPropertyHeadSize, Payload);
    }
    void put(uint32_t offset, int32_t value) {
        const auto word = static_cast<uint16_t>(value);
        std::memcpy(bytes + kPropertyHeadSize + offset, &word, sizeof word);
    }
    kvlPropertyRecord *record() { return reinterpret_cast<kvlPropertyRecord *>(bytes); }
};

class Jb1Adapter final : public OlderEngineAdapter {
public:
    Jb1Adapter() : OlderEngineAdapter(kJB1) {}

    Status defaultValue(DevRawObject &raw, int32_t item, void *out) const override {
        if (item == KVDEV_PARAM_PRESET) {
            std::memcpy(out, &kDefaultPreset, sizeof kDefaultPreset);
            return {};
        }
        if (item == KVDEV_CURVE_POINTS) {
            std::memcpy(out, kDefaultCurvePoints, sizeof kDefaultCurvePoints);
            return {};
        }
        return OlderEngineAdapter::defaultValue(raw, item, out);
    }

    Status readReflected(DevRawObject &raw, DevParamSet &set) const override;
    Status writeToRaw(DevRawObject &raw, kvlStream *file) const override;

    // JB1 files hold no embedded JPEG the library serves; the engine's narrow
    // regions are the whole image's pixels; a conversion's thumbnail is the
    // engine's 168 x 112 frame, fitted by fitJb1Thumbnail; curve files hold
    // the 24 curve points and coefficient files are tagged 1.
    EmbeddedJpeg embeddedJpeg() const override { return EmbeddedJpeg::None; }
    bool developsNarrowRegions() const override { return true; }
    bool fitsConversionThumbnail() const override { return true; }
    CurveFileForm curveFileForm() const override { return CurveFileForm::CurvePoints; }
    int32_t coefficientFileTag(const DevRawObject &) const override { return 1; }

protected:
    bool ownValue(DevRawObject &raw, const DevParamSet &set, int32_t item, void *out,
                  Status *status) const override {
        if (item != KVDEV_WB_COEFS) return false;
        // The engine's white balance of a copy gives the coefficients its
        // develop of these settings uses: the block may still hold those of
        // an earlier develop under other settings. A parameter-only object
        // has no engine to run and answers the coefficients a host gave it.
        ClickWbBlock wb = set.clickWb; // a copy: the set is packed
        if (raw.plural == 0 || !holdsCoefficients(wb)) {
            *status = computedCoefficients(*this, raw, set, DEIMG_MODE_WB_ONLY, &wb);
            if (!status->ok()) return true;
        }
        // 512 bytes: coefficients 1, 2 and 4 and the unit gains, big-endian.
        auto *bytes = static_cast<uint8_t *>(out);
        std::memset(bytes, 0, kWbCoefficientBytes);
        kvlPutU32BE(bytes + 0, static_cast<uint32_t>(wb.coefficients[0]));
        kvlPutU32BE(bytes + 4, static_cast<uint32_t>(wb.coefficients[1]));
        kvlPutU32BE(bytes + 8, static_cast<uint32_t>(wb.coefficients[3]));
        for (uint32_t at : {48u, 52u, 56u}) kvlPutU32BE(bytes + at, kUnitGain);
        *status = {};
        return true;
    }

    bool setOwnValue(DevParamSet &edit, int32_t item, ValueWord value,
                     Status *status) const override {
        *status = {};
        if (item == KVDEV_PARAM_PRESET) {
            edit.preset = static_cast<int32_t>(value);
            edit.colorSpace = presetColorSpace(edit.preset);
            return true;
        }
        if (item != KVDEV_WB_COEFS) return false;
        // Big-endian 32-bit coefficients 1, 2 (also 3) and 4, read without
        // changing the caller's buffer; the record takes them in 16 bits.
        // Words of 2 GiB and more read as negative, and are refused as such.
        const auto *bytes = reinterpret_cast<const uint8_t *>(value);
        ClickWbBlock given{};
        given.coefficients[0] = static_cast<int32_t>(kvlGetU32BE(bytes + 0));
        given.coefficients[1] = static_cast<int32_t>(kvlGetU32BE(bytes + 4));
        given.coefficients[2] = given.coefficients[1];
        given.coefficients[3] = static_cast<int32_t>(kvlGetU32BE(bytes + 8));
        *status = setGivenCoefficients(edit, given);
        return true;
    }

    Status readCameraSettings(DevRawObject &raw, DevParamSet &set) const override {
        EngineDevParamsJB1 record{};
        const Status status = readJb1CameraParams(raw.file, &record);
        std::memcpy(set.curvePoints,
                    reinterpret_cast<const uint8_t *>(&record) +
                        offsetof(EngineDevParamsJB1, curvePoints),
                    sizeof set.curvePoints);
        return status;
    }

    void putStoredGains(const OlderEngine &, const ClickWbBlock &wb,
                        OlderRecord &record) const override {
        putRecordValue(record, offsetof(R, storedGains), 1, Put::I16);
        const int32_t sent[3] = {wb.coefficients[0], wb.coefficients[1], wb.coefficients[3]};
        for (uint32_t i = 0; i < 3; ++i) {
            putRecordValue(record, offsetof(R, gains) + 2 * i, sent[i], Put::I16);
            putRecordValue(record, offsetof(R, gainScale) + 2 * i, kUnitGain, Put::I16);
        }
    }

    void takeGains(const OlderEngine &, const OlderRecord &record,
                   ClickWbBlock &wb) const override {
        uint16_t gains[3];
        std::memcpy(gains, record.bytes + offsetof(R, gains), sizeof gains);
        wb.coefficients[0] = gains[0];
        wb.coefficients[1] = gains[1];
        wb.coefficients[2] = gains[1];
        wb.coefficients[3] = gains[2];
    }

    // The engine develops with stored gains in every WB mode and reports
    // their red and blue as they came, its green as 512 whatever it was
    // given.
    bool usedSentGains(const ClickWbBlock &sent, const ClickWbBlock &returned) const override {
        return sent.coefficients[0] == returned.coefficients[0] &&
               sent.coefficients[3] == returned.coefficients[3];
    }

    void fillOwnFields(const OlderEngine &, const DevParamSet &set,
                       OlderRecord &record) const override {
        std::memcpy(record.bytes + offsetof(R, curvePoints), set.curvePoints,
                    sizeof set.curvePoints);
    }

    // A thumbnail develop hands the engine the file's thumbnail strip,
    // 168 x 112 pixels of three 16-bit samples in its bytes swapped; the
    // stream is the strip's size whatever the file claims.
    Status thumbnailStream(DevRawObject &raw, int32_t mode, kvlStream **stream) const override {
        *stream = nullptr;
        if (mode != 1 && mode != 3) return {};
        // Progress mode 1: the strip reports no progress.
        kvlStream *strip = kvlCreateMemStream(kThumbnailStripBytes, 1, nullptr);
        if (strip == nullptr) return Error::NoMemory;
        uint16_t width = 0, height = 0;
        const Status extracted = Status::fromResult(
            kvParseGetTWAINThumbnailDataFromTiffRAW(raw.file, &width, &height, strip));
        if (!extracted.ok()) {
            kvlDisposeMemStream(strip, 1);
            return extracted;
        }
        auto *bytes = static_cast<uint8_t *>(kvlMemStreamData(strip));
        for (uint32_t i = 0; i + 1 < kThumbnailStripBytes; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        *stream = strip;
        return {};
    }
};

Status Jb1Adapter::readReflected(DevRawObject &raw, DevParamSet &set) const {
    const Status status = readDefaults(raw, set);
    const PropertyTable &props = raw.info.properties;
    if (propertyU16(props, kRecStoredFlag, 2) == 0) return status;
    // The parameters EngineAdapter writeToRaw stored in the file.
    auto stored = [&](uint32_t offset, uint16_t unset) {
        const uint16_t value = propertyU16(props, kRecStoredSettings, offset);
        return value == unset ? propertyU16(props, kRecShotSettings, offset) : value;
    };
    const uint16_t wb = stored(16, 255);
    set.wbMode = ((wb & 0xFF) == 0xFF || (wb & 0x8F00) == 0x8000) ? KVDEV_WB_CLICK
                                                                  : static_cast<int16_t>(wb);
    set.colorTemperature = propertyU16(props, kRecStoredSettings, 18);
    set.preset = stored(20, 0);
    set.colorSpace = presetColorSpace(set.preset);
    set.levelB = stored(4, 255);
    set.levelC = stored(6, 255);
    set.exposure = propertyI16(props, kRecStoredSettings, 22);
    ClickWbBlock &coefficients = set.clickWb;
    coefficients.coefficients[0] = propertyU16(props, kRecStoredGains, 0);
    coefficients.coefficients[1] = propertyU16(props, kRecStoredGains, 2);
    coefficients.coefficients[2] = coefficients.coefficients[1];
    coefficients.coefficients[3] = propertyU16(props, kRecStoredGains, 4);
    // Stored zeros are no gains, and a gain beyond 15 bits the engine would
    // take as a negative one: it would develop a wrong picture with them.
    coefficients.valid = (set.wbMode == KVDEV_WB_CLICK || set.wbMode == KVDEV_WB_AS_SHOT) &&
                                 takesCoefficients(coefficients)
                             ? 1
                             : 0;
    takeStoredOrigin(set);
    for (uint32_t i = 0; i < 24; ++i)
        set.curvePoints[i] = propertyI16(props, kRecStoredCurves, 2 * i);
    set.clickPoint = kNoPoint;
    return status;
}

Status Jb1Adapter::writeToRaw(DevRawObject &raw, kvlStream *file) const {
    const PropertyTable &props = raw.info.properties;
    WholeRecord<4> flag;
    WholeRecord<28> shot, settings;
    WholeRecord<96> curves;
    WholeRecord<56> gains;
    if (!flag.take(props, kRecStoredFlag) || !shot.take(props, kRecShotSettings) ||
        !settings.take(props, kRecStoredSettings) || !curves.take(props, kRecStoredCurves) ||
        !gains.take(props, kRecStoredGains))
        return Error::FileDataCorrupt;
    // The records hold no click point: a click not yet run is stored as its
    // coefficients, run on a copy of the reflected set.
    DevParamSet set = raw.reflected;
    if (Status s = runStoredClick(*this, raw, set); !s.ok()) return s;

    std::memcpy(settings.bytes + kPropertyHeadSize, shot.bytes + kPropertyHeadSize, 28);
    settings.put(16, set.wbMode == KVDEV_WB_CLICK ? 0x8000 : set.wbMode);
    // A set without a colour temperature stores the camera's.
    settings.put(18, set.colorTemperature != 0 ? set.colorTemperature
                                               : propertyU16(props, kRecShotSettings, 18));
    settings.put(20, set.preset);
    settings.put(22, set.exposure);
    settings.put(4, set.levelB);
    settings.put(6, set.levelC);
    settings.put(2, 2);
    const ClickWbBlock wb = set.clickWb; // a copy: the set is packed
    gains.put(0, wb.coefficients[0]);
    gains.put(2, wb.coefficients[1]);
    gains.put(4, wb.coefficients[3]);
    for (uint32_t at : {24u, 26u, 28u}) gains.put(at, kUnitGain);
    std::memcpy(curves.bytes + kPropertyHeadSize, set.curvePoints, sizeof set.curvePoints);
    flag.put(2, 1); // the parameters are stored

    kvlPropertyRecord *list[] = {curves.record(), gains.record(), settings.record(), flag.record(),
                                 nullptr};
    return Status::fromResult(
        KVParseReplaceProperties2(file, nullptr, nullptr, nullptr, nullptr, list));
}

} // namespace

const EngineAdapter &jbAdapter() {
    static const Jb1Adapter adapter;
    return adapter;
}

Status readJb1CameraParams(kvlStream *file, EngineDevParamsJB1 *record) {
    // The engine keeps module-wide state: the run takes the develop lock like
    // every develop.
    const DevelopLockHold hold;
    static constexpr EngineEntries names = KV_ENGINE_ENTRIES(JB1);
    const EngineModuleLoan module(names.module);
    const auto developImage = reinterpret_cast<DEImgDevelopJB1Fn>(module.entry(names.develop));
    const auto createObject = reinterpret_cast<DEImgCreateRawObjectFn>(module.entry(names.create));
    const auto disposeObject =
        reinterpret_cast<DEImgDisposeRawObjectFn>(module.entry(names.dispose));
    if (developImage == nullptr || createObject == nullptr || disposeObject == nullptr)
        return Error::MissingModule;
    DEImgRawObject *object = nullptr;
    if (Status s = Status::fromEngine(createObject(file, &object)); !s.ok()) return s;
    // Output kind 100 only fills the record with the camera's settings.
    const Status developed =
        Status::fromEngine(developImage(object, nullptr, DEIMG_SIZE_SCALED, DEIMG_OUTPUT_JB1_CURVES,
                                        record, nullptr, EngineRegionOld{}, nullptr, 0));
    const Status disposed = Status::fromEngine(disposeObject(object));
    return developed.ok() ? disposed : developed;
}

Status fitJb1Thumbnail(kvlStream *source, bool rotated, uint8_t *destination, uint32_t capacity) {
    constexpr uint32_t kSourceBytes = kThumbnailWidth * kThumbnailHeight * 3;
    constexpr uint32_t kFrameBytes = 160 * 120 * 3;
    if (destination == nullptr) return Error::InvalidPointer;
    if (capacity < kFrameBytes) return Error::InvalidLength;
    if (source == nullptr || source->Open == nullptr || source->Read == nullptr ||
        source->Close == nullptr)
        return Error::InvalidParameter;
    int32_t err = 0;
    source->Open(source->context, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    auto *image = static_cast<uint8_t *>(kvlAlloc(kSourceBytes));
    if (image == nullptr) {
        source->Close(source->context, &err);
        return Error::NoMemory;
    }
    uint32_t length = kSourceBytes;
    source->Read(source->context, image, &length, &err);
    Status status = Status::fromEngine(err);
    if (status.ok() && length < kSourceBytes) status = Status::fromEngine(STREAM_READ_ERROR);
    int32_t closeErr = 0;
    source->Close(source->context, &closeErr);
    if (status.ok()) status = Status::fromEngine(closeErr);

    if (status.ok()) {
        // The source shrinks by 1.05 into the frame's middle: rows 7..112 of a
        // 160-wide frame, or columns 7..112 of a 120-wide one when rotated.
        const uint32_t sourceWidth = rotated ? kThumbnailHeight : kThumbnailWidth;
        const uint32_t sourceHeight = rotated ? kThumbnailWidth : kThumbnailHeight;
        const uint32_t frameWidth = rotated ? 120 : 160;
        const uint32_t top = rotated ? 0 : 7, rows = rotated ? 160 : 106;
        const uint32_t left = rotated ? 7 : 0, columns = rotated ? 106 : 160;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t sourceRow = std::min(sourceHeight - 1, r * 105 / 100);
            for (uint32_t c = 0; c < columns; ++c) {
                const uint32_t sourceColumn = std::min(sourceWidth - 1, c * 105 / 100);
                std::memcpy(destination + ((top + r) * frameWidth + left + c) * 3,
                            image + (sourceRow * sourceWidth + sourceColumn) * 3, 3);
            }
        }
    }
    (void)kvlFree(image);
    return status;
}

} // namespace kv::develop
