// One Huffman-coded stream of differences without restart points, and the
// lines of a lossless scan of predictor 1 made from it, decoded by several
// threads at once, straight from the stuffed bytes into the lines.
//
// Of all threads only the first knows where its differences start. Each
// part of the data is therefore decoded from its first bit as though the
// first component's difference started there, and taken up again one bit on
// wherever a code leads nowhere; a decode out of step soon falls into step
// with the stream. A part then goes on past its end until one of its
// difference starts is one a part after it found too: from there both
// decode alike, so that part's differences are the stream's. Joined at those
// meeting points, the parts' stretches hold every difference of the stream
// once, and where each stretch starts in the lines is then known.
//
// The stream is decoded once: each part keeps the differences it decodes,
// two bytes each, in memory of its own. Once joined, the state the stream
// has at each stretch's start (the first sample of the line above and the
// left neighbour, a component each) is summed down the stretches on one
// thread from the differences at their line starts and their ends, and each
// part then makes its stretch's values from its differences and hands them
// over final.
//
// Where the parts do not meet, a part decodes beyond a bound, or the
// stream's own differences reach a code that leads nowhere (or, for a coder
// whose data end there, the end of the data), the stream is not one this
// splits: the caller's line decoder answers for it as it always does.
#ifndef KV_IMG_ENTROPY_SCAN_PARTS_H
#define KV_IMG_ENTROPY_SCAN_PARTS_H

#include "entropy/stuffedBytes.h"
#include "graph/workerParts.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace kv::img::entropy {

// The scan a decode in parts reads.
struct ScanShape {
    uint32_t components = 1; // Nc, 1 to 4: the samples of a pixel, interleaved
    uint32_t width = 0;      // pixels a line
    uint64_t lines = 0;
    uint16_t mask = 0xFFFF; // values modulo mask + 1
    // What the first line's first samples are predicted from, a component
    // each: the scan's start value, or the first samples of the line above
    // where a decode takes up a scan at a line's start.
    uint16_t above[4] = {};
    // The bits of the data's first byte that come before the scan's first
    // difference (0 to 7: a decode taken up inside a byte).
    uint32_t firstBit = 0;
    // Every component's table decodes every bit string alike: where a
    // difference starts then tells all, whatever its component.
    bool sameCodes = false;
    // The filler's bits after the data are the stream's own (a decode may
    // read on into them); else a difference that needs them leads nowhere.
    bool fillerIsData = false;
    // The coder's stuffing and what follows the data.
    Stuffing stuffing = Stuffing::MarkerEnds;
    uint8_t filler = 0;
};

