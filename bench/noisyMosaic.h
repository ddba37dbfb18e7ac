// The mosaics of the develop benchmarks. Beside the smooth synthetic planes
// each bench has long used (slow gradients with a little noise, which code
// with short Huffman codes and so flatter a decoder), a camera-like mosaic:
// a synthetic scene (a sky with clouds, facades with windows, discs of
// saturated colour, a textured ground, a patch of fine rings and a few
// clipped highlights) under a vignetted light, sampled through a colour
// filter array at a sensor's bit depth with a black level, with every
// photosite's shot noise (its variance growing with the signal) and read
// noise drawn from a fixed-seed generator. The same sensor size and bit
// depth always give the same samples.
#ifndef KV_BENCH_NOISY_MOSAIC_H
#define KV_BENCH_NOISY_MOSAIC_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace noisy_mosaic {

// The mosaic a bench's file is made from.
enum class Mosaic { Smooth, Noisy };
constexpr Mosaic kMosaics[] = {Mosaic::Smooth, Mosaic::Noisy};
inline const char *mosaicName(Mosaic mosaic) {
    return mosaic == Mosaic::Smooth ? "smooth" : "noisy";
}

// One value of each mosaic (a file, a plane), made on its first use and
// kept for the rest of the program.
template <class T> class PerMosaic {
public:
    explicit PerMosaic(std::function<T(Mosaic)> make) : make_(std::move(make)) {}
    const T &operator()(Mosaic mosaic) {
        std::optional<T> &value = values_[size_t(mosaic)];
        if (!value) value = make_(mosaic);
        return *value;
    }

private:
    std::function<T(Mosaic)> make_;
    std::optional<T> values_[std::size(kMosaics)];
};

// The colour of each site of the filter array's 2 x 2 tile, indexed
// (y & 1) * 2 + (x & 1): 0 red, 1 green, 2 blue.
using Cfa = std::array<uint8_t, 4>;
constexpr Cfa kRggb = {0, 1, 1, 2};

struct Sensor {
    uint32_t width = 0, height = 0; // photosites
    uint8_t bits = 14;              // white level 2^bits - 1
    Cfa cfa = kRggb;
};

// The noise of a camera at a middling ISO speed, given for 14 bits and
// scaled with the bit depth (a 12-bit sensor has a quarter of each): the
// black level, the gain (levels an electron, so that the shot noise's
// variance is the gain times the signal above black) and the read noise's
// standard deviation in levels.
constexpr double kBlack14 = 512, kGain14 = 2.0, kReadNoise14 = 6.0;

