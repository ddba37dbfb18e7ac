// "Pre Pelko Procs": the JF1 engine's three-dimensional colour lookup on the
// finished luminance and colour-difference lines, just before the output
// stage turns them into RGB. Each pixel goes from Y, Cr, Cb to R, G, B, the
// RGB triple is looked up in a 9 x 9 x 9 grid of new Y, Cr and Cb values by
// tetrahedral interpolation, and the results are written back in place into
// the lines of the stage's two inputs (the colour-system stage and "YComp
// Procs"). Without a grid, or in a neutral develop, the lines stay as they
// are.
//
// The stage's own output line (three values a pixel: R, G, B after the
// colour conversion) is scratch; nothing reads it.
#ifndef KV_IMG_JF1_LUT3D_NODE_H
#define KV_IMG_JF1_LUT3D_NODE_H

#include "JF1/lut3DLine.h"
#include "core/imgProc.h"
#include "core/pipelineBuilder.h"

#include <cstdint>

namespace kv::img::jf1 {

// The stage name the builder gives it.
extern const char kLut3DName[];

class CLut3DNode : public core::CImgProc {
public:
    // `geometry` is the output stage's (three samples a pixel), `develop` the
    // develop geometry (which the lookup does not need). `table` is the grid lent for this
    // develop (3 x 729 i32 in host order) or null for none: it is copied
    // here, tables 1 and 2 read as 10-bit two's-complement numbers.
    CLut3DNode(const char *name, const core::SensorInfoRecord &geometry, int32_t sampleSize,
               const core::SensorInfoRecord *develop, const int32_t *table);

    // Does nothing (the two node sets' stages do the work).
    core::Status Process(int32_t first, int32_t last) override;

    bool HasTable() const { return hasTable_; }

protected:
    // The shared steps of both sets: the checks of the develop block and
    // the inputs, then every line and column through the mode's pixel
    // steps. `mode` is 1 (8-bit set, sample size 1) or 2 (16-bit set, 2).
    core::Status Run(int32_t first, int32_t last, int32_t mode);

private:
    bool hasTable_ = false;
    Lut3DGrid grid_;
};

class CLut3DNode8 final : public CLut3DNode {
public:
    using CLut3DNode::CLut3DNode;
    core::Status Process(int32_t first, int32_t last) override { return Run(first, last, 1); }
};

class CLut3DNode16 final : public CLut3DNode {
public:
    using CLut3DNode::CLut3DNode;
    core::Status Process(int32_t first, int32_t last) override { return Run(first, last, 2); }
};

// The grid a develop block lends: present (+620 non-zero) and its handle
// (+624) resolving to at least kLutTableBytes. Null for none.
const int32_t *lentLookTable(const EngineDevParamBlock &block);

// The graph's factories: the stage of each set on the output's geometry,
// with the develop's grid.
core::CImgProc *makeLut3D8(core::NodeList &nodes, const core::GraphRequest &request,
                           const core::SensorInfoRecord &geometry);
core::CImgProc *makeLut3D16(core::NodeList &nodes, const core::GraphRequest &request,
                            const core::SensorInfoRecord &geometry);

} // namespace kv::img::jf1

#endif
