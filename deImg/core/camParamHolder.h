// The holder of a raw file's camera records: it owns the two camera records
// and the unpacked camera parameters, and reads the raw-file information into
// the engine object's RawInfoBlock once, at creation.
#ifndef KV_IMG_CORE_CAM_PARAM_HOLDER_H
#define KV_IMG_CORE_CAM_PARAM_HOLDER_H

#include "core/devInfoRecord.h"
#include "core/packedFields.h"
#include "core/pipelineParams.h"
#include "core/rawInfo.h"
#include "core/whiteBalanceRecords.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <memory>

namespace kv::img::core {

// What one engine's records measure: the develop-information record it
// reads its property records into, the camera records (property records 67
// and 68) and unpacked camera parameters its holder keeps, and the bytes of
// the develop record (head included) that its driver copies; and where the
// holder finds the four u16 black levels in the camera record (none are
// read where the record does not hold them). Each engine keeps its record
// in its own folder.
struct EngineRecordSizes {
    const DevInfoLayout &devInfo;
    uint32_t unpackedParams;    // i16 values
    uint32_t cameraRecord;      // bytes
    uint32_t packedColorData;   // bytes, the inverse tone table last
    uint32_t usedDevelopRecord; // bytes of EngineDevParams
    uint32_t blackLevelsAt;     // bytes into the camera record
};

// Sizes a holder can be made for: a record of each kind, room for the
// inverse tone table, and a used develop record that holds its head and
// lies inside EngineDevParams.
constexpr bool recordSizesFit(const EngineRecordSizes &s) {
    return s.unpackedParams > 0 && s.cameraRecord > 0 &&
           s.packedColorData >= 2 * kInverseToneEntries &&
           s.usedDevelopRecord >= offsetof(EngineDevParams, block) &&
           s.usedDevelopRecord <= sizeof(EngineDevParams);
}

// The unpacked camera parameters the core's pipeline parameters are taken
// from (every copy of BuildPipelineParams lies inside them).
constexpr uint32_t kUnpackedParams = 4638;

// What the engine refuses at creation.
constexpr char kRefusedModelName[] = "Tavex ORV-8ZX"; // matched exactly, case included
// The model whose black levels are 128 on every position.
constexpr uint32_t kFixedBlackModel = 0x80000E66u;
constexpr uint16_t kFixedBlackLevel = 128;

// How an engine's read of the raw-file information differs from the core's:
// whether a main image whose strip has offset 0 or length 0 ends the read
// with 2, and how record 68's payload goes into the holder's block (null:
// as many of its first bytes as the block holds, the rest left zero).
struct RawInfoRule {
    bool requireMainImageStrip = false;
    void (*storePackedRecord)(ByteView payload, MutableByteView packed) = nullptr;
};

class CCamParamHolder {
public:
    // A holder over the block with its three zero-filled blocks, of the
    // engine's sizes, attached to it, unpacking by the engine's layout; null
    // when memory for them cannot be had or the sizes do not fit (nothing
    // stays attached).
    static std::unique_ptr<CCamParamHolder>
    Create(RawInfoBlock *info, const EngineRecordSizes &sizes, PackedLayout layout = {});
    ~CCamParamHolder();
    CCamParamHolder(const CCamParamHolder &) = delete;
    CCamParamHolder &operator=(const CCamParamHolder &) = delete;

    // Reads the raw-file information of the file into the block (once, at
    // creation), through the engine's develop-information record. The status: a stream error or a
    // failed strip location ends the read with it (and, by the engine's rule, a strip of offset or
    // length 0 with 2); the refused model and a file without its sensor size give 96; otherwise
    // the parse's own status, 0 on success.
    Status ReadRawInfo(kvlStream *file, const RawInfoRule &rule = {});

    // The 256 entries of the inverse tone table (the last 512 bytes of the
    // packed colour data), null without the block.
    const uint16_t *GetInverseToneTable() const;

    // Expands the packed colour data into the unpacked parameters by the
    // engine's layout, within the holder's sizes.
    void UnpackCamParams();

    // Completes the develop record in place: a record not marked valid takes
    // the values at capture everywhere, a setting of -10 takes the camera's
    // value, out-of-range settings their defaults. Always 0.
    Status ResolveParams(EngineDevParams &record) const;
    // The node parameters of one develop from the resolved block. Always 0.
    Status BuildPipelineParams(const EngineDevParamBlock &resolved,
                               PipelineParamBlock &params) const;
    // The white-balance gains and colour temperature of the develop, and the
    // colour matrix, tone values and style entry for that temperature,
    // written into the unpacked parameters. `plane` is the decoded raw plane
    // of a click white balance (else null); `caller` receives the gains as
    // the request hands them back; `resolved` holds the gains the nodes use.
    // The greens are lowered by the engine's green offset before the gains
    // are scaled by the temperature. The status of the style lookup, or of a
    // click that could not be read.
    Status CalcWhiteBalance(kvlStream *plane, const PlaneGeometry &geometry,
                            const CfaColorMap &colorMap, int32_t developMode,
                            EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                            int32_t greenOffset);
    // The click coefficients between the caller's camera-independent form
    // and this camera's gains, in place: 0, or 98 when one of the four is 0.
    Status ConvertClickWbCoefs(ClickWbDirection direction, ClickWbBlock &block) const;

    const int16_t *unpacked() const { return unpacked_.get(); }
    int16_t *unpacked() { return unpacked_.get(); }
    RawInfoBlock *info() const { return info_; }
    const EngineRecordSizes &sizes() const { return sizes_; }

private:
    CCamParamHolder(RawInfoBlock *info, const EngineRecordSizes &sizes, PackedLayout layout)
        : info_(info), sizes_(sizes), layout_(layout) {}

    RawInfoBlock *info_;
    EngineRecordSizes sizes_;
    PackedLayout layout_;
    std::unique_ptr<int16_t[]> unpacked_;
    std::unique_ptr<uint8_t[]> cameraRecord_;
    std::unique_ptr<uint8_t[]> packedColorData_;
    std::unique_ptr<uint16_t[]> inverseTone_; // host-order copy of the table
};

} // namespace kv::img::core

#endif
