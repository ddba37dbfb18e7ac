// The property records of an Exif-family file: the values prepared from its
// tags, the records in their fixed order, and where the sequence goes on
// after a failed write.
#include "exifbranch/exifBranch.h"
#include "exifbranch/exifFile.h"
#include "icc/iccProfile.h"
#include "probe/containerProbe.h"
#include "props/afPoints.h"
#include "props/modelGroups.h"
#include "props/propertyWriters.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "support/kvlStreamCalls.h"

#include <cmath>

namespace kv::parse {

namespace {

// From the APP1 marker to the TIFF header: marker, length, "Exif" and its
// NUL, a pad byte.
constexpr uint32_t kApp1ToTiffHeader = 10;

// The steps of the record sequence on property stream 3 and where each goes
// on after a failed write. The status of the last step that ran decides
// after step 23 whether steps 24 to 26 run.
enum Step : int {
    S_MN4003 = 1, // 69, derived 133
    S_MAKER_NOTE, // kvParseWriteMakerNoteRecords
    S_MN80,       // 27, 28
    S_ARRAYS,     // 29 (group 29), 30 to 42
    S_EXIF,       // kvParseWriteExifRecords
    S_IDS,        // 58, 59, 60
    S_MAKE,       // 128 again
    S_MN0F,       // 129 outside group 13
    S_MN90,       // 130 outside group 29
    S_ROTATION,   // 131
    S_AE_B4_B5,   // 132, 133, 134
    S_MN12,       // 135
    S_MN19,       // 140
    S_MN83,       // 64
    S_MN3,        // 144
    S_B4_AGAIN,   // 133 once more
    S_AF,         // 153
    S_256,
    S_261,
    S_262,
    S_263,
    S_265,
    S_266,
    S_AA_E0,      // 65, 66
    S_TR2_ARRAYS, // 67, 68, 70
    S_A0,         // 148, 149
    S_CLOSE,      // kvParseWriteExtraRecords, close
};

Step continueAfterFailure(int step) {
    if (step == S_MN4003) return S_MAKER_NOTE;
    if (step == S_MAKER_NOTE) return S_EXIF;
    if (step == S_MN80) return S_ARRAYS;
    if (step == S_ARRAYS) return S_EXIF;
    if (step == S_EXIF || step == S_IDS) return S_MAKE;
    if (step >= S_MAKE && step <= S_B4_AGAIN) return S_AF;
    if (step >= S_AF && step <= S_266) return static_cast<Step>(step + 1);
    return S_CLOSE;
}

// Runs writers one after the other within a step until the first failure.
struct Writes {
    Status status;
    template <class Writer> void operator()(Writer write) {
        if (status.ok()) status = write();
    }
};

} // namespace

// Values of the records that more than one step uses.
void kvParseExifFileState::prepareRecordValues() {
    hasModelId_ = found(MN_0010);
    modelId_ = hasModelId_ ? u32(MN_0010) : 0;
    special_ = kvParseSpecialModelFlag(hasModelId_, modelId_);

    kvParseFocalBlock focal{};
    if (found(EM_FOCAL_LENGTH) && found(EM_FOCAL_PLANE_X) && found(EM_FOCAL_PLANE_Y) &&
        found(EM_FOCAL_PLANE_UNIT)) {
        hasFocalBlock_ = true;
        focal = {u32(EM_FOCAL_LENGTH, 0),  u32(EM_FOCAL_LENGTH, 1),  u32(EM_FOCAL_PLANE_X, 0),
                 u32(EM_FOCAL_PLANE_X, 1), u32(EM_FOCAL_PLANE_Y, 0), u32(EM_FOCAL_PLANE_Y, 1),
                 u16(EM_FOCAL_PLANE_UNIT)};
        if (kvParseModelHasRole(model_, ModelRole::FixedFocalPlane) != 0 && image_.width == 640 &&
            image_.height == 480) {
            focal.xNumerator = 640000;
            focal.xDenominator = 209;
            focal.yNumerator = 480000;
            focal.yDenominator = 156;
        }
    }
    // A focal length beyond 2047 mm marks the maker's focal values as not
    // usable; the focal record is then made from them and the image size.
    mn2Found_ = found(MN_0002);
    const uint32_t fd = u32(EM_FOCAL_LENGTH, 1);
    if (found(EM_FOCAL_LENGTH) && fd != 0 && u32(EM_FOCAL_LENGTH, 0) / fd > 2047 && mn2Found_) {
        mn2Found_ = false;
        const uint16_t w = imageCleared_ ? movie_.head.width : image_.width2;
        const uint16_t h = imageCleared_ ? movie_.head.height : image_.height2;
        if (!hasFocalBlock_ && w != 0 && h != 0) {
            const ValueView mn2 = direct(MN_0002);
            hasFocalBlock_ = true;
            focal = {u32(EM_FOCAL_LENGTH, 0),
                     fd,
                     uint32_t{w} * 1000,
                     kvParseTruncU32(u16Element(mn2, 2) / 1024.0 + 0.5),
                     uint32_t{h} * 1000,
                     kvParseTruncU32(u16Element(mn2, 3) / 1024.0 + 0.5),
                     2};
        }
    }
    std::memcpy(focalBlock_, &focal, sizeof focalBlock_);
}

// Record 256 from the 8 bytes at the offset of maker-note tag 0x83, which
// counts from the TIFF header; 0 when they cannot be read.
Status kvParseExifFileState::writeProp256(kvlStream *out) {
    uint16_t v = 0;
    if (found(MN_0083)) {
        const uint64_t header = isJpeg() ? uint64_t{exif_.fileOffset} + kApp1ToTiffHeader : 0;
        uint8_t bytes[8];
        if (source().readAt(header + u32(MN_0083), bytes, sizeof bytes).ok())
            v = kvParseProp256Value(modelId_, exif_.bigEndian, bytes, sizeof bytes);
        if (source().hostError() != 0) return Status::host(source().hostError());
    }
    return kvParseWriteU16Record(out, PROP_256, v);
}

// Record 262: the profile of an APP2 segment that is chunk 1 of 1 of an ICC
// profile, else IFD0's tag 34675.
Status kvParseExifFileState::writeIccProfile(kvlStream *out) {
    static const uint8_t kIccChunk[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O',
                                          'F', 'I', 'L', 'E', 0,   1,   1};
    constexpr uint32_t kHead = 4 + sizeof kIccChunk; // marker, length field, chunk head
    const kvlAppMarkerEntry &app2 = appMarkers_.app[2];
    if (app2.present != 0) {
        uint8_t head[sizeof kIccChunk];
        const bool read = source().readAt(uint64_t{app2.position} + 4, head, sizeof head).ok();
        if (source().hostError() != 0) return Status::host(source().hostError());
        if (read && std::memcmp(head, kIccChunk, sizeof head) == 0) {
            // The length field counts itself and the chunk head.
            if (app2.length < kHead - 2) return Code::OK;
            return kvParseWriteFileRangeRecord(source(), out, PROP_ICC_PROFILE,
                                               app2.position + kHead, app2.length - (kHead - 2));
        }
    }
    return kvParseWritePropertyRecord(out, PROP_ICC_PROFILE, nullptr, &main_[EM_ICC_PROFILE],
                                      Delivery::Allocated);
}

// Record 263: the IIM of an APP13 "Photoshop 3.0" segment whose first
// resource is 0x0404 with an empty name, else IFD0's tag 33723.
Status kvParseExifFileState::writeIim(kvlStream *out) {
    static const uint8_t kIimHead[24] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.',
                                         '0', 0,   '8', 'B', 'I', 'M', 4,   4,   0,   0,   0,   0};
    const kvlAppMarkerEntry &app13 = appMarkers_.app[13];
    if (app13.present != 0) {
        uint8_t head[sizeof kIimHead + 2];
        const bool read = source().readAt(uint64_t{app13.position} + 4, head, sizeof head).ok();
        if (source().hostError() != 0) return Status::host(source().hostError());
        if (read && std::memcmp(head, kIimHead, sizeof kIimHead) == 0)
            return kvParseWriteFileRangeRecord(source(), out, PROP_IIM, app13.position + 30,
                                               kvlGetU16BE(head + sizeof kIimHead));
    }
    return kvParseWritePropertyRecord(out, PROP_IIM, nullptr, &main_[EM_IPTC], Delivery::Allocated);
}

