#include "streams/streamWatch.h"

#include "support/kvlStreamCalls.h"

namespace kv::develop {

StreamWatch::StreamWatch(kvlStream *host, uint64_t writeLimit) {
    context_.host = host;
    context_.limit = writeLimit;
    stream_.context = &context_;
    stream_.nested = host->nested;
    stream_.version = host->version;
    stream_.progressMode = host->progressMode;
    stream_.Open = host->Open != nullptr ? open : nullptr;
    stream_.Close = host->Close != nullptr ? close : nullptr;
    stream_.Read = host->Read != nullptr ? read : nullptr;
    stream_.Write = host->Write != nullptr ? write : nullptr;
    stream_.Seek = host->Seek != nullptr ? seek : nullptr;
    stream_.Tell = host->Tell != nullptr ? tell : nullptr;
    stream_.Progress = host->Progress != nullptr ? progress : nullptr;
}

Status StreamWatch::finish(Status status) {
    if (context_.open) {
        int32_t err = 0;
        close(&context_, &err);
    }
    if (status.ok() && context_.failure != 0) return Status::fromEngine(context_.failure);
    return status;
}

void StreamWatch::note(Context &c, int32_t err) {
    if (err != 0 && c.failure == 0) c.failure = err;
}

void KVL_STDCALL StreamWatch::open(void *context, uint16_t mode, int32_t *err) {
    Context &c = of(context);
    c.host->Open(c.host->context, mode, err);
    note(c, *err);
    if (*err != 0) return;
    c.open = true;
    c.written = 0;
}

// A Close ends the stream's use whatever it answers: it is not tried again.
void KVL_STDCALL StreamWatch::close(void *context, int32_t *err) {
    Context &c = of(context);
    c.open = false;
    c.host->Close(c.host->context, err);
    note(c, *err);
}

void KVL_STDCALL StreamWatch::read(void *context, void *buffer, uint32_t *length, int32_t *err) {
    Context &c = of(context);
    c.host->Read(c.host->context, buffer, length, err);
    note(c, *err);
}

void KVL_STDCALL StreamWatch::write(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err) {
    Context &c = of(context);
    if (*length > c.limit - c.written) {
        c.overrun = true;
        *length = 0;
        *err = INTERNAL_ERROR;
        return;
    }
    c.host->Write(c.host->context, buffer, length, err);
    note(c, *err);
    c.written += *length;
}

int32_t KVL_STDCALL StreamWatch::seek(void *context, uint16_t origin, int32_t offset,
                                      int32_t *err) {
    Context &c = of(context);
    const int32_t position = c.host->Seek(c.host->context, origin, offset, err);
    note(c, *err);
    return position;
}

uint32_t KVL_STDCALL StreamWatch::tell(void *context, int32_t *err) {
    Context &c = of(context);
    const uint32_t position = c.host->Tell(c.host->context, err);
    note(c, *err);
    return position;
}

void KVL_STDCALL StreamWatch::progress(void *context, uint16_t percent, int32_t *err) {
    Context &c = of(context);
    c.host->Progress(c.host->context, percent, err);
    note(c, *err);
}

} // namespace kv::develop
