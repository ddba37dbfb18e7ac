// The adapter frame of the older engines (JA1, JB1, JC1, JC2): a develop
// entry of nine arguments with a size mode, a 20-byte region and a small
// develop record of each engine's own layout. Each engine is described by
// tables (its items, values, ranges, at-capture sources, record fields,
// comparison and the properties of converted files) that one frame walks;
// JB1 adds its thumbnail stream, its camera-parameter run and its parameters
// stored in the file.
#ifndef KV_DEVELOP_OLDER_ADAPTER_H
#define KV_DEVELOP_OLDER_ADAPTER_H

#include "adapters/adapters.h"
#include "adapters/engineModule.h"
#include "deImg.h"

#include <cstddef>

namespace kv::develop {

// A field of a DevParamSet, named by its offset (fieldAt, storeField).
#define KV_SET_FIELD(name) static_cast<uint32_t>(offsetof(DevParamSet, name))

// How a value of a set is written.
enum class Put : uint8_t {
    I16,           // its low 16 bits
    U32,           // the whole word
    TwoAsThree,    // level B 2 is written as 3
    MinusOne,      // the value - 1
    WbCode,        // the white-balance code of a converted file
    WhenColorTemp, // only while the WB mode is 9
    CappedLevelB,  // 0x7FFF above the engine's highest level B
    CurveMark,     // 0x80 when the curve points differ from those at capture or neutral is set
};

// A field of the set taken from a camera property record (u16, or i16
// sign-extended).
struct CaptureSource {
    uint32_t field;
    uint16_t record;
    uint16_t offset;
    bool isSigned;
};

// Where a develop record carries a field of the set.
struct RecordField {
    uint32_t field;
    uint32_t offset;
    Put put;
};

// A value of the reflected set written into a converted file's record.
struct PropertyField {
    uint16_t record;
    uint16_t offset;
    uint32_t field;
    Put put;
};

// Where the colour space and the colour temperature at capture come from.
enum class ColorSpaceSource : uint8_t { One, PresetFour, Record133 };
enum class ColorTempSource : uint8_t { None, ShotSettingsInMode9, Record132InMode9 };

// The white-balance part of a develop record.
struct WbLayout {
    uint32_t wbMode;
    uint32_t clickGiven;
    uint32_t clickX;
    uint32_t clickY;
    uint32_t clickWidth; // bytes of each click coordinate
    uint32_t wbResult;   // the EngineWbResult (JA1, JC1, JC2); 0 for none
};

// Any of the older records, cleared and filled for one develop.
union OlderRecord {
    EngineDevParamsJA1 ja1;
    EngineDevParamsJB1 jb1;
    EngineDevParamsJC1 jc1;
    EngineDevParamsJC2 jc2;
    uint8_t bytes[sizeof(EngineDevParamsJC2)];
};
static_assert(sizeof(OlderRecord) == 290, "the largest older record is JC2's");

// The arguments of one develop call.
struct OlderCall {
    DEImgRawObject *object;
    kvlStream *thumbnail; // JB1
    uint32_t sizeMode;
    uint32_t outputKind;
    OlderRecord *record;
    kvlStream *output;
    EngineRegionOld region;
};
// Calls an engine's develop entry with its own prototype; the adapters pass
// no cancel callback.
using OlderDevelopCall = int32_t (*)(void *entry, const OlderCall &call);

template <class Fn, class Record, Record OlderRecord::*member>
int32_t callOlderDevelop(void *entry, const OlderCall &c) {
    return reinterpret_cast<Fn>(entry)(c.object, c.sizeMode, 0, c.outputKind, &(c.record->*member),
                                       c.output, c.region, nullptr, 0);
}

struct OlderEngine {
    EngineEntries entries;
    OlderDevelopCall call;
    bool embeddedThumbnails; // thumbnails of equal sets come from the embedded image
    int32_t thumbnailWidth, thumbnailHeight;
    // Items.
    const int32_t *items;        // ending with KVDEV_ITEM_LIST_END
    const ItemValues *values;    // ending with a null list
    const ItemRange *ranges;     // ending with item 0
    const int32_t *gettable;     // read from their fields, ending with 0
    const int32_t *settable;     // stored in their fields, ending with 0
    int32_t refusedItem;         // answers NotSupported from every query (0: none)
    Error unknownDefault;        // the default of an item without one
    Error unknownItem;           // getters and value heads of items not the engine's
    bool hasWbCoefficients;      // KVDEV_WB_COEFS is answered (else Unimplemented)
    int32_t curveItem;           // the curve item the engine supports (0: none)
    bool clickPointAtCapture;    // the at-capture getter answers the click point
    bool cameraPresetsAreWbCode; // WB modes 10 to 12 are written as 6
    // At capture.
    const CaptureSource *capture; // ending with field 0
    ColorSpaceSource colorSpace;
    ColorTempSource colorTemperature;
    uint16_t imageWidth, imageHeight; // the image size the engine develops (0: the file's)
    // The develop record.
    const RecordField *record; // ending with field 0
    WbLayout wb;
    // Comparison and converted files.
    const uint32_t *compared;   // set fields, ending with 0
    const PropertyField *props; // ending with record 0
    int32_t highestLevelB;      // CappedLevelB
    WbCoefficientForm wbForm;   // the form of the engine's white-balance gains
};

class OlderEngineAdapter : public EngineAdapter {
public:
    // second: the engine of subtype 2, where a generation has two.
    explicit OlderEngineAdapter(const OlderEngine &engine, const OlderEngine *second = nullptr)
        : first_(engine), second_(second) {}

