/*
 * Checks how a sound recording is described from three sources: a file name with a byte count, the
 * size of a host stream, and the format chunk of a RIFF WAVE file. The tests typically fill a
 * record with a sentinel pattern, make the call, then compare the result code, the fields and the
 * counts of host calls, so that a record left alone, zeroed or filled can be told apart. Name and
 * size lead to a fixed camera format and differ only in duration, while the WAVE tests expect
 * values read from the file. The two families also fail differently: a sound record stays
 * untouched, but a wave record is zeroed once reading has begun. No test depends on another, since
 * each builds its own records and streams.
 */
#include "sound/soundInfo.h"

#include "hostStream.h"
#include "tqParse.h"
#include "waveFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sound_info_tests {

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::WaveBuilder;
using fixtures::WaveFormat;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// Expected when a WAVE file ends before its format data is complete, or when the host's read
// fails.
constexpr kvlResult kInternalError = 0x04000002;
// Expected when the input is complete enough to judge but is of the wrong kind, such as a name
// with a foreign extension or a RIFF file with another form type.
constexpr kvlResult kUnrecognized = 0x0400002C;
// Expected for a null name, stream or required record, and for a stream that lacks a host call the
// function cannot do without.
constexpr kvlResult kInvalidParameter = 0x04000060;

// Lets durations be compared bit for bit, so an error in the last place fails the test. The copy
// through memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The 0xAB fill makes an unwanted write to any field visible. userValue and fileNumber get small
// distinct values, so a test can show that a call which fills the other fields keeps these two.
kvlSoundInfo sentinelSoundInfo() {
    kvlSoundInfo info;
    std::memset(&info, 0xAB, sizeof info);
    info.userValue = 5;
    info.fileNumber = 6;
    return info;
}

// Compares the whole record with a fresh sentinel, so it holds only for a record that came from
// sentinelSoundInfo and was not written since.
bool untouched(const kvlSoundInfo &info) {
    kvlSoundInfo expected = sentinelSoundInfo();
    return std::memcmp(&info, &expected, sizeof info) == 0;
}

// The format is mono with 8 bits per sample, so one byte is one sample and the duration is the
// byte count over 11000: 5500 bytes give 0.5 seconds. Durations are compared exactly, which works
// because the callers pick counts whose results are exact in single precision.
void expectCameraFormat(const kvlSoundInfo &info, float duration, const char *what) {
    EXPECT_EQ(info.duration, duration) << what;
    EXPECT_EQ(info.sampleRate, 11000u) << what;
    EXPECT_EQ(info.formatTag, 1) << what;
    EXPECT_EQ(info.channels, 1) << what;
    EXPECT_EQ(info.bitsPerSample, 8) << what;
}

bool allZero(const kvlWaveInfo &info) {
    static const kvlWaveInfo zero{};
    return std::memcmp(&info, &zero, sizeof info) == 0;
}

// Gives the record a non-zero start, without which allZero could not tell a cleared record from
// one that was never written. A 32-bit field reads 0xABABABAB here.
kvlWaveInfo sentinelWaveInfo() {
    kvlWaveInfo info;
    std::memset(&info, 0xAB, sizeof info);
    return info;
}

} // namespace

