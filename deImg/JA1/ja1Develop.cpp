/*
 * Supplies the JA1-specific steps that the shared older-engine develop flow calls through a set of
 * static hooks, and the entry point that starts that flow. The hooks keep no state of their own:
 * what they share travels in the raw object's block, which holds the parsed develop information
 * and the values measured while the plane is decoded, and in a working copy of the caller's
 * parameters. Camera defaults are put into that copy, the white balance is completed from the
 * decoded plane, and the develop core then runs with both. The measurements must exist before the
 * white balance or the core reads them.
 */
#include "JA1/ja1Develop.h"

#include "JA1/ja1DevelopCore.h"
#include "records/engineStatus.h"

#include <algorithm>
#include <cstring>

namespace kv::img::ja1 {

namespace {

using older::Status;

struct Ja1Hooks {
    using Block = EngineRecord;
    using Params = EngineDevParamsJA1;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;
    static constexpr older::ScaleLevels kScaleLevels = ja1::kScaleLevels;
    static constexpr older::ProgressPoints kProgress{3, 2, 0};
    static constexpr older::CancelPoint kCancelPoint = older::CancelPoint::BeforePlanes;
    static constexpr uint32_t kOptionalHooks = older::optional_hook::OutputSteps;

    static Status readBlock(kvlStream *source, Block &block) {
        return ReadRawProperties(&block.info, source);
    }

    // Works on the caller's own record. The mode is reset first because the last test below reads
    // it: gains that came with an invalid record are judged by the reset mode, not by the one
    // handed in.
    static void prepareCallerRecord(Params &p) {
        if (p.valid != 1) {
            p.head0 = p.valid = 0;
            p.wbMode = kModeAtCapture;
            p.neutral = 0;
            p.levelA = p.matrixLevel = p.levelB = kModeAtCapture;
        }
        // The colour temperature outlives the wipe, while the wipe itself leaves the result marked
        // as not valid.
        if (p.wb.valid != 1) {
            const uint32_t temperature = p.wb.colorTemperature;
            std::memset(&p.wb, 0, sizeof p.wb);
            p.wb.colorTemperature = temperature;
        }
        // Only these two modes may keep gains handed in. For the others the flag is dropped, so
        // setWhiteBalance computes them anew.
        if (p.wbMode != kModeClick && p.wbMode != kModeRecord) p.wb.valid = 0;
    }

    // The camera's values for -10, in the copy only; a WB mode without a
    // rule and without gains is refused before anything is decoded.
    static Status resolveCopy(const Block &block, Params &copy) {
        const TRWDevelopInfo &info = block.info;
        // Each level is resolved on its own, so a record may mix both sources: with levelA at -10
        // and matrixLevel at 2, levelA becomes settings word 13 and matrixLevel stays 2.
        auto level = [&](int16_t value, size_t word) {
            return value == kModeAtCapture ? int16_t(info.cameraSettings[word]) : value;
        };
        copy.levelA = level(copy.levelA, 13);
        copy.matrixLevel = level(copy.matrixLevel, 14);
        copy.levelB = level(copy.levelB, 15);
        const int32_t mode = WbModeOf(copy.wbMode, info);
        if (const Status err = CheckWbMode(mode, copy.wb); !err.ok()) return err;
        copy.wbMode = int16_t(mode);
        return older::status::Ok;
    }

    // Gains still marked valid are used as they are. Otherwise the geometry and the model are
    // derived before the plane is requested, so a failure in either ends the develop without
    // asking for a plane here.
    static Status setWhiteBalance(older::PlaneSource<Ja1Hooks> &planes, Params &copy) {
        if (copy.wb.valid == 1) return older::status::Ok;
        const TRWDevelopInfo &info = planes.block().info;
        PlaneGeometry full;
        if (const Status err = MakePlaneGeometry(info, older::kFullLevel, &full); !err.ok())
            return err;
        WbModel model;
        if (const Status err = ParseWbParamRecord(info, &model); !err.ok()) return err;
        kvlStream *plane = nullptr;
        if (const Status err = planes.full(false, &plane); !err.ok()) return err;
        if (const Status err = SetWhiteBalance(plane, full, model, planes.block().measured,
                                               copy.wbMode, copy.clickX, copy.clickY, &copy.wb);
            !err.ok())
            return err;
        copy.wb.valid = 1;
        return older::status::Ok;
    }

    // The resolved mode and levels stay behind in the copy, so a -10 in the caller's record is
    // still -10 at the next develop and is resolved again from that image's settings.
    static void writeBack(Params &caller, const Params &copy) { caller.wb = copy.wb; }
    static void applySizeMode(Params &, uint32_t) {}

    // A plane is decoded only while the object holds no full plane, so the
    // values measured on it are those of the plane the develop uses.
    static Status decodePlane(kvlStream **out, kvlStream *source, Block &block) {
        return DecodeRawPlane(out, source, block.info, &block.measured);
    }
    static Status makeGeometry(Block &block, uint32_t level, PlaneGeometry *g) {
        return MakePlaneGeometry(block.info, level, g);
    }
    static Status reducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &g,
                              Block &block, uint32_t level) {
        return ReducePlane(out, full, g, block.info, level);
    }

    // The black sums come from the full plane even when the plane passed in is a reduced one. The
    // core turns them into rounded averages, so a sum of 1030 over 4 samples gives 258, and it
    // fails if a colour has no samples. The output kind is passed whole: the core takes the 16-bit
    // choice from its low byte but compares the full value when it decides on the edge filters.
    static Status runPipeline(kvlStream *plane, const PlaneGeometry &g, Block &block,
                              const Params &copy, int32_t kind, kvlStream *target, kvlStream *host,
                              KvLaneSet lanes) {
        PlaneGeometry full;
        if (const Status err = MakePlaneGeometry(block.info, older::kFullLevel, &full); !err.ok())
            return err;
        return DevelopCore(nullptr, plane, copy, full, g, block.info, block.measured.black,
                           uint32_t(kind), 0, target, host, lanes);
    }

    static Status cropPlane(kvlStream **out, kvlStream *plane, PlaneGeometry &g,
                            const older::Bounds &b) {
        return CropJa1LevelPlane(out, plane, g, b.left, b.right, b.top, b.bottom);
    }
    static Status makeThumbnail(const uint8_t *rgb, uint64_t bytes, kvlStream *host,
                                const PlaneGeometry &g) {
        return older::MakeThumbnailAtStep(rgb, bytes, host, g, ThumbnailStep(g.outputWidth));
    }
    static void resizeRgb(uint8_t *out, uint32_t w, uint32_t h, const uint8_t *source, uint32_t sw,
                          uint32_t sh, float step) {
        ResizeRgbBilinearWide(out, w, h, source, sw, sh, step);
    }
};

} // namespace

float ThumbnailStep(uint32_t width) {
    // The step is 1/160 of the width, so 4000 columns give a step of about 25 pixels. A double
    // constant would round the product differently and could shift the sampled positions.
    constexpr float kStep = 0.00625f;
    return float(width) * kStep;
}

Status DevelopJA1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                  EngineDevParamsJA1 *params, kvlStream *output, const EngineRegionOld &region) {
    return older::DevelopOlder<Ja1Hooks>(record, {sizeMode, outputKind, output, region}, params);
}

} // namespace kv::img::ja1
