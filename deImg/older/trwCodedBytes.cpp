#include "older/trwCodedBytes.h"

#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::img::older {

bool TrwCodedBytesFitTheBlocks(const TrwCodedBlocks &coded) {
    constexpr uint64_t kMostBytesABlock = 512;
    return coded.bytes <= coded.blocks * kMostBytesABlock + kChunkSize;
}

TrwByteRelay::TrwByteRelay(uint64_t position) : position_(position) {
    stream_.context = this;
    stream_.version = 2;
    stream_.Read = &Read;
    stream_.Seek = &Seek;
    stream_.Tell = &Tell;
}

bool TrwByteRelay::Make(uint64_t bytes) {
    if (bytes > UINT32_MAX - 8) return false;
    bytes_.reset(static_cast<uint8_t *>(kvlAllocUninit(uint32_t(bytes + 8))));
    return bytes_ != nullptr;
}

void TrwByteRelay::Fill(kvlStream *host, uint64_t fileSize) {
    int32_t err = 0;
    // (A position beyond the stream's seek the decoder refuses itself.)
    if (position_ <= INT32_MAX) kvlStreamSeek(host, KVL_SEEK_SET, int32_t(position_), &err);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sought_ = true;
        seekError_ = err;
        ended_ = err != 0;
    }
    changed_.notify_all();
    uint64_t got = 0;
    uint64_t left = fileSize > position_ ? fileSize - position_ : 0;
    bool overread = false, ended = false; // ended: the end, before the file's size
    while (err == 0 && !ended && left != 0) {
        // One chunk, as the stream decoder reads it.
        for (uint32_t length = 0; err == 0 && length < kChunkSize && left != 0;) {
            const auto asked = uint32_t(std::min<uint64_t>(kChunkSize - length, left));
            uint32_t n = asked;
            host->Read(host->context, bytes_.get() + got, &n, &err);
            if (err != 0 || n == 0 || n > asked) {
                overread = err == 0 && n > asked;
                ended = true;
                break;
            }
            length += n;
            left -= n;
            got += n;
            Publish(got, false, 0, false);
        }
    }
    Publish(got, true, err, overread);
}

void TrwByteRelay::Publish(uint64_t got, bool ended, int32_t error, bool overread) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        got_ = got;
        ended_ = ended;
        error_ = error;
        overread_ = overread;
    }
    changed_.notify_all();
}

void KVL_STDCALL TrwByteRelay::Read(void *context, void *buffer, uint32_t *length, int32_t *err) {
    TrwByteRelay &r = *static_cast<TrwByteRelay *>(context);
    *err = 0;
    const uint32_t asked = *length;
    std::unique_lock<std::mutex> lock(r.mutex_);
    const uint64_t at = r.at_;
    r.changed_.wait(lock, [&] { return r.ended_ || r.got_ >= at + asked; });
    const uint64_t held = r.got_ > at ? r.got_ - at : 0;
    if (held == 0 && r.ended_) {
        // Where the host's reads met the end: its answer.
        *err = r.error_;
        *length = r.overread_ ? asked + 1 : 0;
        return;
    }
    const auto n = uint32_t(std::min<uint64_t>(asked, held));
    lock.unlock();
    std::memcpy(buffer, r.bytes_.get() + at, n);
    r.at_ = at + n;
    *length = n;
}

int32_t KVL_STDCALL TrwByteRelay::Seek(void *context, uint16_t, int32_t offset, int32_t *err) {
    TrwByteRelay &r = *static_cast<TrwByteRelay *>(context);
    std::unique_lock<std::mutex> lock(r.mutex_);
    r.changed_.wait(lock, [&] { return r.sought_; });
    *err = r.seekError_;
    if (*err != 0) return -1;
    // The decoder seeks once, from the file's start, to the blocks'
    // position, where the relay's bytes begin (and where Fill sought the
    // host's stream): the offset is taken as a file position whatever the
    // origin, one before the relay's first byte as that byte.
    r.at_ = uint64_t(offset) > r.position_ ? uint64_t(offset) - r.position_ : 0;
    return offset;
}

uint32_t KVL_STDCALL TrwByteRelay::Tell(void *context, int32_t *err) {
    const TrwByteRelay &r = *static_cast<const TrwByteRelay *>(context);
    *err = 0;
    return uint32_t(r.position_ + r.at_);
}

bool ReadTrwCodedBytes(kvlStream *source, const TrwCodedBlocks &coded, TrwCodedBytes *out) {
    out->relay.reset();
    out->length = 0;
    if (coded.blocks == 0 || coded.position > 0x7FFFFFFFu || !TrwCodedBytesFitTheBlocks(coded))
        return false;
    std::unique_ptr<TrwByteRelay> relay(new (std::nothrow) TrwByteRelay(coded.position));
    if (!relay || !relay->Make(coded.bytes)) return false;
    relay->Fill(source, coded.position + coded.bytes);
    // A seek or read that failed leaves the plane to the stream decoder,
    // reading what was read up to the failure: these bytes run to the end
    // of the file, beyond the blocks that one reads, so only it can tell
    // whether the develop needs the failing part. So does data that starts
    // outside the first chunk, as the stream decoder needs it.
    const uint64_t got = relay->Got();
    out->relay = std::move(relay);
    if (out->relay->Failed() || coded.dataStart >= std::min<uint64_t>(got, kChunkSize))
        return false;
    uint8_t *const bytes = out->relay->Bytes();
    uint64_t length = 0;
    for (uint64_t i = coded.dataStart; i < got;) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(bytes + i, 0xFF, got - i));
        const uint64_t run = (ff != nullptr ? static_cast<uint64_t>(ff - bytes) + 1 : got) - i;
        std::memmove(bytes + length, bytes + i, run);
        length += run;
        i += run + (ff != nullptr ? 1 : 0);
    }
    std::memset(bytes + length, 0, 8);
    out->length = length;
    return true;
}

void PutBackTrwCodedBytes(TrwCodedBytes *data, const TrwCodedBlocks &coded) {
    if (!data->relay) return;
    uint8_t *const bytes = data->relay->Bytes();
    const uint64_t got = data->relay->Got();
    // Byte k of those taken apart came from dataStart + k plus one for every
    // 0xFF before it; from the last on, each moves no further forward than
    // the bytes still to be moved lie.
    uint64_t at = coded.dataStart + data->length +
                  uint64_t(std::count(bytes, bytes + data->length, uint8_t{0xFF}));
    for (uint64_t k = data->length; k-- > 0;) {
        const uint8_t b = bytes[k];
        if (b == 0xFF && --at < got) bytes[at] = 0; // the byte the decoder skips
        bytes[--at] = b;
    }
    data->length = 0;
}

} // namespace kv::img::older
