// The JC1 develop pipeline: the stage settings prepared from the file's
// records, the twenty stages built and connected into one graph, the output
// rows pulled through the last stage one after the other and written with
// progress reports, and the graph torn down.
//
// Rows: the crop of the geometry, crop height rows of crop width RGB
// pixels, three 8-bit samples each (output kind 4) or three 16-bit samples
// in host order (output kind 7), one write-all per row.
//
// Progress: for every row r after the first, p = r x 100 / (crop top +
// crop height) is reported on the host stream when it has a Progress
// callback, its progress mode is 3 and p is at least 6 above the last
// report; after the last row 100 is reported on the target when its
// progress mode is not 1. With a crop top above 0 the reports therefore
// start above 0 and end short of 100, as the engine has always reported.
//
// Threads: with more than one develop thread and the plane whole in a
// memory stream, the rows are computed in bands by workers, each over a
// graph of its own; the target and the host stream are called on the
// calling thread alone, in the one-thread order, with the same bytes.
#ifndef KV_IMG_JC1_PIPELINE_H
#define KV_IMG_JC1_PIPELINE_H

#include "JC1/jc1Properties.h"
#include "deImg.h"
#include "older/graphPlane.h"
#include "older/planeGeometry.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc1 {

using older::PlaneGeometry;
using older::Status;

// Develops the plane (16-bit Bayer samples of the geometry's plane width x
// plane height) into the target. `params` is the develop record with the
// camera's values already put in for -10, the white balance computed and
// any size-mode overrides written. The host stream receives the progress
// reports. The stages' kernels run at the develop's lane set. Statuses, the
// first failure winning:
// - 96: a WB mode without a colour temperature, an ISO code without a
//   parameter set, LEVEL_B other than -1, 0, 1 or 3, MATRIX_LEVEL or
//   TONE_LEVEL outside -1..1, or a crop outside the plane; the target is
//   not opened and nothing is written;
// - 1: record 0x10C2 unusable or a temperature table group empty;
// - 3: no memory for the graph;
// - a stage's status, or a stream error of the target (open, write,
//   progress, close) or of a host progress report, unchanged.
// The target is closed on every path on which it was opened, and every
// stage is destroyed before the call returns. A plane still being decoded
// (`decoding`) is read no further than its
// final rows (older/developRows.h).
Status RunDevelopPipeline(kvlStream *plane, const PlaneGeometry &geometry,
                          const RawPropertyBlock &block, const EngineDevParamsJC1 &params,
                          int32_t outputKind, kvlStream *target, kvlStream *host, KvLaneSet lanes,
                          older::DecodingRows decoding = {});

} // namespace kv::img::jc1

#endif