TEST(DcfNames, NumbersAndKinds) {
    // A number of -1 means that the name carries no file number. The kind is judged separately, so
    // a name can have a kind without a number, or a number without a kind.
    struct Case {
        const char *name;
        int32_t number;
        DcfKind kind;
    };
    // A number needs a name of exactly 12 characters with a three-letter extension. The five
    // characters before the dot are read as digits, unless the first of them is a separator such
    // as '_' or lower-case 'x', which leaves four: "12345678.jpg" gives 45678 and "ABCx1234.TIF"
    // gives 1234. The THM prefix makes a thumbnail only together with JPG or TIF, in either case.
    const Case cases[] = {
        {"ABC12345.JPG", 12345, DcfKind::Image},
        {"ABCx1234.TIF", 1234, DcfKind::Image},
        {"ABC_0042.TRW", 42, DcfKind::Image},
        {"ABCX1234.TIF", -1, DcfKind::Image}, // upper-case X is one of five digits
        {"12345678.jpg", 45678, DcfKind::Image},
        {"SND_0123.WAV", 123, DcfKind::Sound},
        {"SND_123.WAV", -1, DcfKind::Sound},   // 11 characters
        {"SND_12a4.WAV", -1, DcfKind::Sound},  // not all digits
        {"SND_0001.wave", -1, DcfKind::Sound}, // only three letters count; 13 characters
        {"memo.wav", -1, DcfKind::Sound},
        {"THM_0001.JPG", 1, DcfKind::Thumbnail},
        {"thm_0007.tif", 7, DcfKind::Thumbnail},
        {"THM_0001.TRW", 1, DcfKind::Image},
        {"THM_0001.WAV", 1, DcfKind::Sound},
        {"SND_0001.THM", 1, DcfKind::None},
        {"IMG_0001.JP", -1, DcfKind::None},  // extension shorter than three
        {"a.jpg.bak", -1, DcfKind::None},    // the last '.' starts the extension
        {"IMG_00001JPG", -1, DcfKind::None}, // no '.' at all
        {"WAVEFILE", -1, DcfKind::None},
        {"", -1, DcfKind::None},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kvParseDcfFileNumber(c.name), c.number) << c.name;
        // Seeded anew for each name, so a number that was not written shows up as 0xDEAD.
        uint32_t number = 0xDEAD;
        EXPECT_EQ(kvParseClassifyDcfName(c.name, &number), c.kind) << c.name;
        // The classifier reports a missing number as 0 where the parser returns -1, as for
        // "SND_123.WAV". For an unknown kind it leaves the output alone even if the name holds a
        // number: "SND_0001.THM" parses to 1, yet the seed must survive.
        uint32_t expected = c.kind == DcfKind::None ? 0xDEAD
                            : c.number < 0          ? 0
                                                    : uint32_t(c.number);
        EXPECT_EQ(number, expected) << c.name;
    }
    EXPECT_EQ(kvParseDcfFileNumber(nullptr), -1);
    EXPECT_EQ(kvParseClassifyDcfName(nullptr, nullptr), DcfKind::None);
    EXPECT_EQ(kvParseClassifyDcfName("SND_0001.WAV", nullptr), DcfKind::Sound);
}

TEST(SoundDuration, ByteCountTimesTheSingleReciprocalOfTheRate) {
    // One byte lasts 1/11000 second, so this pins the single-precision reciprocal itself. The
    // results below come from multiplying by it, and a division could differ in the last bit.
    EXPECT_EQ(floatBits(kvParseSoundDuration(1)), 0x38BEA672u);
    struct Case {
        uint32_t bytes;
        uint32_t bits; // of the product rounded once to single precision
    };
    // The largest count rounds to 2 to the power 32 in single precision, so its result has the
    // same mantissa as the reciprocal with the exponent raised by 32: 0x38BEA672 becomes
    // 0x48BEA672.
    const Case cases[] = {
        {0, 0x00000000},          {5500, 0x3F000000},   {11000, 0x3F800000},
        {22000, 0x40000000},      {110000, 0x41200000}, {123456789, 0x462F5D60},
        {0xFFFFFFFF, 0x48BEA672}, // unsigned, no sign wrap
    };
    for (const Case &c : cases)
        EXPECT_EQ(floatBits(kvParseSoundDuration(c.bytes)), c.bits) << c.bytes;
}

