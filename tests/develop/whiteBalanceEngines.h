// The engines of the white-balance tests: a raw object over a file in
// memory, the develop and the calls the tests make, and each engine's
// camera with two files of the coloured scene (tests/fixtures'
// colourSceneFixtures), written by the fixture writers, each with the
// camera's JPEG of it.
#ifndef KV_TESTS_DEVELOP_WHITE_BALANCE_ENGINES_H
#define KV_TESTS_DEVELOP_WHITE_BALANCE_ENGINES_H

#include "base/rawObject.h"
#include "engineFiles.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "rawObjectFixtures.h"
#include "support/kvlByteOrder.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace white_balance_engines {

using Bytes = std::vector<uint8_t>;
using engine_files::RealEngines;
using testing_support::Call;
using testing_support::HostStream;

constexpr kvlResult kRefused = 0x05000060; // INVALID_PARAMETER with the develop component
// JB1's answer to a click whose window holds no samples.
constexpr kvlResult kJb1ClickWindowEmpty = 0x05000002;
constexpr int32_t kPreset = 3;
constexpr int32_t kTemperature = 4300;

// A raw object over a file in memory, disposed of at the end.
class Object {
public:
    explicit Object(const Bytes &file) : file_(std::make_unique<HostStream>(file)) {
        created_ = KVDevelopCreateRAWObject(file_->stream(), &raw_);
    }
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    ~Object() {
        if (raw_ != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        }
    }
    DevRawObject *get() const { return raw_; }
    kvlResult created() const { return created_; }
    HostStream &file() { return *file_; }

private:
    std::unique_ptr<HostStream> file_;
    DevRawObject *raw_ = nullptr;
    kvlResult created_ = 0;
};

struct Developed {
    kvlResult status = 0;
    Bytes rows;
};

inline void set(DevRawObject *raw, int32_t item, intptr_t value) {
    ASSERT_EQ(KVDevelopSetParamValue(raw, item, value), 0u) << std::hex << item;
}

// The reflected set developed at a scale into 8-bit rows (mode 2; a
// progress report that answers an error when cancelled).
inline Developed developReflected(DevRawObject *raw, int32_t scale, bool cancelled = false) {
    HostStream out;
    if (cancelled) {
        out.setProgressMode(3);
        out.failCall(Call::Progress, 1, OPERATION_CANCELLED);
    }
    DevRegion region{0, 0, 0, 0, scale, 0, 0};
    Developed d;
    d.status = KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, out.stream());
    d.rows = out.data();
    return d;
}

// The edit set reflected, then developed.
inline Developed develop(DevRawObject *raw, int32_t scale, bool cancelled = false) {
    EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    return developReflected(raw, scale, cancelled);
}

// An engine's camera: a file of it, and another file of the same camera
// with another image (both the colour scene: a warm ramp with a grey and a
// blue patch, the other one dimmer); the scale its develops here use; what
// "as shot" gives after a click: the click's white balance, or the camera's
// (engines that take given gains only for the click and the camera's own
// presets); whether the library stores the reflected set in its files; the
// answer to a develop in WB mode -1 without a click or coefficients (JB1's
// engine answers that its click window has no samples); the white balance
// other than a click's and "as shot" that the engine offers (a colour
// temperature, else a preset); the tag of its coefficient files, 0 for an
// engine without KVDEV_WB_COEFS; whether a thumbnail of the camera's own
// settings is the camera's JPEG (the engine develops every other one).
struct WbEngine {
    const char *name;
    std::function<Bytes(bool other)> make;
    int32_t scale;
    bool asShotKeepsClick;
    bool storesParameters;
    kvlResult clickModeRefused;
    bool colourTemperature;
    uint32_t coefficientTag;
    bool thumbnailsFromJpeg;

    // The files, made once each.
    const Bytes &file(bool other) const {
        static std::map<std::string, Bytes> made;
        const std::string key = std::string(name) + (other ? "+" : "");
        auto at = made.find(key);
        if (at == made.end()) at = made.emplace(key, make(other)).first;
        return at->second;
    }
};

inline void PrintTo(const WbEngine &e, std::ostream *os) { *os << e.name; }

