// The holder of a raw file's camera records: it owns the two camera records
// and the unpacked camera parameters, and reads the raw-file information into
// the engine object's RawInfoBlock once, at creation.
#ifndef KV_IMG_CORE_CAM_PARAM_HOLDER_H
#define KV_IMG_CORE_CAM_PARAM_HOLDER_H

#include "core/engineStatus.h"
#include "core/rawInfo.h"

#include <memory>

namespace kv::img::core {

constexpr uint32_t kUnpackedParams = 4638;

// What the engine refuses at creation.
constexpr char kRefusedModelName[] = "Tavex ORV-8ZX"; // matched exactly, case included
// The model whose black levels are 128 on every position.
constexpr uint32_t kFixedBlackModel = 0x80000E66u;
constexpr uint16_t kFixedBlackLevel = 128;

class CCamParamHolder {
public:
    // A holder over the block with its three zero-filled blocks attached to
    // it; null when memory for them cannot be had (nothing stays attached).
    static std::unique_ptr<CCamParamHolder> Create(RawInfoBlock *info);
    ~CCamParamHolder();
    CCamParamHolder(const CCamParamHolder &) = delete;
    CCamParamHolder &operator=(const CCamParamHolder &) = delete;

    // Reads the raw-file information of the file into the block (once, at
    // creation). The status: a stream error or a failed strip location ends
    // the read with it; the refused model and a file without its sensor size
    // give 96; otherwise the parse's own status, 0 on success.
    Status ReadRawInfo(kvlStream *file);

    // The 256 entries of the inverse tone table (the last 512 bytes of the
    // packed colour data), null without the block.
    const uint16_t *GetInverseToneTable() const;

    // Expands the packed colour data into the unpacked parameters.
    void UnpackCamParams();

    const int16_t *unpacked() const { return unpacked_.get(); }
    int16_t *unpacked() { return unpacked_.get(); }
    RawInfoBlock *info() const { return info_; }

private:
    explicit CCamParamHolder(RawInfoBlock *info) : info_(info) {}

    RawInfoBlock *info_;
    std::unique_ptr<int16_t[]> unpacked_;
    std::unique_ptr<uint8_t[]> cameraRecord_;
    std::unique_ptr<uint8_t[]> packedColorData_;
    std::unique_ptr<uint16_t[]> inverseTone_; // host-order copy of the table
};

} // namespace kv::img::core

#endif