TEST(EstimateSoundProperties, FromNameAndByteCount) {
    kvlSoundInfo info = sentinelSoundInfo();
    ASSERT_EQ(KVEstimateSoundProperties("SND_0123.WAV", 5500, 77, &info, 0), 0u);
    EXPECT_EQ(info.userValue, 77u);
    EXPECT_EQ(info.fileNumber, 123u);
    expectCameraFormat(info, 0.5f, "SND_0123.WAV");

    // The picture's name serves as well; a name without a number gives 0.
    for (const char *name : {"memo.wav", "THM_0009.JPG", "CRW_0001.TRW"}) {
        // Reset for each name, so the 0 expected for "memo.wav" must really be written; a field
        // left alone would still hold 6.
        info = sentinelSoundInfo();
        ASSERT_EQ(KVEstimateSoundProperties(name, 11000, 1, &info, 0), 0u) << name;
        EXPECT_EQ(info.fileNumber, name[0] == 'm' ? 0u : name[0] == 'T' ? 9u : 1u) << name;
        expectCameraFormat(info, 1.0f, name);
    }

    // One sentinel serves the three failing calls that follow, and the single check after them
    // shows that none of them wrote to the record.
    info = sentinelSoundInfo();
    EXPECT_EQ(KVEstimateSoundProperties("SND_0001.THM", 5500, 77, &info, 0), kUnrecognized);
    EXPECT_EQ(KVEstimateSoundProperties("noextension", 5500, 77, &info, 0), kUnrecognized);
    EXPECT_EQ(KVEstimateSoundProperties(nullptr, 5500, 77, &info, 0), kInvalidParameter);
    EXPECT_TRUE(untouched(info));
    EXPECT_EQ(KVEstimateSoundProperties("SND_0001.WAV", 5500, 77, nullptr, 0), kInvalidParameter);
}

TEST(SoundProperties, FromTheStreamSizeAlone) {
    struct Case {
        size_t size;
        float duration;
    };
    // An empty stream is valid input and gives a duration of zero, not an error.
    for (const Case &c : {Case{22000, 2.0f}, Case{0, 0.0f}}) {
        HostStream host(Bytes(c.size, 0x80));
        kvlSoundInfo info = sentinelSoundInfo();
        ASSERT_EQ(KVParseSoundProperties(host.stream(), &info, 0), 0u) << c.size;
        expectCameraFormat(info, c.duration, "stream");
        EXPECT_EQ(info.userValue, 5u) << "left as the caller set it";
        EXPECT_EQ(info.fileNumber, 6u) << "left as the caller set it";
        EXPECT_EQ(host.calls(Call::Open), 1);
        EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_READ);
        EXPECT_EQ(host.calls(Call::Close), 1);
        EXPECT_EQ(host.calls(Call::Read), 0) << "never read";
    }

    // Open and Close are optional, Read is not needed.
    HostStream bare(Bytes(11000));
    bare.drop(Call::Open);
    bare.drop(Call::Close);
    bare.drop(Call::Read);
    kvlSoundInfo info = sentinelSoundInfo();
    ASSERT_EQ(KVParseSoundProperties(bare.stream(), &info, 0), 0u);
    EXPECT_EQ(info.duration, 1.0f);
}