namespace scan_parts {

// The differences at the start of a part kept for the part before to meet
// (a decode falls into step within a few dozen), which are also those a
// stretch may start after.
constexpr uint64_t kMeetingStarts = 16384;
// Decodes taken up again within one part before it gives up.
constexpr uint32_t kMostRestarts = 4096;

// Where a difference starts: its bit, and the component whose table it is
// decoded with in the low two bits.
inline uint64_t startKey(uint64_t bit, uint32_t component) { return bit << 2 | component; }
inline uint64_t bitOfKey(uint64_t key) { return key >> 2; }

// One part: where it starts, what its first pass found (differences
// counted from its first, bits from its first bit), and where it met a part
// after it.
struct Part {
    uint64_t byte = 0, bit = 0;            // its first byte, and its first kept bit among all
    uint64_t keptBytes = 0;                // of its bytes
    uint64_t marker = stuffing::kNoMarker; // the first marker among its bytes
    StuffedBits reader;                    // where its decode stopped
    std::unique_ptr<uint64_t[]> starts;    // keys of differences 0 .. kMeetingStarts - 1
    std::unique_ptr<uint64_t[]> restarts;  // the differences whose start was taken up again
    std::unique_ptr<uint16_t[]> line;      // a line of the stretch's values
    // The differences decoded, in the part's count (one taken up again
    // after a code that led nowhere stands where that code's would have).
    std::unique_ptr<uint16_t, kvlBlockFree> differences;
    uint32_t restartCount = 0;
    uint64_t found = 0;      // differences decoded
    uint64_t noted = 0;      // starts kept by the first pass, which the parts before read
    uint32_t component = 0;  // the next one's
    bool ended = false;      // no further difference: a bound
    bool failed = false;     // the code at `found` led nowhere, the bits where it left them
    int32_t meets = -1;      // the part that takes over from this one
    uint64_t meetsAt = 0;    // this part's difference where it takes over
    uint64_t theirStart = 0; // the same difference in that part's count
};

// One stretch of the stream's differences: the part's differences from
// `first` on are the stream's from `at` on, `count` of them; the state the
// stream has at its start is `aboveBefore` and `leftBefore`.
template <uint32_t Nc> struct Stretch {
    int32_t part = 0;
    uint64_t first = 0, at = 0, count = 0;
    uint16_t aboveBefore[Nc] = {}, leftBefore[Nc] = {};
};

// Whether Codes::kAlwaysDecodes says that the codes decode every bit
// string.
template <class C, class = void> struct AlwaysDecodes : std::false_type {};
template <class C>
struct AlwaysDecodes<C, std::void_t<decltype(C::kAlwaysDecodes)>>
    : std::bool_constant<C::kAlwaysDecodes> {};

} // namespace scan_parts

