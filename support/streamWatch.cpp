/*
 * Forwards each stream callback to the watched stream and records the outcome in a Context that
 * the callbacks share. The constructor fills in the wrapper stream, whose context pointer leads
 * every callback back to that record. Open starts a new byte count, Write adds to it and enforces
 * the limit, and errors from the watched stream pass through note().
 */
#include "support/streamWatch.h"

namespace kv {

StreamWatch::StreamWatch(kvlStream *watched, uint64_t writeLimit) {
    context_.watched = watched;
    context_.limit = writeLimit;
    stream_.context = &context_;
    stream_.nested = watched->nested;
    stream_.version = watched->version;
    stream_.progressMode = watched->progressMode;
    // An absent slot stays null, so a caller that tests for it sees what the watched stream would
    // show.
    stream_.Open = watched->Open != nullptr ? open : nullptr;
    stream_.Close = watched->Close != nullptr ? close : nullptr;
    stream_.Read = watched->Read != nullptr ? read : nullptr;
    stream_.Write = watched->Write != nullptr ? write : nullptr;
    stream_.Seek = watched->Seek != nullptr ? seek : nullptr;
    stream_.Tell = watched->Tell != nullptr ? tell : nullptr;
    stream_.Progress = watched->Progress != nullptr ? progress : nullptr;
}

void StreamWatch::closeIfOpen() {
    if (!context_.open) return;
    int32_t err = 0;
    close(&context_, &err);
}

void StreamWatch::note(Context &c, int32_t err) {
    // Later errors never replace the first, and a new Open does not clear it.
    if (err != 0 && c.failure == 0) c.failure = err;
}

void KVL_STDCALL StreamWatch::open(void *context, uint16_t mode, int32_t *err) {
    Context &c = of(context);
    c.watched->Open(c.watched->context, mode, err);
    note(c, *err);
    // A failed Open leaves the open flag and the byte count as they were.
    if (*err != 0) return;
    c.open = true;
    c.written = 0;
}

// A Close ends the stream's use whatever it answers: it is not tried again.
void KVL_STDCALL StreamWatch::close(void *context, int32_t *err) {
    Context &c = of(context);
    c.open = false;
    c.watched->Close(c.watched->context, err);
    note(c, *err);
}

void KVL_STDCALL StreamWatch::read(void *context, void *buffer, uint32_t *length, int32_t *err) {
    Context &c = of(context);
    c.watched->Read(c.watched->context, buffer, length, err);
    note(c, *err);
}

void KVL_STDCALL StreamWatch::write(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err) {
    Context &c = of(context);
    // Comparing with the remaining room avoids overflow in a sum. With limit 100 and 90 written,
    // 10 bytes pass and 11 are refused whole. The refusal skips note(), so overrun() reports it
    // and failure() does not.
    if (*length > c.limit - c.written) {
        c.overrun = true;
        *length = 0;
        *err = INTERNAL_ERROR;
        return;
    }
    c.watched->Write(c.watched->context, buffer, length, err);
    note(c, *err);
    // Counts what the host left in length, even when it also stored an error.
    c.written += *length;
}

// Seeking back does not lower the written count, so overwritten bytes count again towards the
// limit.
int32_t KVL_STDCALL StreamWatch::seek(void *context, uint16_t origin, int32_t offset,
                                      int32_t *err) {
    Context &c = of(context);
    const int32_t position = c.watched->Seek(c.watched->context, origin, offset, err);
    note(c, *err);
    return position;
}

uint32_t KVL_STDCALL StreamWatch::tell(void *context, int32_t *err) {
    Context &c = of(context);
    const uint32_t position = c.watched->Tell(c.watched->context, err);
    note(c, *err);
    return position;
}

void KVL_STDCALL StreamWatch::progress(void *context, uint16_t percent, int32_t *err) {
    Context &c = of(context);
    c.watched->Progress(c.watched->context, percent, err);
    note(c, *err);
}

} // namespace kv
