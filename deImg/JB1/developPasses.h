// The JB1 engine's two develop passes and the record they work from. The
// develop record holds a develop's constants (the geometry of the plane the
// pass reads, the switches and levels of the stages, the colour part, the
// two matrices in the stages' units) and the line processor with its tone
// tables. The line pass pushes the rows of a sensor plane one by one through
// the line stages and writes 8-bit or 16-bit RGB rows; the thumbnail pass
// develops the camera's 168 x 112 RGB thumbnail as a whole image.
//
// Tone curves come as four points {x, y} in 16-bit units. For 8-bit output
// a point becomes (x x 7 >> 7, y >> 8) and the curve ends at (4095, 255);
// for 16-bit output it becomes (((x | 15) x 7) >> 3, (y & 0xFF00) | 255) and
// the curve ends at (65535, 65535). The spline starts at (0, 0), so a point
// whose x lands on 0 (an 8-bit x below 19) or on another point's x is a
// curve whose knots do not increase: 0xFFFF0060.
#ifndef KV_IMG_JB1_DEVELOP_PASSES_H
#define KV_IMG_JB1_DEVELOP_PASSES_H

#include "JB1/developSettings.h"
#include "JB1/lineProcessor.h"
#include "JB1/sensorPlanes.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <cstdint>
#include <memory>

