// What the older engines' whole-file targets share: an engine object made
// over any bytes as a TRW file, then the develops a damaged file reaches —
// the white balance alone without an output stream, the 160 x 120 thumbnail
// (decoding, reduction to an eighth, the develop and the letterbox) and a
// scaled develop off the levels (the planes kept in the object, the
// resampling) — and whatever the engine adds. Every stream is left closed, a
// thumbnail that succeeds is 120 rows of 480 bytes, and the object unfocuses
// and disposes of itself.
#ifndef KV_FUZZ_OLDER_DEVELOP_H
#define KV_FUZZ_OLDER_DEVELOP_H

#include "deImg.h"
#include "fuzzHostStream.h"

namespace fuzzing {

// The entry points of one older engine, its develop over its own record.
template <class Params> struct OlderEngine {
    DEImgCreateRawObjectFn create;
    int32_t(KVL_STDCALL *develop)(DEIMG_OLDER_DEVELOP_ARGUMENTS(Params));
    DEImgUnFocusRawObjectFn unFocus;
    DEImgDisposeRawObjectFn dispose;
};

// Runs the develops above with `params` (the record's own "-10" values
// resolved by the engine), then more(object, params) before the
// object is let go.
template <class Params, class More>
void developOlderFile(const uint8_t *data, size_t size, const OlderEngine<Params> &engine,
                      Params params, More more) {
    InputStream input(data, size);
    DEImgRawObject *object = nullptr;
    const int32_t status = engine.create(input.stream(), &object);
    checkClosed(input);
    KV_FUZZ_CHECK((status == 0) == (object != nullptr));
    if (object == nullptr) return;

    EngineRegionOld region{};
    region.scale = 4096;
    (void)engine.develop(object, DEIMG_SIZE_WB_ONLY, 0, DEIMG_OUTPUT_RGB8, &params, nullptr, region,
                         nullptr, 0);
    checkClosed(input);

    params.wb = EngineWbResult{};
    HostStream thumbnail;
    if (engine.develop(object, DEIMG_SIZE_THUMBNAIL, 0, DEIMG_OUTPUT_RGB8, &params,
                       thumbnail.stream(), region, nullptr, 0) == 0)
        KV_FUZZ_CHECK(thumbnail.data().size() == 120u * 480);
    checkClosed(input);
    checkClosed(thumbnail);

    params.wb = EngineWbResult{};
    region.scale = 1500;
    HostStream scaled;
    (void)engine.develop(object, DEIMG_SIZE_SCALED, 0, DEIMG_OUTPUT_RGB8, &params, scaled.stream(),
                         region, nullptr, 0);
    checkClosed(input);
    checkClosed(scaled);

    more(object, params);
    checkClosed(input);

    KV_FUZZ_CHECK(engine.unFocus(object) == 0);
    KV_FUZZ_CHECK(engine.dispose(object) == 0);
}

} // namespace fuzzing

#endif
