// The median stage: removes isolated colour errors from the interpolation
// circuit's two colour-difference planes (R minus green and B minus green)
// with a median over three lines and five columns, into its planes 0 and 1.
// The develop parameters can switch it off (mode other than 1): its planes
// are then never written.
//
// The stage is one template over the framework's build and the circuit's
// two planes it reads; each engine names its own build
// (JC1/jc1MedianStage.h, JC2/jc2MedianStage.h).
#ifndef KV_IMG_OLDER_MEDIAN_STAGE_H
#define KV_IMG_OLDER_MEDIAN_STAGE_H

#include "older/componentFramework.h"
#include "older/stageKinds.h"
#include "support/cpuFeatures.h"

namespace kv::img::older {

// The median of each 3 x 5 window of three lines (the eighth smallest of
// its fifteen values) into out, columns 2 .. width - 3; the two columns at
// each end, and every column of a line narrower than five, copy the centre
// line. With lanes, stretches of a line whose samples all fit in 16 bits
// take a vector path, others the exact column-by-column one (Plain: the
// exact path throughout); every lane set gives the same medians. Returns 0.
int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out, KvLaneSet set);

// The mode that filters; any other leaves the planes alone.
constexpr int32_t kMedianMode = 1;

// A median filter of input 0's plane 0 into plane 0 (mode 1), or a copy of
// the lines (any other mode).
template <class Base> class MedianBaseOf : public Base {
public:
    MedianBaseOf(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                 int32_t sampleSize, int32_t planeCount, int32_t mode)
        : Base(name, kernelLines, width, height, sampleSize, planeCount), mode_(mode) {
        this->kind_ = kKindMedianBase;
    }
    [[nodiscard]] Status Process(int32_t first, int32_t last) override {
        auto *in = this->input(0);
        if (in == nullptr) return status::MissingInput;
        if (mode_ == kMedianMode) return filterPlane(in, 0, 0, first, last);
        return this->CopyLines(in->output(0), this->output(0), first, last);
    }

    int32_t mode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }

protected:
    // Filters lines first..last of one input plane into one own plane.
    [[nodiscard]] Status filterPlane(typename Base::CComponent *in, int32_t inPlane,
                                     int32_t outPlane, int32_t first, int32_t last) {
        const int32_t w = this->width() < in->width() ? this->width() : in->width();
        for (int32_t y = first; y <= last; ++y) {
            const int32_t *up = in->LinePointer(y - 1, inPlane);
            const int32_t *centre = in->LinePointer(y, inPlane);
            const int32_t *down = in->LinePointer(y + 1, inPlane);
            int32_t *out = this->LinePointer(y, outPlane);
            if (!up || !centre || !down || !out) return status::MissingInput;
            (void)MedianRow3x5(up, centre, down, w, out, this->laneSet());
        }
        return status::Ok;
    }

    int32_t mode_;
};

// The stage of the graphs: 3 kernel lines, sample size 4, two planes, the
// circuit (found by kind) giving the planes Difference0 and Difference1.
template <class Base, int32_t Difference0, int32_t Difference1>
class MedianOf : public MedianBaseOf<Base> {
public:
    MedianOf(const char *name, int32_t width, int32_t height, int32_t mode)
        : MedianBaseOf<Base>(name, 3, width, height, 4, 2, mode) {
        this->kind_ = kKindMedian;
    }
    [[nodiscard]] Status Process(int32_t first, int32_t last) override {
        auto *circuit = this->inputOfKind(kKindInterpCircuit);
        if (circuit == nullptr) return status::MissingInput;
        if (this->mode_ != kMedianMode) return status::Ok;
        const Status result = this->filterPlane(circuit, Difference0, 0, first, last);
        if (result != status::Ok) return result;
        return this->filterPlane(circuit, Difference1, 1, first, last);
    }
};

} // namespace kv::img::older

#endif