TEST(SoundProperties, ArgumentsAndHostErrors) {
    kvlSoundInfo info = sentinelSoundInfo();
    EXPECT_EQ(KVParseSoundProperties(nullptr, &info, 0), kInvalidParameter);
    HostStream good(Bytes(10));
    EXPECT_EQ(KVParseSoundProperties(good.stream(), nullptr, 0), kInvalidParameter);
    // The arguments are checked before the host is called, so a rejected call leaves no stream
    // open.
    EXPECT_EQ(good.calls(Call::Open), 0);
    // Seek and Tell are what the size is measured with, so neither can be left out.
    for (Call missing : {Call::Seek, Call::Tell}) {
        HostStream host(Bytes(10));
        host.drop(missing);
        EXPECT_EQ(KVParseSoundProperties(host.stream(), &info, 0), kInvalidParameter);
    }

    struct Case {
        const char *name;
        Call failing;
        int32_t error;
        int closes;
    };
    // Host errors are passed on unchanged as the result. Close must be called exactly when Open
    // succeeded, hence 0 closes in the first case and 1 in the others.
    const Case cases[] = {
        {"Open fails: nothing else happens", Call::Open, FILE_OPEN_ERROR, 0},
        {"size fails: the stream is still closed", Call::Tell, FILE_TELL_ERROR, 1},
        {"Close fails", Call::Close, FILE_CLOSE_ERROR, 1},
    };
    for (const Case &c : cases) {
        HostStream host(Bytes(100));
        host.failCall(c.failing, 1, c.error);
        EXPECT_EQ(KVParseSoundProperties(host.stream(), &info, 0), kvlResult(c.error)) << c.name;
        EXPECT_EQ(host.calls(Call::Close), c.closes) << c.name;
        // This holds for a failing Close too, although the size is known by then, so the record
        // may be filled only after the stream has closed without error.
        EXPECT_TRUE(untouched(info)) << c.name;
    }

    // A size error stands over a Close error.
    HostStream both(Bytes(100));
    both.failCall(Call::Seek, 1, FILE_SEEK_ERROR);
    both.failCall(Call::Close, 1, FILE_CLOSE_ERROR);
    EXPECT_EQ(KVParseSoundProperties(both.stream(), &info, 0), kvlResult(FILE_SEEK_ERROR));
}

TEST(WaveInfo, FormatChunkOfWellFormedFiles) {
    WaveFormat memo; // PCM mono 8-bit 11000 Hz
    WaveFormat cd;
    // The fields agree with each other: 2 channels of 16 bits make a block of 4 bytes, and 44100
    // blocks per second make 176400 bytes per second.
    cd.channels = 2;
    cd.samplesPerSec = 44100;
    cd.avgBytesPerSec = 176400;
    cd.blockAlign = 4;
    cd.bitsPerSample = 16;
    WaveFormat adpcm = memo; // a longer format chunk: cbSize and extra bytes
    adpcm.formatTag = 2;
    adpcm.bitsPerSample = 4;
    // Four bytes on top of the basic 16 give the 20-byte format chunk. The first two are cbSize in
    // little-endian order, here 2, which counts the two bytes after it.
    adpcm.extra = {2, 0, 0xF4, 0x01};

    struct Case {
        const char *name;
        Bytes file;
        kvlWaveInfo info;
    };
    // The expected values are those stored in the file, not derived ones: the 20-byte case keeps
    // 11000 bytes per second although it has 4 bits per sample. Only the first 16 bytes of the
    // format chunk matter, so what follows it may be odd, missing or given a wrong length.
    const Case cases[] = {
        {"camera memo", fixtures::makeWave(memo, 5500), {1, 1, 11000, 11000, 8}},
        {"stereo 16-bit", fixtures::makeWave(cd, 4000), {1, 2, 44100, 176400, 16}},
        {"format chunk of 20 bytes", fixtures::makeWave(adpcm, 100), {2, 1, 11000, 11000, 4}},
        {"format chunk of 18 bytes",
         WaveBuilder()
             .chunk("fmt ", fixtures::waveFormatPayload(WaveFormat{1, 1, 8000, 8000, 1, 8, {0, 0}}))
             .data({1, 2, 3})
             .bytes(),
         {1, 1, 8000, 8000, 8}},
        {"odd data chunk with pad byte, then other chunks",
         WaveBuilder()
             .fmt(memo)
             .data(Bytes(11, 0x80))
             .chunk("LIST", Bytes(7, 'x'))
             .chunk("cue ", {})
             .bytes(),
         {1, 1, 11000, 11000, 8}},
        {"no data chunk: the format chunk alone counts",
         WaveBuilder().fmt(cd).bytes(),
         {1, 2, 44100, 176400, 16}},
        {"wrong RIFF length is not checked",
         WaveBuilder().fmt(memo).data({1}).riffLength(0xFFFFFFFF).bytes(),
         {1, 1, 11000, 11000, 8}},
        {"format chunk length far beyond the file: its first 16 bytes count",
         WaveBuilder()
             .chunkWithLength("fmt ", 0xFFFFFFFF, fixtures::waveFormatPayload(memo))
             .bytes(),
         {1, 1, 11000, 11000, 8}},
        {"fourth byte of the chunk id is not compared",
         WaveBuilder().chunk("fmtX", fixtures::waveFormatPayload(memo)).bytes(),
         {1, 1, 11000, 11000, 8}},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        kvlWaveInfo info = sentinelWaveInfo();
        EXPECT_EQ(KVParseGetWAVEInfo(host.stream(), &info), 0u) << c.name;
        // EXPECT_EQ takes its arguments by reference. The unary plus passes a promoted copy of the
        // value instead of a reference to the record's own field.
        EXPECT_EQ(+info.formatTag, +c.info.formatTag) << c.name;
        EXPECT_EQ(+info.channels, +c.info.channels) << c.name;
        EXPECT_EQ(+info.samplesPerSec, +c.info.samplesPerSec) << c.name;
        EXPECT_EQ(+info.avgBytesPerSec, +c.info.avgBytesPerSec) << c.name;
        EXPECT_EQ(+info.bitsPerSample, +c.info.bitsPerSample) << c.name;
        EXPECT_EQ(host.calls(Call::Open), 1) << c.name;
        EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_READ) << c.name;
        EXPECT_FALSE(host.isOpen()) << c.name;
    }
}

