#include "sound/soundInfo.h"

#include "io/source.h"
#include "support/byteView.h"

#include <cstring>

namespace kv::parse {

namespace {

// The single-precision value nearest to 1/11000 (bit pattern 0x38BEA672).
constexpr float kSoundRateReciprocal = 0x1.7D4CE4p-14f;

constexpr uint32_t kDcfNameLength = 12;
constexpr uint32_t kDcfDotIndex = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the first three characters of text are those of the upper-case
// three-letter word, in any case. A text shorter than three never matches.
bool startsWith3(const char *text, const char *word) {
    for (int i = 0; i < 3; ++i)
        if (text[i] == '\0' || upper(text[i]) != word[i]) return false;
    return true;
}

// Every number of a RIFF file is little-endian.
Status readWaveHead(Window &window, kvlWaveInfo *info) {
    uint8_t bytes[16];
    const ByteView received(bytes, sizeof bytes, ByteOrder::Little);
    Status status = window.read(bytes, 8);
    if (!status.ok()) return status;
    // The RIFF length in bytes 4 to 7 is not checked.
    if (std::memcmp(bytes, "RIFF", 4) != 0) return Code::NOT_THIS_FORMAT;
    status = window.read(bytes, 4);
    if (!status.ok()) return status;
    if (std::memcmp(bytes, "WAVE", 4) != 0) return Code::NOT_THIS_FORMAT;
    // The format chunk must come first; its id's fourth byte is not compared.
    status = window.read(bytes, 4);
    if (!status.ok()) return status;
    if (std::memcmp(bytes, "fmt", 3) != 0) return Code::NOT_THIS_FORMAT;
    status = window.read(bytes, 4);
    if (!status.ok()) return status;
    if (*received.u32(0) < 16) return Code::NOT_THIS_FORMAT;
    // Only the first 16 bytes of a longer chunk are read.
    status = window.read(bytes, 16);
    if (!status.ok()) return status;
    if (info != nullptr) {
        ByteCursor format(received);
        info->formatTag = *format.u16();
        info->channels = *format.u16();
        info->samplesPerSec = *format.u32();
        info->avgBytesPerSec = *format.u32();
        format.skip(2); // the block alignment is not reported
        info->bitsPerSample = *format.u16();
    }
    return Code::OK;
}

} // namespace

int32_t kvParseDcfFileNumber(const char *name) {
    if (name == nullptr || std::strlen(name) != kDcfNameLength || name[kDcfDotIndex] != '.')
        return -1;
    char fourth = name[3];
    uint32_t first = fourth == '_' || (fourth >= 'a' && fourth <= 'z') ? 4 : 3;
    int32_t number = 0;
    for (uint32_t i = first; i < kDcfDotIndex; ++i) {
        if (!isDigit(name[i])) return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

DcfKind kvParseClassifyDcfName(const char *name, uint32_t *number) {
    if (name == nullptr) return DcfKind::None;
    int32_t n = kvParseDcfFileNumber(name);
    uint32_t found = n < 0 ? 0 : static_cast<uint32_t>(n);
    const char *dot = std::strrchr(name, '.');
    const char *extension = dot != nullptr ? dot + 1 : "";

    DcfKind kind = DcfKind::None;
    if (startsWith3(extension, "WAV")) {
        kind = DcfKind::Sound;
    } else if (startsWith3(name, "THM") &&
               (startsWith3(extension, "TIF") || startsWith3(extension, "JPG"))) {
        kind = DcfKind::Thumbnail;
    } else if (startsWith3(extension, "TRW") || startsWith3(extension, "JPG") ||
               startsWith3(extension, "TIF")) {
        kind = DcfKind::Image;
    }
    if (kind != DcfKind::None && number != nullptr) *number = found;
    return kind;
}

float kvParseSoundDuration(uint32_t byteCount) {
    // The product is exact in extended precision and rounded once to single.
    return static_cast<float>(static_cast<long double>(byteCount) * kSoundRateReciprocal);
}

Status kvParseReadWaveFormat(Source &source, kvlWaveInfo *info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    return readWaveHead(window, info);
}

} // namespace kv::parse
