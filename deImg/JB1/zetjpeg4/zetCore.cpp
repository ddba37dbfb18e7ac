// Opening and closing decoders, the frame queries, and the list of live
// decoders: a handle is used only when the library issued it and has not
// closed it, so a foreign or stale pointer is never read.
#include "zetjpeg4/zetDecoder.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace kv::img::zetjpeg4 {
namespace {

// Guards the set of live decoders and isLive's reading of the two words. It is released before a
// caller goes on to use the record, so closing a decoder must not overlap another call on it.
std::mutex liveLock;
// Built on first use, so it does not depend on the order in which static objects of different
// sources are initialised.
std::unordered_set<const ZetDecoder *> &liveDecoders() {
    static std::unordered_set<const ZetDecoder *> live;
    return live;
}

bool isLive(const ZetDecoder *decoder) {
    if (decoder == nullptr) return false;
    const std::lock_guard<std::mutex> hold(liveLock);
    // The address is looked up before the record is read: a pointer not in the set is rejected
    // without being dereferenced.
    if (liveDecoders().count(decoder) == 0) return false;
    return decoder->tag == kZetTag && decoder->sizeWord == kZetSizeWord;
}

bool enlist(const ZetDecoder *decoder) {
    const std::lock_guard<std::mutex> hold(liveLock);
    try {
        liveDecoders().insert(decoder);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void delist(const ZetDecoder *decoder) {
    const std::lock_guard<std::mutex> hold(liveLock);
    liveDecoders().erase(decoder);
}

// EOI searched backwards from the last two bytes; offset 0 holds SOI.
bool hasEoi(ByteView data) {
    // Needs at least two bytes, or the subtraction wraps; the SOI check in jpgROpen ensures them.
    // The step is one byte, so odd offsets count too: for FF D8 FF D9 the search starts at 2 and
    // matches at once, while a bare SOI gives false.
    for (uint32_t at = data.size() - 2; at > 0; --at)
        if (*data.u16(at) == marker::Eoi) return true;
    return false;
}

} // namespace

ZetStatus jpgROpen(const void *data, int32_t size, uint32_t flags, ZetDecoder **out) {
    if (data == nullptr || out == nullptr) return ZetStatus::InvalidDecoder;
    if (size <= 0) return ZetStatus::InvalidParameter;
    *out = nullptr;

    // Owns the record until it is released at the end, so each failure return in between frees it
    // and leaves the caller's handle null.
    std::unique_ptr<ZetDecoder> decoder(new (std::nothrow) ZetDecoder);
    if (!decoder) return ZetStatus::NoMemory;
    decoder->data = viewOf(data, static_cast<uint32_t>(size), ByteOrder::Big);
    const ByteView bytes = decoder->data;

    const auto soi = bytes.u16(0);
    if (!soi || *soi != marker::Soi) return ZetStatus::NotJpeg;
    // Either flag skips the search, but only kZetOpenNoEoiSearch is also noted in the decoder's
    // own flags below.
    if ((flags & (kZetOpenNoEoiSearch | kZetOpenNoEoiSearchOnly)) == 0 && !hasEoi(bytes))
        return ZetStatus::NotJpeg;

    ZetStatus status = parseZetHeaders(*decoder);
    if (status != ZetStatus::Ok) return status;
    if (decoder->frameMarker == marker::Sof3) {
        // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider.
        const size_t samples = size_t{decoder->samples} * decoder->components;
        decoder->rowBuffer.reset(new (std::nothrow) uint16_t[samples]());
        if (!decoder->rowBuffer) return ZetStatus::NoMemory;
    }
    decoder->flags |= kZetOpen;
    if ((flags & kZetOpenNoEoiSearch) != 0) decoder->flags |= kZetOpenFlag2;
    // Enlisted last, so no failed open leaves an address in the set.
    if (!enlist(decoder.get())) return ZetStatus::NoMemory;
    *out = decoder.release();
    return ZetStatus::Ok;
}

ZetStatus jpgRClose(ZetDecoder *decoder) {
    if (!isLive(decoder)) return ZetStatus::InvalidDecoder;
    // Removed from the set before the memory is freed, since a later allocation may get the same
    // address.
    delist(decoder);
    decoder->tag = 0;
    delete decoder;
    return ZetStatus::Ok;
}

// On failure neither output is written.
ZetStatus jpgRGetSize(const ZetDecoder *decoder, int32_t *width, int32_t *height) {
    if (!isLive(decoder) || width == nullptr || height == nullptr) return ZetStatus::InvalidDecoder;
    *width = static_cast<int32_t>(decoder->samples);
    *height = static_cast<int32_t>(decoder->lines);
    return ZetStatus::Ok;
}

ZetStatus jpgRGetComponents(const ZetDecoder *decoder, int32_t *count) {
    if (!isLive(decoder) || count == nullptr) return ZetStatus::InvalidDecoder;
    *count = static_cast<int32_t>(decoder->components);
    return ZetStatus::Ok;
}

ZetStatus jpgRGetPrecision(const ZetDecoder *decoder, int32_t *bits) {
    if (!isLive(decoder) || bits == nullptr) return ZetStatus::InvalidDecoder;
    *bits = static_cast<int32_t>(decoder->precision);
    return ZetStatus::Ok;
}

ZetStatus jpgRGetEndFlag(const ZetDecoder *decoder, uint32_t *flag) {
    if (!isLive(decoder) || flag == nullptr) return ZetStatus::InvalidDecoder;
    *flag = decoder->endFlag;
    return ZetStatus::Ok;
}

// Lets the library's other sources make the same check, as isLive is local to this one.
bool zetDecoderIsLive(const ZetDecoder *decoder) { return isLive(decoder); }

} // namespace kv::img::zetjpeg4
