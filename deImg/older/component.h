// The component graph the older engines develop through. Every stage is a
// CComponent with up to eight output planes; each plane is a ring of 32-bit
// sample lines (CComponentLines) holding exactly the lines its consumers
// need around the current line. The last stage is asked for one line after
// the other; each component first pulls its inputs on by one line, then
// computes its newest line.
//
// Line numbers are absolute sensor lines of the plane and may lie above or
// below the image near its edges; only the source reader maps them into the
// image. A Bayer site's colour follows the parity of the absolute line.
//
// These rings are not the engine core's node rings (kv::img::core): the two
// families live side by side and are kept apart by their namespaces.
#ifndef KV_IMG_OLDER_COMPONENT_H
#define KV_IMG_OLDER_COMPONENT_H

#include "older/olderStatus.h"

namespace kv::img::older {

namespace status {
constexpr int32_t StageSetting = 1;  // a stage's tap count or table that has no meaning
constexpr int32_t InputsFull = 7;    // all ten input slots are used
constexpr int32_t NotStarted = 8;    // a line was requested before Start
constexpr int32_t MissingInput = 98; // a required input, ring or line is not there
} // namespace status

// The stage types; consumers find their inputs by them.
enum StageKind : int32_t {
    kKindInterpCircuit = 2,
    kKindHorLpf = 3,
    kKindVHDiff = 4,
    kKindMedianBase = 5,
    kKindSourceReader = 6,
    kKindChromaSuppress = 13,
    kKindMatrix4x3 = 14,
    kKindColourSystem = 15,
    kKindMedian = 16,
    kKindHApc = 19,
    kKindRApc = 20,
    kKindVApc = 23,
    kKindAApc = 24,
    kKindRgbOutput = 28,
    kKindYMain = 29,
    kKindWhiteBalance = 30,
    kKindVerLpf = 31,
    kKindAFilterInterpLpf = 32,
    kKindAFilterBody = 33,
    kKindYMix = 34,
    kKindVHInterp = 36,
};

constexpr int32_t kMaxPlanes = 8;
constexpr int32_t kMaxInputs = 10;
constexpr int32_t kNameLength = 256;

// One output plane: a ring of n = 2h + 1 lines of 32-bit samples; line
// offsets -h..+h live in slot (centre + offset) wrapped into 0..n-1.
class CComponentLines {
public:
    CComponentLines(const char *name, int32_t width, int32_t sampleSize);
    ~CComponentLines();
    CComponentLines(const CComponentLines &) = delete;
    CComponentLines &operator=(const CComponentLines &) = delete;

    // 0 when allocated already; BadArgument for n <= 0 or a width that is
    // not positive; NoMemory when the lines cannot be had. Zero-filled.
    [[nodiscard]] int32_t Allocate(int32_t n);
    // The line at an offset; null when unallocated or outside -h..+h.
    int32_t *LinePointer(int32_t offset) const;
    // Moves the ring on by one line: the oldest line (offset -h) becomes the
    // newest (offset +h), still holding its old samples. Null when
    // unallocated.
    int32_t *Advance();
    void Reset() { centre_ = lineCount_ / 2; }

    const char *name() const { return name_; }
    int32_t width() const { return width_; }
    int32_t lineCount() const { return lineCount_; }
    int32_t sampleSize() const { return sampleSize_; }

private:
    int32_t sampleSize_;
    char name_[kNameLength] = {};
    int32_t width_;
    int32_t centre_ = 0;
    int32_t *data_ = nullptr;
    int32_t lineCount_ = 0;
};

// The base of every stage.
class CComponent {
public:
    CComponent(const char *name, int32_t kernelLines, int32_t width, int32_t height,
               int32_t sampleSize, int32_t planeCount);
    virtual ~CComponent();
    CComponent(const CComponent &) = delete;
    CComponent &operator=(const CComponent &) = delete;

    // Computes the output lines at offsets first..last from the current line.
    [[nodiscard]] virtual int32_t Process(int32_t first, int32_t last) = 0;
    // Moves this component, and the graph above it, on by one line.
    [[nodiscard]] virtual int32_t RequestLine(int32_t line);
    // Allocates the output rings (R + 1 lines each).
    [[nodiscard]] virtual int32_t Prepare();
    // The line of a plane at an offset; null for a plane without a ring or
    // an offset outside the ring.
    virtual int32_t *LinePointer(int32_t offset, int32_t plane);
    // Rotates every output ring by one line; MissingInput when one is not
    // allocated.
    [[nodiscard]] virtual int32_t Advance();

    // Connects a producer; InputsFull when all ten slots are used.
    [[nodiscard]] int32_t AddInput(CComponent *input);
    // Makes sure this component keeps n extra lines around its current
    // line, and its inputs what that needs of them.
    void PropagateContext(int32_t n);
    // The first fill of the graph above this component at a line.
    [[nodiscard]] int32_t Start(int32_t line);
    // Copies the lines first..last of one ring into another.
    [[nodiscard]] int32_t CopyLines(const CComponentLines *source, CComponentLines *target,
                                    int32_t first, int32_t last) const;

    int32_t kind() const { return kind_; }
    const char *name() const { return name_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t sampleSize() const { return sampleSize_; }
    int32_t kernelLines() const { return kernelLines_; }
    int32_t currentLine() const { return currentLine_; }
    int32_t requiredContext() const { return requiredContext_; }
    int32_t lowOffset() const { return lowOffset_; }
    int32_t highOffset() const { return highOffset_; }
    CComponent *input(int32_t slot) const {
        return slot >= 0 && slot < kMaxInputs ? inputs_[slot] : nullptr;
    }
    CComponentLines *output(int32_t plane) const {
        return plane >= 0 && plane < kMaxPlanes ? outputs_[plane] : nullptr;
    }
    // The first input of a kind, or null.
    CComponent *inputOfKind(int32_t kind) const;

protected:
    int32_t kind_ = 0;
    int32_t planeCount_;
    int32_t sampleSize_;
    CComponentLines *outputs_[kMaxPlanes] = {};
    char name_[kNameLength] = {};
    CComponent *inputs_[kMaxInputs] = {};
    int32_t lowOffset_ = 0;
    int32_t highOffset_ = 0;
    bool prepared_ = false;
    bool contextPropagated_ = false;
    int32_t kernelLines_;
    int32_t height_;
    int32_t width_;
    int32_t currentLine_ = -1;
    int32_t ownContext_;
    int32_t requiredContext_ = 0;
};

// Whether an absolute line number is odd (negative odd numbers count as
// odd).
inline bool oddLine(int32_t line) { return (line & 1) != 0; }

} // namespace kv::img::older

#endif
