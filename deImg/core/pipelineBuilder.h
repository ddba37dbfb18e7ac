// The develop proper: the geometry of the requested output (scale and
// region), the last values the develop's context takes (processing column
// window, reduced-path column skip, brightness table) before it is frozen,
// the stage graph, and the run that pulls the output rows one by one into
// the output stream with progress reports. A thumbnail develop's rows become
// a 160 x 120 frame. Every stage built is deleted before the run returns.
#ifndef KV_IMG_CORE_PIPELINE_BUILDER_H
#define KV_IMG_CORE_PIPELINE_BUILDER_H

#include "core/developContext.h"
#include "core/developStages.h"
#include "core/lastStage.h"
#include "core/sourceStreamReader.h"
#include "graph/stageWiring.h"
#include "records/engineRecords.h"
#include "records/engineStatus.h"

#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace kv::img::core {

class CEngineRawObject;
struct EngineProfile;

// Where the crop of a develop below full size sits in the scaled image: two
// rows down (and, for one camera model, one column right), or one row down
// and one column right for every camera.
enum class ReducedCropShift : uint8_t { TwoRowsAndModelColumn, OneRowOneColumn };

// The processing column window at full scale: from e - 2 to f + 2 (e and f
// the crop's left and right with bit 0 cleared), ending at
// 2 x floor((right + 3) / 2) instead for a develop whose saved image is the
// crop's size, or always e - 2 to f + 2. Either is held to the line.
enum class FullScaleWindow : uint8_t { RoundedForWholeCrop, Plain };

// How an engine places its develops.
struct GeometryRule {
    ReducedCropShift shift = ReducedCropShift::TwoRowsAndModelColumn;
    uint32_t shiftedColumnsModel = 0; // the model of the one-column shift; 0: none
    FullScaleWindow window = FullScaleWindow::RoundedForWholeCrop;
};

// Where a develop's rows and columns lie.
struct DevelopGeometry {
    SensorInfoRecord develop{}; // G1: rows 6..8 and columns 5..7 are the output's
    int64_t outputWidth = 0;    // the scaled crop size
    int64_t outputHeight = 0;
    int32_t firstColumn = 0; // the processing column window
    int32_t lastColumn = 0;
    uint16_t reducedColumnSkip = 0;
};

// The geometry of a develop of the object at the scale (1..4096) over the
// region, from its current sensor record (the thumbnail's in a thumbnail
// develop), placed by the rule. 96 when an entry would leave 16 bits, the
// output would have no columns or rows, or its columns would lie beyond the
// line.
Status computeDevelopGeometry(const CEngineRawObject &object, bool thumbnail, int32_t scale,
                              const EngineRegion &region, DevelopGeometry *geometry,
                              const GeometryRule &rule = {});
// The reduced path's decimation factor at a scale: 1, 3, 5 or 9.
int32_t decimationFactor(int32_t scale);
// The brightness table of an exposure in tenths of a stop: the factor is
// 2^(e/10) in single precision, entry i the exact product i x factor
// truncated toward zero, for e in -20..20 but 0; otherwise every entry 0
// and the factor 0.
void buildBrightnessTable(int32_t exposure, int32_t *table, float *factor);

// An engine's operation that sets the develop's brightness table and
// exposure factor for an exposure in tenths of a stop.
using ExposureTable = void (*)(DevelopContext &develop, int32_t exposure);
// The core's: buildBrightnessTable into the develop's context.
void coreExposureTable(DevelopContext &develop, int32_t exposure);

enum class Topology { Full, Reduced, Thumbnail };

// What a graph is built from: the develop's frozen context, and the engine
// object only for what it keeps across develops (its caches, which the
// develop may fill, its thumbnail planes, the neutral matrix of its file).
struct GraphRequest {
    const EngineProfile &profile; // the engine's hooks
    CEngineRawObject &object;
    const DevelopContext &context; // what the stages read
    Topology topology;
    bool sixteenBit;
    int32_t scale;
    int32_t decimation;
    const SensorInfoRecord &sensor;  // G0: the source's geometry
    const SensorInfoRecord &develop; // G1: every inner stage's
    const SensorInfoRecord &lines;   // G2: G1 three samples a pixel wide, the output stage's
    kvlStream *rawPlane;             // null in a thumbnail develop
    PlaneInMemory planeInMemory{};   // the plane's bytes when it is held in memory
};

// The stages of one develop, owned here and deleted together.
using NodeList = graph::NodeListOf<CImgProc, 40>;

// Builds and wires the stages of a develop into `nodes` and names the output
// stage; 3 when a stage cannot be allocated.
using GraphBuilder =
    std::function<Status(const GraphRequest &, NodeList &nodes, CLastStageNode **last)>;

// The output stage of the node set: 8-bit or 16-bit.
CLastStageNode *addLastStage(NodeList &nodes, const GraphRequest &request);

// The develop run over the resolved parameters and region of the develop's
// context, by the engine's profile (read once, before anything is built):
// the geometry and the brightness table complete the context, which is
// frozen before the first graph. 0 or the first failure; the output stream
// is closed on every exit after it was opened. A 16-bit develop at a
// reduced scale or of a thumbnail answers 96.
Status runPipeline(CEngineRawObject &object, DevelopContext &develop,
                   const PipelineRequest &request, const EngineProfile &profile,
                   const GraphBuilder &graph);

} // namespace kv::img::core

#endif