namespace {

// The properties the steps copy from maker-note tags: the maker-note list
// reads each of them.
constexpr uint16_t kNoteRecords[] = {
    PROP_MN0080, PROP_MN0081, PROP_MN0090_GROUP, PROP_MN0091,   PROP_MN0092, PROP_MN0093,
    PROP_MN0094, PROP_MN00A0, PROP_MN00A1,       PROP_MN00A2,   PROP_MN00A3, PROP_MN00A4,
    PROP_MN00B0, PROP_MN00B1, PROP_MN00B2,       PROP_MN00B3,   PROP_MN0010, PROP_MN0013,
    PROP_MN0015, PROP_MN000F, PROP_MN0090,       PROP_ROTATION, PROP_MN00AE, PROP_MN00B4,
    PROP_MN00B5, PROP_MN0012, PROP_MN0019,       PROP_MN0083,   PROP_MN00AA, PROP_MN00E0,
    PROP_MN4001, PROP_MN4002, PROP_MN4004};
static_assert(answersAll(kvParseMakerNoteRequestOfId, kNoteRecords,
                         uint16_t{kvParseMakerNoteCount}),
              "the maker-note list reads every tag the steps copy");

} // namespace

Status kvParseExifFileState::runStep(int step, kvlStream *out) {
    MakerArray mn1(direct(MN_0001));
    const MakerArray mn4(direct(MN_0004));
    const MakerArray mnA0(allocated(MN_00A0));
    // Records of the maker-note tag the catalogue places a property in.
    auto directRecord = [&](uint16_t id) {
        return kvParseWritePropertyRecord(out, id, nullptr, notes_.entry(makerNoteRequestOf(id)),
                                          Delivery::Direct);
    };
    auto allocatedRecord = [&](uint16_t id) {
        return kvParseWritePropertyRecord(out, id, nullptr, notes_.entry(makerNoteRequestOf(id)),
                                          Delivery::Allocated);
    };
    const bool group29 = kvParseIsModelInGroup(model_, 29) != 0;
    Writes w;
    // Records of maker-note values in order, until the first failure.
    auto noteRecords = [&](Delivery delivery, std::initializer_list<uint16_t> ids) {
        for (uint16_t id : ids)
            w([&] {
                return kvParseWritePropertyRecord(out, id, nullptr,
                                                  notes_.entry(makerNoteRequestOf(id)), delivery);
            });
        return w.status;
    };
    switch (step) {
    case S_MN4003:
        return kvParseWriteMn4003Records(out, nullptr, &notes_[MN_4003], mnA0, mn1, &derived133_);
    case S_MAKER_NOTE: {
        kvParseMakerNoteSources s;
        s.idTwo = kvParseExifIdTwoPair(mn1, mn4);
        s.mn5 = direct(MN_0005);
        if (mn2Found_) s.focal = kvParsePrepareFocal(direct(MN_0002), mn1, false, false);
        if (hasFocalBlock_) s.focalBlock = ValueView{focalBlock_, sizeof focalBlock_};
        s.mn4 = mn4;
        s.mn93 = MakerArray(allocated(MN_0093));
        s.modelId = modelId_;
        if (found(EM_ORIENTATION)) s.orientation = kvParseOrientationFromExif(u16(EM_ORIENTATION));
        if (mn1.present()) {
            // Word C: MN1 elements 3 and 4; none for 16-bit TIFFs and plain
            // Exif TIFFs, 4 for a JPEG carrying a TR2.
            uint32_t c = mn1.at(3) | uint32_t{mn1.at(4)} << 16;
            if (code_ == KVL_FILE_HEAP_TIFF16 ||
                (code_ == KVL_FILE_EXIF_TIFF && fileType_ == KVL_FILE_EXIF_TIFF))
                c = 0xFFFF;
            if (container_ == Container::JpegTr2) c = 4;
            if ((c & 0xFFFFu) != 0xFFFFu) s.id9 = kvParseLow16(c);
        }
        s.mn1 = mn1;
        s.mn0F = allocated(MN_000F);
        s.mn0C = direct(MN_000C);
        const uint32_t iso = kvParseExifIsoValue(direct(EM_ISO_SPEED), model_, mn4);
        if (iso != 0) s.iso = kvParseLow16(iso);
        // Word A: MN1 elements 4 and 5.
        const uint32_t a = mn1.size() >= 10 ? mn1.at(4) | uint32_t{mn1.at(5)} << 16 : 0xFFFF;
        if (a != 0xFFFF) s.id15 = kvParseLow16(a);
        return kvParseWriteMakerNoteRecords(out, StreamUse::AlreadyOpen, model_, special_, s);
    }
    case S_MN80: return noteRecords(Delivery::Direct, {PROP_MN0080, PROP_MN0081});
    case S_ARRAYS:
        if (group29) w([&] { return allocatedRecord(PROP_MN0090_GROUP); });
        return noteRecords(Delivery::Allocated,
                           {PROP_MN0091, PROP_MN0092, PROP_MN0093, PROP_MN0094, PROP_MN00A0,
                            PROP_MN00A1, PROP_MN00A2, PROP_MN00A3, PROP_MN00A4, PROP_MN00B0,
                            PROP_MN00B1, PROP_MN00B2, PROP_MN00B3});
    case S_EXIF: return kvParseWriteExifRecords(out, main_.list);
    case S_IDS: return noteRecords(Delivery::Direct, {PROP_MN0010, PROP_MN0013, PROP_MN0015});
    case S_MAKE:
        if (!found(EM_MAKE)) return Code::OK;
        return kvParseWriteMakeRecord(out, reinterpret_cast<const char *>(value(EM_MAKE)),
                                      main_[EM_MAKE].size);
    case S_MN0F:
        return kvParseIsModelInGroup(model_, 13) == 0 ? allocatedRecord(PROP_MN000F)
                                                      : Status(Code::OK);
    case S_MN90: return !group29 ? allocatedRecord(PROP_MN0090) : Status(Code::OK);
    case S_ROTATION: {
        w([&] { return directRecord(PROP_ROTATION); });
        if (!found(MN_0016) && code_ != KVL_FILE_TR2 && mn4.present()) {
            const std::optional<uint32_t> degrees = kvParseRotationFromMn4(mn4, special_);
            if (degrees) w([&] { return kvParseWriteU32Record(out, PROP_ROTATION, *degrees); });
        }
        return w.status;
    }
    case S_AE_B4_B5:
        return noteRecords(Delivery::Allocated, {PROP_MN00AE, PROP_MN00B4, PROP_MN00B5});
    case S_MN12:
        return hasModelId_ && (modelId_ & 0x80000000u) != 0 ? allocatedRecord(PROP_MN0012)
                                                            : Status(Code::OK);
    case S_MN19: return directRecord(PROP_MN0019);
    case S_MN83: return directRecord(PROP_MN0083);
    case S_MN3: return kvParseWriteMn3Record(out, direct(MN_0003));
    case S_B4_AGAIN:
        return found(MN_00B4) && !derived133_ ? allocatedRecord(PROP_MN00B4) : Status(Code::OK);
    case S_AF: {
        kvlFree(afList_);
        const Status built = kvParseBuildAfList(allocated(MN_0094), hasModelId_, modelId_,
                                                allocated(MN_0012), &afList_);
        return built.ok() ? kvParseWriteAfListRecord(out, afList_) : built;
    }
    case S_256: return writeProp256(out);
    case S_261: return kvParseWriteColorSpaceRecord(file_, out);
    case S_262: return writeIccProfile(out);
    case S_263: return writeIim(out);
    case S_265:
        return kvParseWriteU16Record(out, PROP_265, container_ == Container::JpegTr2 ? 1 : 0);
    case S_266:
        return found(EM_FILE_SOURCE)
                   ? kvParseWriteU16Record(out, PROP_266, value(EM_FILE_SOURCE)[0])
                   : Status(Code::OK);
    case S_AA_E0: return noteRecords(Delivery::Allocated, {PROP_MN00AA, PROP_MN00E0});
    case S_TR2_ARRAYS:
        if (code_ != KVL_FILE_TR2 && container_ != Container::JpegTr2) return Code::OK;
        return noteRecords(Delivery::Allocated, {PROP_MN4001, PROP_MN4002, PROP_MN4004});
    case S_A0: return kvParseWriteMnA0Records(out, mnA0);
    default: return Code::OK;
    }
}

