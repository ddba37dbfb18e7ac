/*
 * Fills the develop's exposure table through the core, picks the matrix of a neutral develop and
 * guards the memory a develop block lends by handle. Handles go through resolveSized, which pairs
 * a pointer with its length, so that checkLentBlocks can refuse a short block and
 * lentLookSetRecord can give out a view cut to one record.
 */
#include "JF1/jf1Pipeline.h"

#include "JF1/jf1Records.h"
#include "core/developContext.h"
#include "core/matrixNodes.h"
#include "core/pipelineBuilder.h"
#include "tqParse.h"

namespace kv::img::jf1 {

namespace {

constexpr int32_t kExposureLimit = 20;

// The block a handle lends and its length (0 when unknown or none).
const uint8_t *resolveSized(kvlAddressSlot handle, uint32_t *length) {
    *length = 0;
    if (handle == 0) return nullptr;
    const void *address = kvParseResolveAddressSized(handle, length);
    if (address == nullptr) *length = 0;
    return static_cast<const uint8_t *>(address);
}

} // namespace

core::Status buildExposureLut(int32_t exposure, int32_t *table, float *gain) {
    // The core writes the table and the gain before the range test, so an exposure of 21 returns
    // BadArgument with both outputs already filled.
    core::buildBrightnessTable(exposure, table, gain);
    if (exposure < -kExposureLimit || exposure > kExposureLimit) return core::Error::BadArgument;
    return {};
}

void exposureLut(core::DevelopContext &develop, int32_t exposure) {
    (void)buildExposureLut(exposure, develop.brightness, &develop.exposureFactor);
}

const int16_t *neutralMatrixOf(const core::CEngineRawObject &object) {
    return object.info.neutralMatrixFlag != 0 ? object.info.neutralMatrix : core::kNeutralMatrix;
}

core::Status checkLentBlocks(const EngineDevParamBlock &block) {
    uint32_t length = 0;
    if (block.lookSetItemValue != 0 && resolveSized(block.lookTable, &length) != nullptr &&
        length < kLutTableBytes)
        return core::Error::BadArgument;
    if (block.lookSet == lookset::External &&
        (resolveSized(block.externalLookSet, &length) == nullptr || length < kLookSetRecordSize))
        return core::Error::BadArgument;
    return {};
}

// Tests the length itself, so a short record gives an empty view even if checkLentBlocks was not
// called first.
ByteView lentLookSetRecord(const EngineDevParamBlock &block) {
    if (block.lookSet != lookset::External) return {};
    uint32_t length = 0;
    const uint8_t *record = resolveSized(block.externalLookSet, &length);
    if (record == nullptr || length < kLookSetRecordSize) return {};
    return ByteView(record, kLookSetRecordSize);
}

} // namespace kv::img::jf1
