/*
 * Binds the pipeline template to the graph with the standard white-balance stage, passing each
 * argument and the resulting status through unchanged, so callers can link to one plain function.
 */
#include "JC2/jc2Pipeline.h"

namespace kv::img::jc2 {

Status RunDevelopPipeline(kvlStream *plane, const DevParamsCopy &copy,
                          const PlaneGeometry &geometry, const RawPropertyBlock &block,
                          int32_t outputKind, kvlStream *target, kvlStream *progress,
                          KvLaneSet lanes, older::DecodingRows decoding) {
    return RunDevelopPipelineOn<DevelopGraph>(plane, copy, geometry, block, outputKind, target,
                                              progress, lanes, decoding);
}

} // namespace kv::img::jc2