// A scan of Nc components decoded in parts, in steps for the parts of a
// pass in steps (graph/workerParts.h): Prepare, then by every part Find,
// Place on one thread, by every part Meet, Join and Chain on one thread, by
// every part Lines. Codes is what a part decodes with: codes(bits,
// component, value) one difference from StuffedBits (filled as it needs),
// false for a code that leads nowhere; codes whose kAlwaysDecodes is true
// decode every bit string. The lines go to a sink: sink.Put(y, from, to,
// values) takes the final values of samples from .. to - 1 of line y
// (values[from ..]).
template <uint32_t Nc, class Codes> class ScanInParts {
    static_assert(Nc >= 1 && Nc <= 4, "one to four components");

public:
    ScanInParts(const uint8_t *data, uint64_t size, const ScanShape &shape, const Codes &codes)
        : data_(data), size_(size), shape_(shape), codes_(codes) {}

    // For at most `most` parts: false when the shape is not one this takes
    // or memory runs short.
    bool Prepare(int32_t most) {
        using namespace scan_parts;
        lineSamples_ = uint64_t{shape_.width} * Nc;
        differences_ = shape_.lines * lineSamples_;
        if (most < 1 || shape_.components != Nc || lineSamples_ == 0 || lineSamples_ > UINT32_MAX ||
            differences_ == 0 || differences_ / lineSamples_ != shape_.lines || shape_.firstBit > 7)
            return false;
        const auto n = size_t(most);
        parts_.reset(new (std::nothrow) Part[n]);
        stretches_.reset(new (std::nothrow) Stretch<Nc>[n]);
        if (!parts_ || !stretches_) return false;
        for (size_t k = 0; k < n; ++k) {
            Part &p = parts_[k];
            p.starts.reset(new (std::nothrow) uint64_t[kMeetingStarts]);
            p.restarts.reset(new (std::nothrow) uint64_t[kMostRestarts]);
            p.line.reset(new (std::nothrow) uint16_t[size_t(lineSamples_)]);
            if (!p.starts || !p.restarts || !p.line) return false;
        }
        return true;
    }

    // Part k of n counts the bytes its stretch of the data keeps, then
    // decodes the stream from its first bit to the end of those bytes,
    // noting where its first differences start. Where the part's bits lie
    // is counted from its own first bit until Place puts the parts side by
    // side.
    void Find(int32_t k, int32_t n) {
        scan_parts::Part &part = parts_[size_t(k)];
        // Where the part's bytes lie is counted whatever follows, so that
        // Place puts the parts after it where they are.
        part.byte = Start(k, n);
        const stuffing::Kept kept =
            stuffing::countKept(data_, size_, part.byte, Start(k + 1, n), shape_.stuffing);
        part.keptBytes = kept.bytes;
        part.marker = kept.marker;
        // Room for every difference the part may decode, touched first here
        // as it fills. A part without it decodes nothing, and Join declines
        // the parts.
        const uint64_t most = Bound(n);
        if (most * 2 > UINT32_MAX ||
            !(part.differences.reset(static_cast<uint16_t *>(kvlAllocUninit(uint32_t(most * 2)))),
              part.differences)) {
            part.ended = true;
            return;
        }
        part.reader = Reader();
        part.reader.startAt(part.byte, 0);
        if (k == 0) part.reader.remove(shape_.firstBit);
        const uint64_t until = 8 * kept.bytes;
        // The first differences one at a time, their starts noted; the bulk
        // in whole pixels; what a code that leads nowhere leaves one at a
        // time again.
        Decode<true>(part, part.reader, most, until, [](uint64_t, uint32_t c, uint64_t i) {
            return i >= scan_parts::kMeetingStarts && c == 0;
        });
        DecodePixels(part, most, until);
        Decode<true>(part, part.reader, most, until,
                     [](uint64_t, uint32_t, uint64_t) { return false; });
        part.noted = std::min(part.found, scan_parts::kMeetingStarts);
    }

    // Once every part has found its own, on one thread: where each part's
    // kept bits start among all, and the parts the data reach (those up to
    // the first marker's; the bits of a part beyond it are no data).
    void Place(int32_t n) {
        uint64_t kept = 0;
        reached_ = n;
        for (int32_t k = 0; k < n; ++k) {
            scan_parts::Part &p = parts_[size_t(k)];
            p.bit = 8 * kept;
            kept += p.keptBytes;
            if (p.marker != stuffing::kNoMarker) {
                reached_ = k + 1;
                break;
            }
        }
    }

    // Once placed, part k (of those the data reach, the last but one at
    // most) reads on until it falls into step with a part after it.
    void Meet(int32_t k, int32_t n) {
        using namespace scan_parts;
        if (k + 1 >= reached_) return;
        Part &mine = parts_[size_t(k)];
        if (mine.ended) return;
        // The starts the parts after this one noted rise bit by bit, part
        // after part: they are walked once, beside this part's, all counted
        // from this part's first bit.
        int32_t m = k + 1;
        uint64_t j = 0;
        const auto theirBit = [&](int32_t part, uint64_t index) {
            return parts_[size_t(part)].bit - mine.bit +
                   bitOfKey(parts_[size_t(part)].starts[index]);
        };
        const auto meet = [&](uint64_t bit, uint32_t component, uint64_t i) {
            for (;;) {
                const uint64_t noted = parts_[size_t(m)].noted;
                while (j < noted && theirBit(m, j) < bit) ++j;
                if (j < noted) break;
                if (m + 1 == reached_) return false;
                ++m;
                j = 0;
            }
            if (theirBit(m, j) != bit) return false;
            const auto theirComponent = uint32_t(parts_[size_t(m)].starts[j] & 3);
            if (!shape_.sameCodes && theirComponent != component) return false;
            mine.meets = m;
            mine.meetsAt = i;
            mine.theirStart = j;
            return true;
        };
        uint64_t until = 0;
        for (int32_t p = k + 1; p < reached_; ++p)
            if (parts_[size_t(p)].noted != 0) until = theirBit(p, parts_[size_t(p)].noted - 1) + 1;
        // Its own starts are no longer noted: the parts before read them.
        Decode<false>(mine, mine.reader, Bound(n), until, meet);
    }

    // Once every part has met, on one thread: the stretches of the stream's
    // differences through the parts; false when they do not hold every
    // difference of the stream.
    bool Join(int32_t n) {
        using namespace scan_parts;
        stretchCount_ = 0;
        // A part the data reach that had no room decoded none of its
        // differences: the stream is not held whole.
        for (int32_t k = 0; k < reached_; ++k)
            if (!parts_[size_t(k)].differences) return false;
        uint64_t at = 0, from = 0;
        for (int32_t k = 0; k < reached_;) {
            Part &p = parts_[size_t(k)];
            const bool meets = p.meets > k;
            if (k + 1 == reached_ && shape_.fillerIsData && !p.ended && p.found >= from &&
                p.found - from < differences_ - at) {
                // The data end before the stream's last difference: the last
                // part reads on into the filler for the differences it lacks.
                const uint64_t wanted = from + (differences_ - at);
                Decode<false>(p, p.reader, Bound(n), ~uint64_t{0},
                              [&](uint64_t, uint32_t, uint64_t i) { return i >= wanted; });
            }
            const uint64_t to = meets ? p.meetsAt : p.found;
            if (to < from) return false;
            const uint64_t end = std::min(to - from, differences_ - at) + from;
            // Differences from .. end - 1 are the stream's, and where the next
            // part takes over the start of `end` too; the stream's first
            // starts at the first part's first bit.
            if (!CleanBetween(p, from, end == to && meets ? end : end - 1) ||
                (k == 0 && p.restartCount != 0 && p.restarts[0] == 0))
                return false;
            Stretch<Nc> &s = stretches_[size_t(stretchCount_++)];
            s.part = k;
            s.first = from;
            s.at = at;
            s.count = end - from;
            at += end - from;
            if (at == differences_) return true;
            if (!meets) return false;
            from = p.theirStart;
            k = p.meets;
        }
        return false;
    }

    // Once joined, on one thread: the state the stream has at the start of
    // each stretch, from the scan's first value on. A stretch moves it by
    // its differences alone: the first sample of the line above by those at
    // its line starts, the left neighbour from its last line start on (or
    // by all its differences of the component, where it holds none).
    void Chain() {
        const uint16_t mask = shape_.mask;
        uint16_t above[Nc], left[Nc];
        for (uint32_t c = 0; c < Nc; ++c) above[c] = left[c] = shape_.above[c];
        for (int32_t k = 0; k < stretchCount_; ++k) {
            scan_parts::Stretch<Nc> &s = stretches_[size_t(k)];
            std::copy(above, above + Nc, s.aboveBefore);
            std::copy(left, left + Nc, s.leftBefore);
            const uint16_t *d = parts_[size_t(s.part)].differences.get() + s.first;
            const uint64_t end = s.at + s.count;
            for (uint32_t c = 0; c < Nc; ++c) {
                // The component's first line start in the stretch.
                uint64_t start = s.at - s.at % lineSamples_ + c;
                if (start < s.at) start += lineSamples_;
                // Its first place whose value follows from the left
                // neighbour the stream has before the stretch, or from the
                // stretch's last line start.
                uint64_t from = s.at + (c + Nc - s.at % Nc) % Nc;
                if (start < end) {
                    uint16_t sum = above[c];
                    uint64_t last = start;
                    for (uint64_t p = start; p < end; p += lineSamples_) {
                        sum = uint16_t(sum + d[p - s.at]);
                        last = p;
                    }
                    left[c] = above[c] = uint16_t(sum & mask);
                    from = last + Nc;
                }
                uint16_t sum = left[c];
                for (uint64_t p = from; p < end; p += Nc) sum = uint16_t(sum + d[p - s.at]);
                left[c] = uint16_t(sum & mask);
            }
        }
    }

    // Once chained, part k makes the k-th stretch's values from its
    // differences and the stream's state at its start, and hands them over
    // final (sink.Put), on this part's thread.
    template <class Sink> void Lines(int32_t k, const Sink &sink) const {
        if (k >= stretchCount_) return;
        const scan_parts::Stretch<Nc> &s = stretches_[size_t(k)];
        const Part &part = parts_[size_t(s.part)];
        const uint16_t *d = part.differences.get() + s.first;
        uint16_t above[Nc], left[Nc];
        std::copy(s.aboveBefore, s.aboveBefore + Nc, above);
        std::copy(s.leftBefore, s.leftBefore + Nc, left);
        const uint16_t mask = shape_.mask;
        uint16_t *out = part.line.get();
        uint64_t index = s.at;
        for (uint64_t remaining = s.count; remaining != 0;) {
            const uint64_t y = index / lineSamples_;
            const auto from = uint32_t(index % lineSamples_);
            const auto to = uint32_t(std::min<uint64_t>(lineSamples_, from + remaining));
            uint32_t j = from;
            // The line's first pixel: its samples follow from the line
            // above; the rest from the left neighbour.
            for (; j < to && j < Nc; ++j)
                out[j] = left[j] = above[j] = uint16_t((above[j] + *d++) & mask);
            for (; j < to && j % Nc != 0; ++j)
                out[j] = left[j % Nc] = uint16_t((left[j % Nc] + *d++) & mask);
            for (; j + Nc <= to; j += Nc)
                for (uint32_t c = 0; c < Nc; ++c)
                    out[j + c] = left[c] = uint16_t((left[c] + *d++) & mask);
            for (; j < to; ++j) out[j] = left[j % Nc] = uint16_t((left[j % Nc] + *d++) & mask);
            sink.Put(y, from, to, out);
            index += to - from;
            remaining -= to - from;
        }
    }

private:
    using Part = scan_parts::Part;
    // Codes that decode every bit string: no decode is taken up again.
    static constexpr bool kAlwaysDecodes = scan_parts::AlwaysDecodes<Codes>::value;

    uint64_t Start(int32_t k, int32_t n) const { return size_ * uint64_t(k) / uint64_t(n); }
    StuffedBits Reader() const { return StuffedBits(data_, size_, shape_.stuffing, shape_.filler); }
    // A part decodes at most three times its share of the differences, and
    // a few beyond: a stream whose differences crowd into fewer parts is
    // left to the line decoder, so that the work damaged data can make stays
    // bounded.
    uint64_t Bound(int32_t n) const {
        const uint64_t share = (differences_ + uint64_t(n) - 1) / uint64_t(n);
        return std::min(differences_, 3 * share) + 2 * scan_parts::kMeetingStarts;
    }

    // One difference of the part into its place, or false for a code that
    // leads nowhere (for a coder whose data end there, one that reads past
    // them too).
    KV_ENTROPY_INLINE bool Take(const Codes &codes, StuffedBits &in, uint32_t component,
                                uint16_t &d) const {
        if constexpr (kAlwaysDecodes) {
            (void)codes(in, component, d);
            return true;
        } else {
            return codes(in, component, d) && (shape_.fillerIsData || !in.overrun());
        }
    }

    // The bulk of a part's first pass: whole pixels from a first component
    // on, until a pixel starts at or beyond `until`, `most` would be passed,
    // or a code leads nowhere (the part then stands at that difference, its
    // bits where the code left them, to be taken up again by Decode).
    void DecodePixels(Part &part, uint64_t most, uint64_t until) {
        if (part.component != 0 || part.found > most || part.failed) return;
        StuffedBits in = part.reader;
        const Codes codes = codes_;
        uint16_t *const kept = part.differences.get();
        uint64_t i = part.found;
        uint32_t c = 0;
        bool failed = false;
        while (in.bit() < until && most - i >= Nc) {
            if (!Take(codes, in, 0, kept[i])) {
                failed = true;
                break;
            }
            if constexpr (Nc > 1)
                if (c = 1; !Take(codes, in, 1, kept[i + 1])) {
                    failed = true;
                    break;
                }
            if constexpr (Nc > 2)
                if (c = 2; !Take(codes, in, 2, kept[i + 2])) {
                    failed = true;
                    break;
                }
            if constexpr (Nc > 3)
                if (c = 3; !Take(codes, in, 3, kept[i + 3])) {
                    failed = true;
                    break;
                }
            c = 0;
            i += Nc;
        }
        part.reader = in;
        part.found = i + c;
        part.component = c;
        part.failed = failed;
    }

    // Decodes differences of the part from where `reader` stands until one
    // starts at or beyond `until`, or the part has decoded `most`;
    // stop(bit, component, index) is asked before each and ends the decode
    // on a true answer. With `Note`, the starts of the part's first
    // differences are noted; the restarts are noted in every pass of a part
    // that keeps them, so that a join sees those of its meeting too.
    template <bool Note, class Stop>
    void Decode(Part &part, StuffedBits &reader, uint64_t most, uint64_t until, const Stop &stop) {
        using namespace scan_parts;
        // Copies the loop keeps to itself.
        StuffedBits in = reader;
        const Codes codes = codes_;
        uint16_t *const kept = part.differences.get();
        uint32_t c = part.component;
        uint64_t i = part.found;
        bool failed = part.failed;
        part.failed = false;
        for (;;) {
            if (!failed) {
                const uint64_t bit = in.bit();
                if (Note && i < kMeetingStarts) part.starts[i] = startKey(bit, c);
                if (stop(bit, c, i) || bit >= until) break;
                if (i >= most) {
                    part.ended = true;
                    break;
                }
                if (Take(codes, in, c, kept[i])) {
                    ++i;
                    c = c + 1 == Nc ? 0 : c + 1;
                    continue;
                }
            }
            // Out of step or damaged: taken up again one bit beyond where
            // the code left the bits (any rule the decode keeps every time
            // will do: a stretch holds no difference taken up again).
            failed = false;
            if (part.restartCount >= kMostRestarts || in.bit() + 1 >= in.end()) {
                part.ended = true;
                break;
            }
            if (part.restarts) part.restarts[part.restartCount] = i;
            ++part.restartCount;
            in.fill();
            in.remove(1);
            c = 0;
        }
        reader = in;
        part.found = i;
        part.component = c;
    }

    // The part's differences after `first` up to `last` start where the one
    // before ended (none was taken up again after a code that led nowhere).
    static bool CleanBetween(const Part &part, uint64_t first, uint64_t last) {
        for (uint32_t r = 0; r < part.restartCount; ++r)
            if (part.restarts[r] > first && part.restarts[r] <= last) return false;
        return true;
    }

    const uint8_t *data_;
    uint64_t size_;
    const ScanShape &shape_;
    const Codes &codes_;
    uint64_t lineSamples_ = 0, differences_ = 0;
    int32_t reached_ = 0; // the parts the data reach
    std::unique_ptr<Part[]> parts_;
    std::unique_ptr<scan_parts::Stretch<Nc>[]> stretches_;
    int32_t stretchCount_ = 0;
};

// A whole scan decoded in parts on up to `threads` threads, started once,
// from its size coded bytes at data: each line's final values handed to the
// sink (see ScanInParts) on the threads of its stretches. True when every
// line was; false when the stream is not one this splits or memory runs
// short (no line handed over).
template <uint32_t Nc, class Codes, class Sink>
bool decodeScanInParts(const uint8_t *data, uint64_t size, const ScanShape &shape,
                       const Codes &codes, int32_t threads, const Sink &sink) {
    ScanInParts<Nc, Codes> scan(data, size, shape, codes);
    if (!scan.Prepare(threads)) return false;
    bool going = true;
    graph::runPartsInSteps(threads, [&](int32_t k, int32_t n, graph::PartSteps &steps) {
        scan.Find(k, n);
        steps.Together([&] { scan.Place(n); });
        scan.Meet(k, n);
        steps.Together([&] {
            going = scan.Join(n);
            if (going) scan.Chain();
        });
        if (going) scan.Lines(k, sink);
    });
    return going;
}

} // namespace kv::img::entropy

#endif
