// The image-file parser as a photo application drives it: every
// information record and both property streams, from the host's stream over
// a file, over and over.
#ifndef KV_BENCH_KIT_READER_H
#define KV_BENCH_KIT_READER_H

#include "hostStream.h"
#include "tqParse.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

struct KitReader {
    explicit KitReader(const std::vector<uint8_t> &file)
        : source(file), size(static_cast<uint32_t>(file.size())) {}
    // One parse; false when the file was not read whole.
    bool parse() {
        kvlPixmapHead thumbnail;
        PixmapInfo image;
        kvlAuxImageInfo aux;
        kvlCaptureInfo capture;
        kvlExposureInfo exposure;
        const kvlResult result = KVParseThumbnailFileStreamEx2(
            source.stream(), size, &thumbnail, &image, &aux, &capture, &exposure, nullptr,
            properties2.stream(), properties3.stream(), nullptr);
        benchmark::DoNotOptimize(properties3.data().data());
        return result == 0 && !properties3.data().empty();
    }
    testing_support::HostStream source, properties2, properties3;
    uint32_t size;
};

#endif
