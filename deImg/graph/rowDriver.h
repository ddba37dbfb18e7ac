// The row driver of the older engines' graphs: the crop's rows pulled
// through the output stage in order, with the row progress reports, and the
// one check that a crop lies inside its plane.
#ifndef KV_IMG_GRAPH_ROW_DRIVER_H
#define KV_IMG_GRAPH_ROW_DRIVER_H

#include <cstdint>

namespace kv::img::graph {

// Whether a crop is not empty and lies inside a plane that is not empty;
// summed in 64 bits, so no field's value can wrap the check.
inline bool cropInsidePlane(int64_t left, int64_t top, int64_t width, int64_t height,
                            int64_t planeWidth, int64_t planeHeight) {
    return planeWidth > 0 && planeHeight > 0 && width > 0 && height > 0 && left >= 0 && top >= 0 &&
           left + width <= planeWidth && top + height <= planeHeight;
}

// Rows top .. top + height - 1: row(y) computes and writes row y (success,
// the result type's value-initialised value, or its failure). Before every
// row y after the first, when `reports`, the percent p = y x 100 / (top +
// height) goes to progress(p) (success or its failure, of the same type)
// once it is at least `step` above the last report, which starts at 0.
// With a top above 0 the reports therefore start above 0 and end short of
// 100. The first failure ends the rows and is the result.
template <class Row, class Progress>
auto driveRows(int32_t top, int32_t height, int32_t step, bool reports, Row row, Progress progress)
    -> decltype(row(top)) {
    using Result = decltype(row(top));
    const int64_t end = int64_t{top} + height;
    Result result = height > 0 ? row(top) : Result{};
    int64_t reported = 0;
    for (int64_t y = int64_t{top} + 1; result == Result{} && y < end; ++y) {
        const int64_t percent = y * 100 / end;
        if (reports && percent >= reported + step) {
            result = progress(uint16_t(percent));
            if (result != Result{}) break;
            reported = percent;
        }
        result = row(int32_t(y));
    }
    return result;
}

} // namespace kv::img::graph

#endif
