#include "recordingStream.h"

namespace testing_support {

RecordingStream::RecordingStream(uint16_t progressMode) {
    record_.context = this;
    record_.version = 2;
    record_.progressMode = progressMode;
    record_.Open = open;
    record_.Close = close;
    record_.Read = read;
    record_.Write = write;
    record_.Seek = seek;
    record_.Tell = tell;
    record_.Progress = progressReport;
}

void RecordingStream::failCall(Kind kind, int nth, int32_t error) {
    failAt_[static_cast<size_t>(kind)] = count(kind) + nth;
    failError_[static_cast<size_t>(kind)] = error;
}

void RecordingStream::drop(Kind kind) {
    switch (kind) {
    case Kind::Open: record_.Open = nullptr; break;
    case Kind::Close: record_.Close = nullptr; break;
    case Kind::Write: record_.Write = nullptr; break;
    case Kind::Progress: record_.Progress = nullptr; break;
    }
}

bool RecordingStream::failing(Kind kind, int32_t *err) {
    const auto k = static_cast<size_t>(kind);
    *err = 0;
    if (++counts_[k] != failAt_[k]) return false;
    *err = failError_[k];
    log_.push_back("failed");
    return true;
}

void KVL_STDCALL RecordingStream::open(void *context, uint16_t mode, int32_t *err) {
    RecordingStream *s = self(context);
    if (s->failing(Kind::Open, err)) return;
    s->open_ = true;
    s->log_.push_back("open " + std::to_string(mode));
}

void KVL_STDCALL RecordingStream::close(void *context, int32_t *err) {
    RecordingStream *s = self(context);
    if (s->failing(Kind::Close, err)) return;
    s->open_ = false;
    s->log_.push_back("close");
}

void KVL_STDCALL RecordingStream::read(void *, void *, uint32_t *length, int32_t *err) {
    *length = 0;
    *err = 0;
}

void KVL_STDCALL RecordingStream::write(void *context, const void *buffer, uint32_t *length,
                                        int32_t *err) {
    RecordingStream *s = self(context);
    if (s->failing(Kind::Write, err)) return;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    s->writes_.emplace_back(bytes, bytes + *length);
    s->log_.push_back("write " + std::to_string(*length));
}

int32_t KVL_STDCALL RecordingStream::seek(void *, uint16_t, int32_t, int32_t *err) {
    *err = 0;
    return 0;
}

uint32_t KVL_STDCALL RecordingStream::tell(void *, int32_t *err) {
    *err = 0;
    return 0;
}

void KVL_STDCALL RecordingStream::progressReport(void *context, uint16_t percent, int32_t *err) {
    RecordingStream *s = self(context);
    if (s->failing(Kind::Progress, err)) return;
    s->progress_.push_back(percent);
    s->log_.push_back("progress " + std::to_string(percent));
}

} // namespace testing_support
