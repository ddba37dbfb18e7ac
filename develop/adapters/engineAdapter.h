// What the develop library asks of the adapter of an engine generation: the
// calls into the engine, filling the parameter sets of a new raw object, and
// the engine-specific half of every parameter query.
#ifndef KV_DEVELOP_ENGINE_ADAPTER_H
#define KV_DEVELOP_ENGINE_ADAPTER_H

#include "base/rawObject.h"
#include "base/status.h"
#include "tqDvlp.h"

#include <cstdint>

namespace kv::develop {

// A value word: an integer, or for curve and structured items the address
// of the caller's buffer.
using ValueWord = intptr_t;

// Where the JPEG a camera embedded in its raw file lies.
enum class EmbeddedJpeg : uint8_t {
    None,        // the files hold none the library serves
    TiffPreview, // the preview image of a TIFF-based raw file
    FileJpeg,    // the JPEG the parsing library extracts from the file
};

// The form of the tone curves in a parameter-value file.
enum class CurveFileForm : uint8_t {
    None,        // the generation has no curve file
    CurvePoints, // tag 1: the 24 curve points, each in a 32-bit word
    ToneCurves,  // tag 2: the three tone curves in 16-bit words
};

// The form of a generation's white-balance coefficients: a block is
// developed as it was meant only by an engine of its own form.
enum class WbCoefficientForm : uint8_t {
    Newer,       // JE2, JE1, JF1, JD2, JD1: the develop record's block, 1024 = 1.0
    JcGains,     // JC1, JC2: the gains of the white-balance result, applied as / 1024
    Ja1Gains,    // JA1: the same record's gains, applied as / 512 after the gain key
    Jb1Reported, // JB1: red and blue in the file's reported form, green 512
};

class EngineAdapter {
public:
    virtual ~EngineAdapter() = default;

    // Calls into the engine. Each loads the engine module into the raw object
    // on first use; a module or entry point that cannot be found gives
    // MissingModule.
    virtual Status create(DevRawObject &raw) const = 0;
    virtual Status unFocus(DevRawObject &raw) const = 0;
    virtual Status replaceStream(DevRawObject &raw, kvlStream *file) const = 0;
    // Disposes of the engine object and unloads the module, whatever the
    // engine answered.
    virtual Status dispose(DevRawObject &raw) const = 0;
    virtual Status writeToRaw(DevRawObject &raw, kvlStream *file) const = 0;
    // One develop of the set; the caller holds the develop lock.
    virtual Status develop(DevRawObject &raw, DevParamSet &set, int32_t mode, int32_t outputKind,
                           const DevRegion *region, kvlStream *output) const = 0;

    // Filling a new raw object's sets from its file: the at-capture set first,
    // then the reflected set. The older generations make the engine object
    // before the sets are filled (their defaults may ask the engine), the
    // newer ones after.
    virtual bool createsEngineFirst() const { return false; }
    virtual Status readDefaults(DevRawObject &raw, DevParamSet &set) const = 0;
    virtual Status readReflected(DevRawObject &raw, DevParamSet &set) const = 0;

    // Items: the engine's list, walked with the raw object's item position.
    virtual int32_t itemSupport(const DevRawObject &raw, int32_t item) const = 0;
    virtual int32_t itemHead(DevRawObject &raw) const = 0;
    virtual int32_t itemNext(DevRawObject &raw) const = 0;
    // Values of enumerated, curve and structured items, walked with the raw
    // object's value position (the caller resets it before the head).
    virtual Status valueHead(DevRawObject &raw, int32_t item, ValueWord *value) const = 0;
    virtual Status valueNext(DevRawObject &raw, int32_t item, ValueWord *value) const = 0;
    virtual Status valueSupport(DevRawObject &raw, int32_t item, ValueWord value,
                                int32_t *answer) const = 0;
    // Ranges and defaults; out receives an int32_t, or the bytes of a curve.
    virtual Status minimum(DevRawObject &raw, int32_t item, int32_t *value) const = 0;
    virtual Status maximum(DevRawObject &raw, int32_t item, int32_t *value) const = 0;
    virtual Status defaultValue(DevRawObject &raw, int32_t item, void *out) const = 0;
    // Values of a set; out receives an int32_t, or the bytes of a curve or
    // structured value.
    virtual Status getValue(DevRawObject &raw, const DevParamSet &set, int32_t item,
                            void *out) const = 0;
    virtual Status getAtCapture(DevRawObject &raw, int32_t item, void *out) const = 0;
    // Writes the edit set.
    virtual Status setValue(DevRawObject &raw, int32_t item, ValueWord value) const = 0;
    // True when the two sets agree on the item, or with item 0 on every item
    // of the engine.
    virtual bool compare(const DevRawObject &raw, const DevParamSet &a, const DevParamSet &b,
                         int32_t item) const = 0;
    // Writes the reflected values into the property records of a converted
    // file (a null-terminated array); records too short for a value are
    // skipped.
    virtual Status updateProps(const DevRawObject &raw,
                               kvlPropertyRecord *const *records) const = 0;

    // What the develop requests, conversions, parameter files and raw
    // objects ask of the generation.
    //
    // The frame a thumbnail develop (modes 1 and 3) writes.
    virtual void thumbnailFrame(const DevRawObject &raw, int32_t *width, int32_t *height) const = 0;
    // Whether an eighth of the whole image at the camera's own settings is
    // served from the JPEG the camera embedded.
    virtual bool servesEighthFromEmbeddedJpeg() const = 0;
    // Where the embedded JPEG of the generation's files lies (develop modes
    // 4 and 5).
    virtual EmbeddedJpeg embeddedJpeg() const = 0;
    // Whether the engine writes 16-bit rows only in its full-size develop
    // mode (0), which takes a region too.
    virtual bool writesRgb16OnlyAtFullSize() const = 0;
    // Whether the engine develops a region one column wide or one row high
    // into the pixels the whole scaled image has there. Otherwise (an engine
    // that develops the whole scaled image for it, or one whose filters at
    // the region's edges give other pixels) the library cuts such a region
    // from the whole scaled image.
    virtual bool developsNarrowRegions() const = 0;
    // Whether the thumbnail a host hands a conversion is the engine's own
    // frame, which the adapter fits into 160 x 120 (fitJb1Thumbnail).
    virtual bool fitsConversionThumbnail() const = 0;
    // Whether the generation keeps LookSets: the file's style block is read,
    // whole-set files carry the LookSet fields, LookSet style files are read.
    virtual bool hasLookSets() const = 0;
    // The form of the generation's curve files.
    virtual CurveFileForm curveFileForm() const = 0;
    // The form of the generation's white-balance coefficients.
    virtual WbCoefficientForm wbCoefficientForm(const DevRawObject &raw) const = 0;
    // The tag of the raw object's white-balance coefficient file: 0 when the
    // raw object reads and writes nothing, -1 when it has no such file.
    virtual int32_t coefficientFileTag(const DevRawObject &raw) const = 0;
};

// The adapter of an engine type; null for a type outside 1..7.
const EngineAdapter *adapterFor(int32_t engineType);

} // namespace kv::develop

#endif