// The camera's JPEG that every file here holds (a TRW file's record 0x2007,
// a TR2 file's preview): four flat quadrants, not the scene, so that a
// picture served from it shows.
constexpr uint16_t kCameraJpegWidth = 320, kCameraJpegHeight = 240;
inline const Bytes &cameraJpeg() {
    static const Bytes jpeg =
        develop_test::encodeJpeg(develop_test::quadrants(kCameraJpegWidth, kCameraJpegHeight),
                                 kCameraJpegWidth, kCameraJpegHeight);
    return jpeg;
}

// A TR2 file of the options with the camera's JPEG as its preview.
inline Bytes tr2WithCameraJpeg(fixtures::RawFileOptions options) {
    options.preview = cameraJpeg();
    options.previewWidth = kCameraJpegWidth;
    options.previewHeight = kCameraJpegHeight;
    return fixtures::rawTr2File(options);
}

// The scene's brightness: the other file's is three quarters of it.
inline uint16_t spanOf(uint16_t span, bool other) { return other ? uint16_t(span * 3 / 4) : span; }

// The scene on the 64 x 48 sensor of the JE, JD and JF files.
inline std::vector<uint16_t> tr2Scene(uint16_t black, uint16_t span, bool other) {
    return engine_files::tr2Samples(
        engine_files::colourScene(64, 48, fixtures::kGreenFirstCell, black, spanOf(span, other)));
}

// A JB1 file of the scene whose records of the settings at capture and of
// the stored parameters (maker-note blocks 0xA0 and 0xB0 to 0xB3) have the
// lengths the library stores into; `adjust` changes the maker note further.
inline Bytes jb1SceneFile(uint32_t model, bool other,
                          const std::function<void(fixtures::Jb1MakerNoteSpec &)> &adjust = {}) {
    fixtures::Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(model);
    spec.blocks[fixtures::jb1tag::Capture].resize(14, 0);
    spec.blocks[fixtures::jb1tag::User].resize(14, 0);
    spec.blocks[fixtures::jb1tag::UserWhiteBalance].resize(28, 0);
    if (adjust) adjust(spec);
    const fixtures::Jb1SensorSize size = fixtures::jb1SensorSize(model);
    const Bytes sensor = fixtures::jb1SensorStrip(
        model, engine_files::colourScene(size.width, size.lines, fixtures::kBlueFirstCell, 600,
                                         spanOf(1800, other)));
    const Bytes thumbnail =
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); });
    return fixtures::jb1Tr2File(spec, sensor, thumbnail, cameraJpeg());
}

inline Bytes jb1StoringFile(bool other) { return jb1SceneFile(fixtures::kJb1ModelE01, other); }

// A JB1 file of the second model whose colour block gives the click mode's
// row (row 15) other colour gains than row 0, the row of WB mode 0, which
// "as shot" reaches the engine as; without the colour adjustment that would
// compute the colour gains from the white balance's gains instead.
inline Bytes jb1ColourRowsFile(bool other) {
    return jb1SceneFile(fixtures::kJb1ModelE31, other, [](fixtures::Jb1MakerNoteSpec &spec) {
        std::vector<uint16_t> &curve = spec.blocks[fixtures::jb1tag::ColourAdjustCurve];
        std::fill(curve.begin(), curve.end(), uint16_t(0)); // every x equal: no adjustment
        uint16_t *clickRow =
            &spec.blocks[fixtures::jb1tag::Colour][15 * fixtures::jb1layout::ColourRowWords];
        clickRow[12] = 720;
        clickRow[14] = 400;
    });
}

// A JE file whose camera record carries a white-balance calibration, so
// that every white-balance mode has gains of its own.
inline Bytes jeFile(uint32_t model, bool other) {
    fixtures::RawFileOptions options =
        fixtures::jeDevelopOptions(model, tr2Scene(300, 1400, other));
    options.recordBytes[67] =
        fixtures::wbCameraRecord(fixtures::linearWbCalibration(), {510, 511, 512, 513});
    return tr2WithCameraJpeg(options);
}

