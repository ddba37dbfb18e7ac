// The phases of a develop that the request and its driver sequence but do not
// compute themselves: parameter resolution, the decoded raw plane, the white
// balance and colour calculation, the pipeline parameters, the conversion of
// click coefficients and the pipeline run. An engine object reaches them
// through one DevelopStages; an engine supplies its own, and tests supply
// stages that record what they are handed and answer what a case needs.
#ifndef KV_IMG_CORE_DEVELOP_STAGES_H
#define KV_IMG_CORE_DEVELOP_STAGES_H

#include "core/packedFields.h"
#include "core/rawInfo.h"
#include "core/whiteBalanceRecords.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

namespace kv::img::core {

class CEngineRawObject;
class DevelopContext;
struct EngineRecordSizes;

// What the pipeline run receives from the driver.
struct PipelineRequest {
    int32_t outputKind;  // the whole i32; its low byte selects the output
    kvlStream *output;   // the caller's stream, or the driver's memory stream
    kvlStream *progress; // the caller's stream: progress reports go there
    int32_t progressEnd; // 100
};

class DevelopStages {
public:
    virtual ~DevelopStages() = default;

    // Resolves the settings that ask for the value at capture in the working
    // record.
    virtual Status ResolveParams(CEngineRawObject &object, EngineDevParams &working) = 0;
    // The decoded raw plane's stream (decoded on first use and kept).
    virtual Status LoadRawPlane(CEngineRawObject &object, kvlStream **plane) = 0;
    // White balance and colour for the develop: the gains into the
    // develop's resolved block and, as the request hands them back, into
    // `working` (the block of the driver's working copy); rawPlane is the
    // decoded plane when a click white balance needs it, else null; colorMap
    // gives the colour of each colour-filter position.
    virtual Status CalcWhiteBalance(CEngineRawObject &object, DevelopContext &develop,
                                    EngineDevParamBlock &working, kvlStream *rawPlane,
                                    const PlaneGeometry &geometry, const CfaColorMap &colorMap) = 0;
    // The node parameters of the develop from its resolved block, into its
    // context.
    virtual Status BuildPipelineParams(CEngineRawObject &object, DevelopContext &develop) = 0;
    // Converts the block's four values in place; a failure refuses the request.
    virtual Status ConvertClickWbCoefs(CEngineRawObject &object, ClickWbBlock &block,
                                       ClickWbDirection direction) = 0;
    // Completes and freezes the develop's context, builds the node graph and
    // writes the rows with their progress reports.
    virtual Status BuildPipeline(CEngineRawObject &object, DevelopContext &develop,
                                 const PipelineRequest &request) = 0;

    // The sizes of the engine's records, which the object's camera-parameter
    // holder is made for; without them no object is made.
    virtual const EngineRecordSizes *RecordSizes() const = 0;
    // The layout by which the object's holder unpacks the packed colour
    // data (none unless an engine gives its own: nothing is unpacked).
    virtual PackedLayout CamParamLayout() const { return {}; }
    // Reads the file's raw information into the object once, at creation
    // (the holder's own read unless an engine reads otherwise).
    virtual Status ReadRawInfo(CEngineRawObject &object, kvlStream *file);
    // Whether the creation entry point hands out the object when reading
    // the file's information fails (its status returned all the same), or
    // destroys it and hands out none.
    virtual bool KeepsObjectOfFailedRead() const { return true; }
    // Whether the file's own develop parameters (property record 71's
    // payload, which the file holds) stand in for a request's block that is
    // not valid: always, unless an engine asks more of them.
    virtual bool TakesFileParams(ByteView payload) const {
        (void)payload;
        return true;
    }
};

} // namespace kv::img::core

#endif
