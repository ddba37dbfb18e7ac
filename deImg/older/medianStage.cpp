#include "older/medianStage.h"

#include <cstring>
#include <utility>

namespace kv::img::older {

namespace {

constexpr int32_t kMedianMode = 1;

struct Triple {
    int32_t v[3];
};

Triple sortedTriple(int32_t a, int32_t b, int32_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return {{a, b, c}};
}

// The k smallest of two sorted runs, in order (k <= na + nb).
void mergeFirst(const int32_t *a, int32_t na, const int32_t *b, int32_t nb, int32_t *out,
                int32_t k) {
    int32_t i = 0, j = 0;
    for (int32_t n = 0; n < k; ++n) {
        if (j >= nb || (i < na && a[i] <= b[j]))
            out[n] = a[i++];
        else
            out[n] = b[j++];
    }
}

// The eighth smallest of five sorted triples.
int32_t medianOf(const Triple (&t)[5]) {
    int32_t first6[6], second6[6], run8[8], final8[8];
    mergeFirst(t[0].v, 3, t[1].v, 3, first6, 6);
    mergeFirst(t[2].v, 3, t[3].v, 3, second6, 6);
    mergeFirst(first6, 6, second6, 6, run8, 8);
    mergeFirst(run8, 8, t[4].v, 3, final8, 8);
    return final8[7];
}

} // namespace

// Each column of the window is kept as a sorted triple in one of five
// slots; moving on by a column sorts only the entering column and puts it
// into the slot of the column that leaves.
int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out) {
    if (width <= 0) return 0;
    if (width < 5) {
        std::memcpy(out, centre, size_t(width) * sizeof(int32_t));
        return 0;
    }
    out[0] = centre[0];
    out[1] = centre[1];
    out[width - 2] = centre[width - 2];
    out[width - 1] = centre[width - 1];
    Triple window[5];
    for (int32_t c = 0; c < 5; ++c) window[c] = sortedTriple(up[c], centre[c], down[c]);
    for (int32_t x = 2; x < width - 2; ++x) {
        if (x > 2) {
            const int32_t entering = x + 2;
            window[entering % 5] = sortedTriple(up[entering], centre[entering], down[entering]);
        }
        out[x] = medianOf(window);
    }
    return 0;
}

CMedianBaseComp::CMedianBaseComp(const char *name, int32_t kernelLines, int32_t width,
                                 int32_t height, int32_t sampleSize, int32_t planeCount,
                                 int32_t mode)
    : CComponent(name, kernelLines, width, height, sampleSize, planeCount), mode_(mode) {
    kind_ = kKindMedianBase;
}

int32_t CMedianBaseComp::filterPlane(CComponent *in, int32_t inPlane, int32_t outPlane,
                                     int32_t first, int32_t last) {
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *up = in->LinePointer(y - 1, inPlane);
        const int32_t *centre = in->LinePointer(y, inPlane);
        const int32_t *down = in->LinePointer(y + 1, inPlane);
        int32_t *out = LinePointer(y, outPlane);
        if (!up || !centre || !down || !out) return status::MissingInput;
        (void)MedianRow3x5(up, centre, down, w, out);
    }
    return status::Ok;
}

int32_t CMedianBaseComp::Process(int32_t first, int32_t last) {
    CComponent *in = inputs_[0];
    if (in == nullptr) return status::MissingInput;
    if (mode_ == kMedianMode) return filterPlane(in, 0, 0, first, last);
    return CopyLines(in->output(0), outputs_[0], first, last);
}

CMedianComp::CMedianComp(const char *name, int32_t width, int32_t height, int32_t mode)
    : CMedianBaseComp(name, 3, width, height, 4, 2, mode) {
    kind_ = kKindMedian;
}

int32_t CMedianComp::Process(int32_t first, int32_t last) {
    CComponent *circuit = inputOfKind(kKindInterpCircuit);
    if (circuit == nullptr) return status::MissingInput;
    if (mode_ != kMedianMode) return status::Ok;
    const int32_t result = filterPlane(circuit, 0, 0, first, last);
    if (result != status::Ok) return result;
    return filterPlane(circuit, 3, 1, first, last);
}

} // namespace kv::img::older
