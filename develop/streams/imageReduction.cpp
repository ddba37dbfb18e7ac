// The reduction: the source's rows are read one at a time and written into
// a chain of filters that ends at the output:
//   halving chain (by m) -> area resampler -> BMP writer -> open guard -> output
// each filter present only when the sizes need it.
#include "streams/imageReduction.h"

#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "streams/halveChain.h"
#include "streams/scratchBuffer.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

constexpr uint32_t kProgressStep = 7;

// The filters of one reduction, disposed of when it ends.
struct Chain {
    kvlStream *reader = nullptr;
    kvlStream *writer = nullptr;
    kvlStream *resampler = nullptr;
    kvlStream *halving = nullptr;

    ~Chain() {
        if (reader != nullptr) (void)disposeBmpReaderStream(reader);
        if (writer != nullptr) (void)disposeBmpWriterStream(writer);
        if (resampler != nullptr) (void)disposeAreaResampleStream(resampler);
        if (halving != nullptr) (void)disposeHalveChain(halving);
    }
};

// The end of the chain: passes every call on to the output, and closes it
// only when its Open succeeded, so the chain can be closed whatever its
// Open left behind.
class OpenGuard {
public:
    explicit OpenGuard(kvlStream *output) {
        context_.output = output;
        stream_.context = &context_;
        stream_.version = 2;
        stream_.progressMode = output->progressMode;
        filter::Callbacks callbacks = Forward::all();
        callbacks.open = open;
        callbacks.close = close;
        filter::setCallbacks(stream_, callbacks);
    }
    OpenGuard(const OpenGuard &) = delete;
    OpenGuard &operator=(const OpenGuard &) = delete;
    kvlStream *stream() { return &stream_; }

private:
    struct Context {
        kvlStream *output;
        bool opened;
    };
    using Forward = filter::Forward<Context, &Context::output>;

    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
        auto *c = static_cast<Context *>(context);
        kvlStreamOpen(c->output, mode, err);
        c->opened = *err == 0;
    }
    static void KVL_STDCALL close(void *context, int32_t *err) {
        auto *c = static_cast<Context *>(context);
        *err = 0;
        if (!c->opened) return;
        c->opened = false;
        kvlStreamClose(c->output, err);
    }

    Context context_{};
    kvlStream stream_{};
};

PixmapInfo withHead(const kvlPixmapHead &head) {
    PixmapInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, &head, sizeof head);
    return info;
}

// The largest power of two not above ratio (at least 1).
uint32_t halvingFactor(uint32_t ratio) {
    uint32_t m = 1;
    while (m <= ratio / 2) m *= 2;
    return m;
}

// Every source row into the head of the chain, with progress; input and
// head are open.
Status copyRows(kvlStream *input, kvlStream *head, uint8_t *row, uint32_t width, uint32_t height,
                bool reports) {
    const uint32_t rowBytes = width * 3;
    const uint16_t mode = head->progressMode;
    int32_t err = 0;
    uint32_t last = 0;
    for (uint32_t y = 0; y < height; ++y) {
        kvlStreamReadAll(input, row, rowBytes, 0, &err);
        if (err != 0) return Status::fromEngine(err);
        // One Write a row: the halving stages take whole rows only.
        kvlStreamWriteAll(head, row, rowBytes, 0, &err);
        if (err != 0) return Status::fromEngine(err);
        const uint32_t p = y * 100 / height;
        if (reports && mode == KVL_PROGRESS_STEPS && p >= last + kProgressStep) {
            // The next multiple of 7 above p; never beyond the scale.
            last = std::min<uint32_t>((p / kProgressStep + 1) * kProgressStep, 100);
            kvlStreamProgress(head, static_cast<uint16_t>(last), &err);
            if (err != 0) return Status::fromEngine(err);
        }
    }
    if (reports && (mode == KVL_PROGRESS_STEPS || mode == KVL_PROGRESS_END)) {
        kvlStreamProgress(head, 100, &err);
        if (err != 0) return Status::fromEngine(err);
    }
    return {};
}

} // namespace

Status reduceImage(kvlStream *source, const kvlPixmapHead &sourceHead, kvlStream *output,
                   const kvlPixmapHead &outputHead) {
    if (source == nullptr || output == nullptr) return Error::InvalidPointer;
    Chain chain;
    Status status;
    PixmapInfo in = withHead(sourceHead);
    kvlStream *input = source;
    switch (in.fileType) {
    case pixmapKind::RgbRows: break;
    case pixmapKind::BmpBottomUp:
    case pixmapKind::BmpTopDown:
        if ((chain.reader = createBmpReaderStream(source, &in, &status)) == nullptr) return status;
        input = chain.reader;
        break;
    default: return Error::NotSupported;
    }
    const uint32_t sw = in.width, sh = in.height;
    PixmapInfo out = withHead(outputHead);
    const uint32_t ow = out.width, oh = out.height;
    if (ow == 0 || oh == 0 || ow > sw || oh > sh) return Error::InvalidParameter;
    const uint32_t m = halvingFactor(std::min(sw / ow, sh / oh));

    OpenGuard guard(output);
    kvlStream *head = guard.stream();
    switch (out.fileType) {
    case pixmapKind::RgbRows: break;
    case pixmapKind::BmpBottomUp:
    case pixmapKind::BmpTopDown:
        out.bitsPerSample = 8;
        out.bitsPerPixel = 24;
        out.colour = 1;
        chain.writer =
            createBmpWriterStream(head, &out, out.fileType == pixmapKind::BmpTopDown, &status);
        if (chain.writer == nullptr) return status;
        head = chain.writer;
        break;
    default: return Error::NotSupported;
    }
    if (ow < sw / m || oh < sh / m) {
        chain.resampler = createAreaResampleStream(head, sw / m, sh / m, ow, oh);
        if (chain.resampler == nullptr) return Error::NoMemory;
        head = chain.resampler;
    }
    if (m > 1) {
        chain.halving = createHalveChain(head, sw, sh, static_cast<int32_t>(m));
        if (chain.halving == nullptr) return Error::Internal;
        head = chain.halving;
    }
    ScratchBuffer row;
    if (!row.allocate(uint64_t{sw} * 3, false)) return Error::NoMemory;

    int32_t err = 0;
    kvlStreamOpen(input, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    kvlStreamOpen(head, KVL_OPEN_CREATE, &err);
    status = Status::fromEngine(err);
    // A host output without Progress hears nothing (a resampler in the chain
    // would refuse to pass the reports on).
    if (status.ok()) status = copyRows(input, head, row.get(), sw, sh, output->Progress != nullptr);
    // Also after a failed Open: a filter may have opened the streams behind
    // it before it failed. The guard closes the output only if it opened.
    kvlStreamClose(head, &err);
    if (status.ok() && err != 0) status = Status::fromEngine(err);
    kvlStreamClose(input, &err);
    if (status.ok() && err != 0) status = Status::fromEngine(err);
    return status;
}

} // namespace kv::develop