namespace kv::img::jb1 {

// The output kinds of the passes.
constexpr int32_t kOutputRgb8 = 4, kOutputRgb16 = 7;

// The develop record's size word: a tag value every use checks, not the
// record's size in memory.
constexpr uint32_t kDevelopRecordTag = 400;

struct DevelopRecord {
    uint32_t size = kDevelopRecordTag;
    Jb1PlaneGeometry geometry;
    int32_t neutralTone = 0;
    int16_t sharpLevel = 0, mixLevel = 0;
    SharpenSettings sharpen;
    int32_t chromaFilter = 0;
    Jb1ColourPart colour;               // after the colour adjustment
    std::array<int16_t, 9> matrix1{};   // sign-extended from 11 bits, 128 = 1.0
    std::array<int16_t, 9> matrix2x8{}; // matrix2 x 8, 4096 = 1.0
    CLineProcessor processor;
};

// A curve of the settings (four points {x, y}) in the form of 8-bit
// (wide false) or 16-bit output.
CurvePoints CurveForOutput(const uint16_t *points, bool wide);

// The white point the master curve gives: the first index of its table
// (4096 entries up to 255, or 65536 up to 65535) that reaches the top,
// else 3300 (52800 for 16-bit output), also when its points make no
// spline. 0, or 0xFFFF0003 when the table gets no memory.
[[nodiscard]] Status WhitePointOfMasterCurve(const CurvePoints4 &master, bool wide, int32_t *white);

// The record for a plane of the geometry and an output kind (4 or 7):
// the settings' constants, the colour part after the colour adjustment,
// the processor's buffers for the plane width and the lane set its stages
// run at, its white point, exposure table and channel tables. 0xFFFF0060
// for curve points that do not increase, an exposure outside -20..20 or
// another kind, 0xFFFF0003 when memory runs out, the colour adjustment's
// refusal; *out is then null.
[[nodiscard]] Status BuildJB1DevelopRecord(const Jb1PlaneGeometry &geometry, int32_t kind,
                                           const JB1DevelopSettings &settings,
                                           const JB1MakerNoteSet &set, KvLaneSet lanes,
                                           DevelopRecord **out);
// Releases a record; 0xFFFF0002 (nothing released) for one whose size
// word is not the tag.
[[nodiscard]] Status FreeJB1DevelopRecord(DevelopRecord *record);

// The line pass: the plane's rows from row 2 on, each through the line
// sequence of the kind at the develop's lane set (read once as the pass
// starts), the rows from line crop top + 5 on (whose results
// are the crop's rows from its first on, at every level) written to the
// target (opened with mode 3, closed on every path once
// opened) until the crop height's rows are written. After each written row
// the percentage (line x 100 / (crop top + crop height), at most 99) goes
// to the progress stream when it asks for step reports and is at least 6
// above the last one; an error of the report ends the pass. A plane that
// runs out before the crop height's rows is 0xFFFF0060. `lanes` is the
// develop's lane set (outside a develop, the set the process last read).
[[nodiscard]] Status DevelopJB1Rows(kvlStream *plane, kvlStream *target, kvlStream *progress,
                                    const Jb1PlaneGeometry &geometry, int32_t kind,
                                    const JB1DevelopSettings &settings, const JB1MakerNoteSet &set,
                                    KvLaneSet lanes = kvDevelopLaneSet());

// Line j reads plane row j + 2 and completes the RGB row of plane row j - 5:
// the Bayer ring holds two rows ahead of the demosaic's row, which the
// colour stage reaches one line later and the luminance and chroma rows of
// the output four lines after that.
constexpr int32_t kLinesAhead = 2, kResultLag = 5;

// How far above an output row the plane rows it is made from reach: the
// detail stages (sharpening, false-colour suppression) read the luminance
// rows 3 above the row, whose red and blue the demosaic makes from the
// corrected greens 1 above, each made from the Bayer rows 2 above it. The
// chroma median (2 rows above the demosaic's) reaches no further.
constexpr int32_t kDetailReach = 3, kRedBlueReach = 1, kGreenReach = 2;
// The lines a band's pass begins above the line that completes its first
// row, with empty rings, so that its rows are those of a pass begun at line
// 0: the lines from the one that reads a row to the one that completes it,
// and the reach; the line then made even below it, so that every line
// keeps its CFA parity.
constexpr int32_t kBandLeadLines =
    kLinesAhead + kResultLag + kDetailReach + kRedBlueReach + kGreenReach;

// DevelopJB1Rows with its bands begun `bandLeadLines` lines above the lines
// that complete their first rows instead of kBandLeadLines: the seam
// through which a test shows that a band begun a line short of the reach
// develops other rows.
[[nodiscard]] Status DevelopJB1RowsWithBandLead(int32_t bandLeadLines, kvlStream *plane,
                                                kvlStream *target, kvlStream *progress,
                                                const Jb1PlaneGeometry &geometry, int32_t kind,
                                                const JB1DevelopSettings &settings,
                                                const JB1MakerNoteSet &set,
                                                KvLaneSet lanes = kvDevelopLaneSet());

// The thumbnail's bytes: 168 x 112 pixels of three u16 R, G, B in host
// order.
constexpr uint32_t kThumbnailBytes = kThumbnailWidth * kThumbnailHeight * 6;

// The thumbnail as a whole image into three planes of the geometry's plane
// size: colour adjustment, white point, exposure, tone tables (or linear
// ones for a neutral tone), split, white balance, progress 40, the colour
// matrices and tables, progress 80 (reported on a stream that asks for step
// reports; an error ends the pass). The data is changed in place.
// 0xFFFF0062 without data, 0xFFFF0007 for a kind other than 4 or 7.
[[nodiscard]] Status ProcessJB1Thumbnail(uint16_t *data, const Jb1PlaneGeometry &geometry,
                                         int32_t kind, const WholePlanes &planes,
                                         const JB1DevelopSettings &settings,
                                         const JB1MakerNoteSet &set, kvlStream *progress);

// The thumbnail pass: ProcessJB1Thumbnail on the data (size bytes, at least
// kThumbnailBytes, else 0xFFFF0060), then the crop rows' R, G, B bytes
// written to the output (write-all, closed on every path once opened). 3
// when memory runs out, in the pass's image stages too.
[[nodiscard]] Status DevelopJB1Thumbnail(uint16_t *data, uint32_t size, kvlStream *output,
                                         const Jb1PlaneGeometry &geometry, int32_t kind,
                                         const JB1DevelopSettings &settings,
                                         const JB1MakerNoteSet &set);

} // namespace kv::img::jb1

#endif