    Status create(DevRawObject &raw) const override;
    Status unFocus(DevRawObject &raw) const override;
    Status replaceStream(DevRawObject &raw, kvlStream *file) const override;
    Status dispose(DevRawObject &raw) const override;
    Status writeToRaw(DevRawObject &raw, kvlStream *file) const override;
    Status develop(DevRawObject &raw, DevParamSet &set, int32_t mode, int32_t outputKind,
                   const DevRegion *region, kvlStream *output) const override;

    bool createsEngineFirst() const override { return true; }
    Status readDefaults(DevRawObject &raw, DevParamSet &set) const override;
    Status readReflected(DevRawObject &raw, DevParamSet &set) const override;

    int32_t itemSupport(const DevRawObject &raw, int32_t item) const override;
    int32_t itemHead(DevRawObject &raw) const override;
    int32_t itemNext(DevRawObject &raw) const override;
    Status valueHead(DevRawObject &raw, int32_t item, ValueWord *value) const override;
    Status valueNext(DevRawObject &raw, int32_t item, ValueWord *value) const override;
    Status valueSupport(DevRawObject &raw, int32_t item, ValueWord value,
                        int32_t *answer) const override;
    Status minimum(DevRawObject &raw, int32_t item, int32_t *value) const override;
    Status maximum(DevRawObject &raw, int32_t item, int32_t *value) const override;
    Status defaultValue(DevRawObject &raw, int32_t item, void *out) const override;
    Status getValue(DevRawObject &raw, const DevParamSet &set, int32_t item,
                    void *out) const override;
    Status getAtCapture(DevRawObject &raw, int32_t item, void *out) const override;
    Status setValue(DevRawObject &raw, int32_t item, ValueWord value) const override;
    bool compare(const DevRawObject &raw, const DevParamSet &a, const DevParamSet &b,
                 int32_t item) const override;
    Status updateProps(const DevRawObject &raw, kvlPropertyRecord *const *records) const override;

    // The older engines make the thumbnail frame of their table; their files'
    // JPEG is extracted by the parsing library and serves no eighths; they
    // write 16-bit rows only in their full-size mode. A region one column
    // wide or one row high they develop as a region, with the filters of its
    // edges: JA1, JC1 and JC2 give other pixels than the whole image has.
    void thumbnailFrame(const DevRawObject &raw, int32_t *width, int32_t *height) const override {
        *width = engineOf(raw).thumbnailWidth;
        *height = engineOf(raw).thumbnailHeight;
    }
    bool servesEighthFromEmbeddedJpeg() const override { return false; }
    EmbeddedJpeg embeddedJpeg() const override { return EmbeddedJpeg::FileJpeg; }
    bool writesRgb16OnlyAtFullSize() const override { return true; }
    bool developsNarrowRegions() const override { return false; }
    bool fitsConversionThumbnail() const override { return false; }
    bool hasLookSets() const override { return false; }
    CurveFileForm curveFileForm() const override { return CurveFileForm::None; }
    int32_t coefficientFileTag(const DevRawObject &) const override { return -1; }
    WbCoefficientForm wbCoefficientForm(const DevRawObject &raw) const override {
        return engineOf(raw).wbForm;
    }

protected:
    const OlderEngine &engineOf(const DevRawObject &raw) const {
        return second_ != nullptr && raw.engineSubtype == 2 ? *second_ : first_;
    }

    // What JB1 adds. The value of a structured or curve item of the engine's
    // own (false: not one); writing one into the edit set (false: not one).
    virtual bool ownValue(DevRawObject &, const DevParamSet &, int32_t, void *, Status *) const {
        return false;
    }
    virtual bool setOwnValue(DevParamSet &, int32_t, ValueWord, Status *) const { return false; }
    // The settings read from the engine at creation.
    virtual Status readCameraSettings(DevRawObject &, DevParamSet &) const { return {}; }
    // Stored coefficients into the record, and the gains the engine used
    // back into the set.
    virtual void putStoredGains(const OlderEngine &e, const ClickWbBlock &wb,
                                OlderRecord &record) const;
    virtual void takeGains(const OlderEngine &e, const OlderRecord &record, ClickWbBlock &wb) const;
    // Whether the engine developed with the gains it was sent, seen from
    // what it returned: JA1, JC1 and JC2 hand given gains back unchanged
    // when they use them (in the click mode and their own presets) and
    // compute others in any other mode.
    virtual bool usedSentGains(const ClickWbBlock &sent, const ClickWbBlock &returned) const {
        return sameCoefficients(sent, returned);
    }
    // Fields of the record the tables do not describe.
    virtual void fillOwnFields(const OlderEngine &, const DevParamSet &, OlderRecord &) const {}
    // The stream a thumbnail develop hands the engine (null: none).
    virtual Status thumbnailStream(DevRawObject &, int32_t, kvlStream **stream) const {
        *stream = nullptr;
        return {};
    }

    // The at-capture fields of the tables.
    void readCapture(const DevRawObject &raw, DevParamSet &set) const;

private:
    // The item's minimum or maximum.
    Status bound(const DevRawObject &raw, int32_t item, bool upper, int32_t *value) const;
    bool skipsValue(const DevRawObject &raw, int32_t item, int32_t value) const;
    static bool listed(const int32_t *list, int32_t item);

    const OlderEngine &first_;
    const OlderEngine *second_;
};

// The engines' size argument for a develop mode; false for a mode without
// one.
bool olderSizeMode(int32_t mode, uint32_t *sizeMode);

// Writes a value into a record at an offset as the rule says (I16, U32,
// TwoAsThree, MinusOne).
void putRecordValue(OlderRecord &record, uint32_t offset, int32_t value, Put put);

} // namespace kv::develop

#endif
