// A kvlStream that forwards every call to a host's stream and keeps the
// first error a callback stored. Helpers that drive a kvlStream and answer a
// failed call with "no position" (the segment and directory editors) are
// handed one, so that their caller can still tell a host's failure from a
// file that has no such position.
#ifndef KV_PARSE_WATCHED_STREAM_H
#define KV_PARSE_WATCHED_STREAM_H

#include "kvlTypes.h"

namespace kv::parse {

class kvParseWatchedStream {
public:
    explicit kvParseWatchedStream(kvlStream *inner) : inner_(inner), record_(*inner) {
        record_.context = this;
        record_.Open = inner->Open ? open : nullptr;
        record_.Close = inner->Close ? close : nullptr;
        record_.Read = inner->Read ? read : nullptr;
        record_.Write = inner->Write ? write : nullptr;
        record_.Seek = inner->Seek ? seek : nullptr;
        record_.Tell = inner->Tell ? tell : nullptr;
        record_.Progress = inner->Progress ? progress : nullptr;
    }
    kvParseWatchedStream(const kvParseWatchedStream &) = delete;
    kvParseWatchedStream &operator=(const kvParseWatchedStream &) = delete;

    kvlStream *get() { return &record_; }
    // The first non-zero error a callback stored, 0 when none did.
    int32_t error() const { return error_; }

private:
    static kvParseWatchedStream *self(void *context) {
        return static_cast<kvParseWatchedStream *>(context);
    }
    void keep(const int32_t *err) {
        if (error_ == 0 && *err != 0) error_ = *err;
    }
    static void KVL_STDCALL open(void *c, uint16_t mode, int32_t *err) {
        self(c)->inner_->Open(self(c)->inner_->context, mode, err);
        self(c)->keep(err);
    }
    static void KVL_STDCALL close(void *c, int32_t *err) {
        self(c)->inner_->Close(self(c)->inner_->context, err);
        self(c)->keep(err);
    }
    static void KVL_STDCALL read(void *c, void *buffer, uint32_t *length, int32_t *err) {
        self(c)->inner_->Read(self(c)->inner_->context, buffer, length, err);
        self(c)->keep(err);
    }
    static void KVL_STDCALL write(void *c, const void *buffer, uint32_t *length, int32_t *err) {
        self(c)->inner_->Write(self(c)->inner_->context, buffer, length, err);
        self(c)->keep(err);
    }
    static int32_t KVL_STDCALL seek(void *c, uint16_t origin, int32_t offset, int32_t *err) {
        const int32_t result = self(c)->inner_->Seek(self(c)->inner_->context, origin, offset, err);
        self(c)->keep(err);
        return result;
    }
    static uint32_t KVL_STDCALL tell(void *c, int32_t *err) {
        const uint32_t result = self(c)->inner_->Tell(self(c)->inner_->context, err);
        self(c)->keep(err);
        return result;
    }
    static void KVL_STDCALL progress(void *c, uint16_t percent, int32_t *err) {
        self(c)->inner_->Progress(self(c)->inner_->context, percent, err);
        self(c)->keep(err);
    }

    kvlStream *inner_;
    kvlStream record_;
    int32_t error_ = 0;
};

} // namespace kv::parse

#endif