inline const WbEngine kEngines[] = {
    {"JE2", [](bool o) { return jeFile(fixtures::model::kJE2, o); }, 4096, true, true, kRefused,
     true, 0, false},
    {"JE1", [](bool o) { return jeFile(fixtures::model::kJE1, o); }, 4096, true, true, kRefused,
     true, 0, false},
    {"JD2",
     [](bool o) {
         return tr2WithCameraJpeg(
             fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, tr2Scene(300, 1400, o)));
     },
     4096, true, true, kRefused, true, 3, false},
    {"JD1",
     [](bool o) { return tr2WithCameraJpeg(engine_files::jd1Options(tr2Scene(300, 1400, o))); },
     4096, true, true, kRefused, true, 2, false},
    {"JF1",
     [](bool o) {
         return tr2WithCameraJpeg(
             fixtures::jf1DevelopOptions(fixtures::model::kJF1[1], tr2Scene(700, 2400, o)));
     },
     4096, true, true, kRefused, true, 4, false},
    {"JC1",
     [](bool o) {
         jc1_files::Jc1File f = jc1_files::hostSized(
             engine_files::colourScene(3080, 2056, fixtures::kRedFirstCell, 1000, spanOf(1400, o)));
         f.presets[kPreset] = {960, 832, 832, 700}; // the others are 1.0
         return jc1_files::jc1HostFile(f, cameraJpeg());
     },
     512, false, false, kRefused, false, 0, true},
    {"JC2",
     [](bool o) {
         const auto size = engine_files::jc2SensorSize();
         return engine_files::jc2File(engine_files::colourScene(size[0], size[1],
                                                                fixtures::kRedFirstCell, 1500,
                                                                spanOf(1800, o)),
                                      cameraJpeg());
     },
     4096, false, false, kRefused, true, 0, true},
    {"JA1",
     [](bool o) {
         return engine_files::ja1File(
             engine_files::colourScene(136, 104, fixtures::kGreenFirstCell, 300, spanOf(1200, o)),
             cameraJpeg());
     },
     4096, false, false, kRefused, false, 0, false},
    {"JB1", jb1StoringFile, 512, true, true, kJb1ClickWindowEmpty, true, 1, false},
};

// The click point whose 20 x 20 window lies on the grey patch, or on the
// blue one.
inline intptr_t clickPointOf(DevRawObject *raw, bool onBlue = false) {
    const fixtures::ScenePatch &patch = onBlue ? fixtures::kBluePatch : fixtures::kGreyPatch;
    const auto at = [](double from, double to, uint32_t side) {
        return uint32_t(std::max(0.0, (from + to) / 2 * side - 10));
    };
    const uint32_t x = at(patch.left, patch.right, raw->info.imageWidth());
    const uint32_t y = at(patch.top, patch.bottom, raw->info.imageHeight());
    return intptr_t(x << 16 | y);
}

// A click on the grey patch, or on the blue one.
inline void click(DevRawObject *raw, bool onBlue = false) {
    set(raw, KVDEV_WB_MODE, KVDEV_WB_CLICK);
    set(raw, KVDEV_CLICK_WB_POINT, clickPointOf(raw, onBlue));
}

// The value of KVDEV_WB_COEFS for red, green and blue coefficients: JB1's
// three big-endian 32-bit words at 0, 4 and 8, the others' four big-endian
// 16-bit words (green twice).
inline Bytes coefficientValue(const WbEngine &e, int64_t red, int64_t green, int64_t blue) {
    Bytes value(512, 0);
    if (e.coefficientTag == 1) {
        kvlPutU32BE(&value[0], uint32_t(red));
        kvlPutU32BE(&value[4], uint32_t(green));
        kvlPutU32BE(&value[8], uint32_t(blue));
    } else {
        const int64_t words[4] = {red, green, green, blue};
        for (int i = 0; i < 4; ++i) kvlPutU16BE(&value[2 * i], uint16_t(words[i]));
    }
    return value;
}

// Coefficients a host gives that differ from every white balance the
// engine computes for the scene: JB1's in its reported form, with a green
// other than the 512 the engine reports.
inline Bytes hostCoefficients(const WbEngine &e) {
    return e.coefficientTag == 1 ? coefficientValue(e, 326, 700, 886)
                                 : coefficientValue(e, 1500, 1024, 1900);
}

} // namespace white_balance_engines

#endif
