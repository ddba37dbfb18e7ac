// The median stage: removes isolated colour errors from the interpolation
// circuit's two colour-difference planes (R minus green, plane 0, and B
// minus green, plane 3) with a median over three lines and five columns,
// into its planes 0 and 1. The develop parameters can switch it off (mode
// other than 1): its planes are then never written.
#ifndef KV_IMG_OLDER_MEDIAN_STAGE_H
#define KV_IMG_OLDER_MEDIAN_STAGE_H

#include "older/component.h"

namespace kv::img::older {

// The median of each 3 x 5 window of three lines (the eighth smallest of
// its fifteen values) into out, columns 2 .. width - 3; the two columns at
// each end, and every column of a line narrower than five, copy the centre
// line. Returns 0.
int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out);

// A median filter of input 0's plane 0 into plane 0 (mode 1), or a copy of
// the lines (any other mode).
class CMedianBaseComp : public CComponent {
public:
    CMedianBaseComp(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                    int32_t sampleSize, int32_t planeCount, int32_t mode);
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;

    int32_t mode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }

protected:
    // Filters lines first..last of one input plane into one own plane.
    [[nodiscard]] int32_t filterPlane(CComponent *in, int32_t inPlane, int32_t outPlane,
                                      int32_t first, int32_t last);

    int32_t mode_;
};

class CMedianComp : public CMedianBaseComp {
public:
    CMedianComp(const char *name, int32_t width, int32_t height, int32_t mode);
    [[nodiscard]] int32_t Process(int32_t first, int32_t last) override;
};

} // namespace kv::img::older

#endif