// The records of property stream 3 as a state machine over the steps: a
// failed step goes on where the sequence allows it, and the first failure
// is what the stream reports.
Status kvParseExifFileState::writeRecords(kvlStream *out) {
    Status last;
    Status first;
    int step = S_MN4003;
    while (step < S_CLOSE) {
        if (step == S_AA_E0 && !last.ok()) break;
        last = runStep(step, out);
        if (!last.ok() && first.ok()) first = last;
        step = !last.ok() ? continueAfterFailure(step) : step + 1;
    }
    const Status extra = kvParseWriteExtraRecords(source(), out);
    return first.ok() ? extra : first;
}

Status kvParseExifFileState::writeProperties(kvlStream *properties2, kvlStream *properties3) {
    prepareRecordValues();
    if (properties3 != nullptr) {
        int32_t err = 0;
        kvlStreamOpen(properties3, KVL_OPEN_CREATE, &err);
        if (err != 0) return Status::fromSlot(err);
        Status status = writeRecords(properties3);
        kvlStreamClose(properties3, &err);
        if (status.ok()) status = Status::fromSlot(err);
        if (!status.ok()) return status;
    }
    const ValueView comment = allocated(EM_USER_COMMENT);
    if (!comment.present() || comment.size() <= 8) return Code::OK;
    return kvParseWriteOwnStream(
        properties2,
        [](kvlStream *s, const void *context) {
            return kvParseWriteUserCommentRecord(s, *static_cast<const ValueView *>(context));
        },
        &comment);
}

} // namespace kv::parse