namespace detail {

inline uint64_t splitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A value in [0, 1) fixed by two lattice coordinates and a salt.
inline double lattice(int64_t i, int64_t j, uint64_t salt) {
    const uint64_t h = splitMix64(uint64_t(i) * 0x1F1F1F1Full ^ uint64_t(j) << 32 ^ salt);
    return double(h >> 11) * 0x1.0p-53;
}

// Smooth value noise in [0, 1): lattice values every `cell` photosites,
// interpolated with a smoothstep.
inline double valueNoise(double x, double y, double cell, uint64_t salt) {
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const auto i = int64_t(ix), j = int64_t(iy);
    const double top = lattice(i, j, salt) * (1 - tx) + lattice(i + 1, j, salt) * tx;
    const double bottom = lattice(i, j + 1, salt) * (1 - tx) + lattice(i + 1, j + 1, salt) * tx;
    return top * (1 - ty) + bottom * ty;
}

struct Rgb {
    double r, g, b;
};

inline Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The scene's reflected light at a photosite (x, y) of a w x h sensor,
// relative to the level that just reaches white (above 1 clips).
inline Rgb scene(double x, double y, double w, double h) {
    const double u = x / w, v = y / h;
    Rgb c;
    if (v < 0.35) {
        // Sky, lighter towards the horizon, with soft clouds.
        c = mix({0.18, 0.32, 0.62}, {0.40, 0.55, 0.75}, v / 0.35);
        const double cloud =
            0.65 * valueNoise(x, y, w / 12, 1) + 0.35 * valueNoise(x, y, w / 60, 2);
        if (cloud > 0.55) c = mix(c, {0.85, 0.88, 0.92}, std::min(1.0, (cloud - 0.55) * 4));
    } else if (v < 0.72) {
        // Nine facades of their own colours with rows of windows: hard
        // edges at every window, some windows lit beyond white.
        const auto facade = int64_t(u * 9);
        c = {0.15 + 0.45 * lattice(facade, 0, 3), 0.15 + 0.40 * lattice(facade, 1, 3),
             0.12 + 0.35 * lattice(facade, 2, 3)};
        const double cellW = w / 90, cellH = h / 40;
        const double wx = std::fmod(x, cellW) / cellW, wy = std::fmod(y - 0.35 * h, cellH) / cellH;
        if (wx > 0.25 && wx < 0.75 && wy > 0.2 && wy < 0.8) {
            const double lit = lattice(int64_t(x / cellW), int64_t(y / cellH), 4);
            c = lit > 0.93 ? Rgb{1.6, 1.3, 0.8} : Rgb{0.05 + 0.1 * lit, 0.06 + 0.1 * lit, 0.09};
        }
        // Brick-like texture on the facades.
        const double grain = 0.85 + 0.3 * valueNoise(x, y, 5, 5);
        c = {c.r * grain, c.g * grain, c.b * grain};
    } else {
        // Ground: grass-like texture at a few photosites and at a dozen.
        const double fine = valueNoise(x, y, 2.5, 6), coarse = valueNoise(x, y, 14, 7);
        const double t = 0.55 * fine + 0.45 * coarse;
        c = mix({0.06, 0.12, 0.04}, {0.30, 0.48, 0.16}, t);
    }
    // Three discs of saturated colour with hard edges.
    const struct {
        double cx, cy, radius;
        Rgb colour;
    } discs[] = {{0.22, 0.80, 0.07, {0.75, 0.08, 0.06}},
                 {0.50, 0.86, 0.05, {0.85, 0.70, 0.05}},
                 {0.70, 0.20, 0.04, {1.40, 1.35, 1.20}}};
    for (const auto &d : discs) {
        const double dx = (u - d.cx) * w / h, dy = v - d.cy;
        if (dx * dx + dy * dy < d.radius * d.radius) c = d.colour;
    }
    // A patch of rings growing finer outwards, half a cycle a photosite at
    // the patch's edges.
    const double px = x - 0.85 * w, py = y - 0.85 * h, patch = 0.12 * h;
    if (std::abs(px) < patch && std::abs(py) < patch) {
        const double phase = 3.14159265358979 * (px * px + py * py) / (2 * patch);
        const double ring = 0.5 + 0.45 * std::cos(phase);
        c = {0.6 * ring, 0.6 * ring, 0.6 * ring};
    }
    // The light falls off towards the corners.
    const double r2 = (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5);
    const double light = 1 - 0.9 * r2;
    return {c.r * light, c.g * light, c.b * light};
}

} // namespace detail

// The mosaic of a sensor, row by row: the scene through the filter array
// (a daylight camera's responses, green the strongest), black level, shot
// and read noise added and the sum rounded and held within 0 and white.
inline std::vector<uint16_t> noisyMosaic(const Sensor &sensor) {
    const double scale = std::ldexp(1.0, int(sensor.bits) - 14);
    const double black = kBlack14 * scale, gain = kGain14 * scale;
    const double read2 = kReadNoise14 * scale * kReadNoise14 * scale;
    const double white = std::ldexp(1.0, sensor.bits) - 1;
    const double range = white - black;
    constexpr double kResponse[3] = {0.55, 1.0, 0.70};
    std::vector<uint16_t> out(size_t{sensor.width} * sensor.height);
    // One normal deviate a photosite, by Box-Muller in pairs, from a
    // fixed-seed splitmix64 sequence.
    uint64_t state = 0x6E6F697379ull;
    double spare = 0;
    bool haveSpare = false;
    const auto normal = [&] {
        if (haveSpare) {
            haveSpare = false;
            return spare;
        }
        const double u1 = (double((state = detail::splitMix64(state)) >> 11) + 1) * 0x1.0p-53;
        const double u2 = double((state = detail::splitMix64(state)) >> 11) * 0x1.0p-53;
        const double radius = std::sqrt(-2 * std::log(u1)), angle = 6.283185307179586 * u2;
        spare = radius * std::sin(angle);
        haveSpare = true;
        return radius * std::cos(angle);
    };
    const double w = sensor.width, h = sensor.height;
    for (uint32_t y = 0; y < sensor.height; ++y)
        for (uint32_t x = 0; x < sensor.width; ++x) {
            const detail::Rgb light = detail::scene(x, y, w, h);
            const uint8_t colour = sensor.cfa[(y & 1) * 2 + (x & 1)];
            const double seen = colour == 0 ? light.r : colour == 1 ? light.g : light.b;
            // The signal in levels above black; shot and read noise are
            // independent normal terms, drawn as one of their summed variance.
            const double signal = std::max(0.0, seen * kResponse[colour] * range);
            const double level = black + signal + std::sqrt(gain * signal + read2) * normal();
            out[size_t{y} * sensor.width + x] =
                uint16_t(std::clamp(std::floor(level + 0.5), 0.0, white));
        }
    return out;
}

} // namespace noisy_mosaic

#endif