TEST(WaveInfo, DamagedAndForeignFilesLeaveAnAllZeroRecord) {
    WaveFormat memo;
    Bytes good = fixtures::makeWave(memo, 100);
    Bytes payload = fixtures::waveFormatPayload(memo);
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
    };
    // The format chunk must come first and hold at least 16 bytes. Wrong content gives
    // kUnrecognized and an early end gives kInternalError. The RIFF header takes 12 bytes and the
    // chunk head 8, so a cut at 6 falls in the header, one at 18 in the chunk head, and one at 30
    // leaves 10 of the 16 format bytes.
    const Case cases[] = {
        {"format chunk not first",
         WaveBuilder().chunk("LIST", {1, 2, 3, 4}).fmt(memo).data({1}).bytes(), kUnrecognized},
        {"data chunk before the format chunk", WaveBuilder().data({1, 2, 3}).fmt(memo).bytes(),
         kUnrecognized},
        {"format chunk of 14 bytes",
         WaveBuilder()
             .chunk("fmt ", Bytes(payload.begin(), payload.begin() + 14))
             .data({1})
             .bytes(),
         kUnrecognized},
        {"RIFX", WaveBuilder().riffId("RIFX").fmt(memo).bytes(), kUnrecognized},
        {"lower-case riff", WaveBuilder().riffId("riff").fmt(memo).bytes(), kUnrecognized},
        {"AVI form", WaveBuilder().form("AVI ").fmt(memo).bytes(), kUnrecognized},
        {"30 bytes: header but only 10 bytes of chunk data", fixtures::truncated(good, 30),
         kInternalError},
        {"cut inside the chunk head", fixtures::truncated(good, 18), kInternalError},
        {"cut inside the RIFF header", fixtures::truncated(good, 6), kInternalError},
        {"empty", Bytes{}, kInternalError},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        kvlWaveInfo info = sentinelWaveInfo();
        EXPECT_EQ(KVParseGetWAVEInfo(host.stream(), &info), c.result) << c.name;
        EXPECT_TRUE(allZero(info)) << c.name;
        // The stream is closed exactly once even though reading failed.
        EXPECT_EQ(host.calls(Call::Close), 1) << c.name;
    }
}

