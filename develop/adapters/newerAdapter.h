// The adapter frame of the newer engines (JD1, JD2, JE1, JE2, JF1): one
// eleven-argument develop entry and one develop record for all of them. The
// frame owns what they share; each generation's source adds its item tables
// and the rules in which it differs.
#ifndef KV_DEVELOP_NEWER_ADAPTER_H
#define KV_DEVELOP_NEWER_ADAPTER_H

#include "adapters/adapters.h"
#include "adapters/engineModule.h"
#include "deImg.h"

namespace kv::develop {

// Blocks a develop lends the engine for the length of one call.
struct DevelopLoans {
    void *lookTable = nullptr;
    void *externalRecord = nullptr;
    uint32_t lookTableHandle = 0;
    uint32_t externalRecordHandle = 0;
    // Not 0 when a block could not be lent: the develop is refused with it.
    Status refused;
};

class NewerEngineAdapter : public EngineAdapter {
public:
    Status create(DevRawObject &raw) const override;
    Status unFocus(DevRawObject &raw) const override;
    Status replaceStream(DevRawObject &raw, kvlStream *file) const override;
    Status dispose(DevRawObject &raw) const override;
    Status writeToRaw(DevRawObject &raw, kvlStream *file) const override;
    Status develop(DevRawObject &raw, DevParamSet &set, int32_t mode, int32_t outputKind,
                   const DevRegion *region, kvlStream *output) const override;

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

    // The newer engines make a 160 x 120 thumbnail frame, their files are
    // TIFF-based with a preview that serves eighths at the camera's
    // settings, their reduced paths write 8-bit rows only, and they develop
    // a region without width or height as the whole scaled image.
    void thumbnailFrame(const DevRawObject &, int32_t *width, int32_t *height) const override {
        *width = 160;
        *height = 120;
    }
    bool servesEighthFromEmbeddedJpeg() const override { return true; }
    EmbeddedJpeg embeddedJpeg() const override { return EmbeddedJpeg::TiffPreview; }
    bool writesRgb16OnlyAtFullSize() const override { return false; }
    bool developsNarrowRegions() const override { return false; }
    bool fitsConversionThumbnail() const override { return false; }
    bool hasLookSets() const override { return false; }
    CurveFileForm curveFileForm() const override { return CurveFileForm::None; }
    int32_t coefficientFileTag(const DevRawObject &) const override { return -1; }
    WbCoefficientForm wbCoefficientForm(const DevRawObject &) const override {
        return WbCoefficientForm::Newer;
    }

protected:
    // The entries of the raw object's engine; null for a subtype the
    // generation does not have.
    virtual const EngineEntries *entries(const DevRawObject &raw) const = 0;
    // Whether the engine is called for this raw object at all.
    virtual bool callsEngine(const DevRawObject &) const { return true; }
    // The item list, ending with KVDEV_ITEM_LIST_END.
    virtual const int32_t *items(const DevRawObject &raw) const = 0;
    virtual const ItemValues *valueLists() const = 0;
    virtual const ItemRange *ranges() const = 0; // ends with item 0
    // Answers of the generation that differ from the list: an inactive item
    // (0x1000), one left out of the walk.
    virtual int32_t itemAnswer(const DevRawObject &, int32_t, int32_t listed) const {
        return listed;
    }
    virtual bool skipsItem(const DevRawObject &, int32_t) const { return false; }
    // The head of an item's value walk when the frame's rules do not give it.
    virtual bool valueHeadOf(DevRawObject &raw, int32_t item, ValueWord *value) const;
    // Whether a listed value is passed over by the walk (walking: the plural
    // test of the walk applies), and the answer for a listed value.
    virtual bool skipsValue(const DevRawObject &raw, int32_t item, int32_t value,
                            bool walking) const;
    virtual int32_t listedValueAnswer(const DevRawObject &, int32_t, int32_t) const {
        return KVDEV_SUPPORTED;
    }
    // A range or default that depends on the edit set; false: the table's.
    virtual bool rangeOverride(const DevRawObject &, int32_t, int32_t *) const { return false; }
    virtual bool defaultOf(const DevRawObject &raw, int32_t item, void *out) const;
    // Whether the generation computes white-balance coefficients.
    virtual bool hasWbCoefficients(const DevRawObject &raw) const = 0;
    // The value of a listed item in a set, for items that need more than
    // their field; false: the field.
    virtual bool specialValue(const DevRawObject &raw, const DevParamSet &set, int32_t item,
                              bool atCapture, void *out, Status *status) const;
    // Writes an item of the generation into the edit set; false when the
    // item is not one of its own (the frame's rules then apply).
    virtual bool setOwnValue(DevRawObject &raw, DevParamSet &edit, int32_t item, ValueWord value,
                             Status *status) const = 0;
    // The generation's fields of the at-capture set after the common ones.
    virtual void readCapture(DevRawObject &raw, DevParamSet &set) const = 0;
    // The generation's fields from a stored develop-parameter block.
    virtual void readStored(DevRawObject &raw, DevParamSet &set, ByteView block) const = 0;
    // The generation's fields of the develop record and of the stored record.
    virtual void fillDevelopRecord(DevRawObject &raw, const DevParamSet &set,
                                   EngineDevParamBlock &block, DevelopLoans &loans) const = 0;
    virtual void returnLoans(DevelopLoans &) const {}
    virtual void fillStoredRecord(const DevRawObject &raw, const DevParamSet &set,
                                  EngineDevParamBlock &block) const = 0;
    // The generation's comparison of two sets.
    virtual bool compareSets(const DevRawObject &raw, const DevParamSet &a,
                             const DevParamSet &b) const = 0;

    // Helpers the generations share.
    const int32_t *valueListOf(int32_t item) const;
    const ItemRange *rangeOf(int32_t item) const;
    // The fields every generation stores from a set into a develop or stored
    // record, and reads back from a stored one.
    static void fillCommonRecord(const DevParamSet &set, EngineDevParamBlock &block);
    static void readCommonStored(DevParamSet &set, ByteView block);
    // The common at-capture fields: WB mode, level A, both shifts with the
    // camera's shift adjustment (taken at adjustTemp and adjustTemp + 2 of
    // record 32), the colour temperature.
    static void readCommonCapture(const DevRawObject &raw, DevParamSet &set, uint32_t adjustTemp);
};

// Reads a 32-bit little-endian word of a stored block; 0 past its end.
int32_t storedWord(ByteView block, uint32_t offset);

} // namespace kv::develop

#endif
