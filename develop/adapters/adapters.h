// The adapters of the engine generations, and what their sources share.
#ifndef KV_DEVELOP_ADAPTERS_H
#define KV_DEVELOP_ADAPTERS_H

#include "adapters/engineAdapter.h"

namespace kv::develop {

const EngineAdapter &jdAdapter();
const EngineAdapter &je1Adapter();
const EngineAdapter &je2Adapter();
const EngineAdapter &jfAdapter();

// The white-balance code written into the properties of a converted file:
// the modes the camera cannot name are written as 6. withCameraPresets: the
// camera's own presets 10 to 12 count among them.
int32_t wbCode(int32_t wbMode, bool withCameraPresets);

// Writes values as u16 into the payloads of a converted file's property
// records; a missing record, or one whose payload is too short for the
// value, is skipped.
class PropertyWriter {
public:
    explicit PropertyWriter(kvlPropertyRecord *const *records) : records_(records) {}
    void operator()(uint16_t id, uint32_t offset, int32_t value) const;
    // Clears count bytes from offset.
    void clear(uint16_t id, uint32_t offset, uint32_t count) const;

private:
    kvlPropertyRecord *const *records_;
};

// The values every newer generation writes into a converted file's records:
// the white balance with its shifts, the exposure, level A, matrix and tone
// level and the colour space, and the camera's shift adjustment cleared.
void writeCommonProps(const DevParamSet &set, const PropertyWriter &write, bool withCameraPresets);

} // namespace kv::develop

#endif