TEST(WaveInfo, ArgumentsOpenCloseAndHostErrors) {
    Bytes wave = fixtures::makeWave(WaveFormat{}, 50);
    kvlWaveInfo info = sentinelWaveInfo();
    EXPECT_EQ(KVParseGetWAVEInfo(nullptr, &info), kInvalidParameter);
    // Read is required here, unlike for KVParseSoundProperties, because the format comes from the
    // file's content.
    for (Call missing : {Call::Read, Call::Seek, Call::Tell}) {
        HostStream host(wave);
        host.drop(missing);
        EXPECT_EQ(KVParseGetWAVEInfo(host.stream(), &info), kInvalidParameter);
        EXPECT_EQ(host.calls(Call::Open), 0);
    }

    HostStream bare(wave);
    bare.drop(Call::Open);
    bare.drop(Call::Close);
    ASSERT_EQ(KVParseGetWAVEInfo(bare.stream(), &info), 0u) << "Open and Close are optional";
    EXPECT_EQ(+info.samplesPerSec, 11000u);

    // Without a record the file is still checked.
    HostStream noInfo(wave);
    EXPECT_EQ(KVParseGetWAVEInfo(noInfo.stream(), nullptr), 0u);
    // No chunk is added, so the form type has to be rejected before the missing chunk head would
    // count as an early end.
    HostStream noInfoForeign(WaveBuilder().form("AVI ").bytes());
    EXPECT_EQ(KVParseGetWAVEInfo(noInfoForeign.stream(), nullptr), kUnrecognized);

    // Filled again because the successful call on the bare stream wrote real values. Without this
    // the check for 0xABABABAB could not succeed.
    info = sentinelWaveInfo();
    HostStream openFails(wave);
    openFails.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    EXPECT_EQ(KVParseGetWAVEInfo(openFails.stream(), &info), kvlResult(FILE_OPEN_ERROR));
    EXPECT_EQ(openFails.calls(Call::Read), 0);
    EXPECT_EQ(openFails.calls(Call::Close), 0);
    EXPECT_EQ(+info.samplesPerSec, 0xABABABABu) << "untouched when Open fails";

    // The file itself is good here, so the Close error is the only one there is and becomes the
    // result.
    HostStream closeFails(wave);
    closeFails.failCall(Call::Close, 1, FILE_CLOSE_ERROR);
    EXPECT_EQ(KVParseGetWAVEInfo(closeFails.stream(), &info), kvlResult(FILE_CLOSE_ERROR));

    HostStream closeFailsToo(WaveBuilder().form("AVI ").bytes());
    closeFailsToo.failCall(Call::Close, 1, FILE_CLOSE_ERROR);
    EXPECT_EQ(KVParseGetWAVEInfo(closeFailsToo.stream(), &info), kUnrecognized)
        << "the reader's status comes first";

    // The host's own read error is not passed on: the reader's status maps to INTERNAL_ERROR.
    HostStream readFails(wave);
    readFails.failCall(Call::Read, 1, FILE_READ_ERROR);
    EXPECT_EQ(KVParseGetWAVEInfo(readFails.stream(), &info), kInternalError);
    EXPECT_TRUE(allZero(info));
    EXPECT_EQ(readFails.calls(Call::Close), 1);
}

// Calls the reader directly on a Source, without the open, close and result mapping of
// KVParseGetWAVEInfo.
TEST(WaveInfo, ReaderTakesANullRecord) {
    HostStream host(fixtures::makeWave(WaveFormat{}, 10));
    Source source(host.stream());
    EXPECT_EQ(kvParseReadWaveFormat(source, nullptr), Code::OK);

    // Four bytes end inside the 12-byte RIFF header. The reader reports this as BUF_PAST_END,
    // while the same kind of cut reaches callers of KVParseGetWAVEInfo as kInternalError.
    HostStream shortFile(Bytes{'R', 'I', 'F', 'F'});
    kvlWaveInfo info = sentinelWaveInfo();
    Source shortSource(shortFile.stream());
    EXPECT_EQ(kvParseReadWaveFormat(shortSource, &info), Code::BUF_PAST_END);
    // The reader itself clears the record. This fits with the record staying untouched when Open
    // fails, since nothing is read in that case.
    EXPECT_TRUE(allZero(info));
}

} // namespace sound_info_tests
