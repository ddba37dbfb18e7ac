// The sweep's rows of the parsing library's exports.
#include "exportSweep.h"
#include "exportSweepFiles.h"
#include "iimFixtures.h"

#include <array>

namespace export_sweep {
namespace parse_rows {
namespace {

// A file and the allocations the calls of a row family make on it at
// least (about half of what they made when the rows were written).
struct File {
    const char *name;
    const Bytes &(*bytes)();
    uint64_t floor;
};

// The files of every kind the image-file parser reads.
const File kCameraFiles[] = {{"camera JPEG", cameraJpeg, 2},
                             {"JE2 TR2", je2Tr2, 10},
                             {"JB1 TR2", jb1Tr2, 17},
                             {"JC2 TRW", jc2Trw, 5},
                             {"Exif-TIFF with IIM", exifTiffWithIim, 15}};

// What the image-file parser's exports fill: the information records, the
// three property streams and the image output.
struct Described {
    explicit Described(Call &c)
        : thumbnail(c.record("thumbnail head", filled<kvlPixmapHead>())),
          image(c.record("image", filled<PixmapInfo>())),
          aux(c.record("auxiliary record", filled<kvlAuxImageInfo>())),
          capture(c.record("capture", filled<kvlCaptureInfo>())),
          exposure(c.record("exposure", filled<kvlExposureInfo>())),
          fileType(c.record("file type", uint8_t(0xA5))), p1(c.propertyOutput("property stream 1")),
          p2(c.propertyOutput("property stream 2")), p3(c.propertyOutput("property stream 3")),
          out(c.output("image output")) {}
    kvlPixmapHead *thumbnail;
    PixmapInfo *image;
    kvlAuxImageInfo *aux;
    kvlCaptureInfo *capture;
    kvlExposureInfo *exposure;
    uint8_t *fileType;
    kvlStream *p1, *p2, *p3, *out;
};

struct ParserExport {
    const char *name;
    kvlResult (*call)(kvlStream *file, const Described &d);
};

const ParserExport kParserExports[] = {
    {"KVParseStream",
     [](kvlStream *f, const Described &d) {
         return KVParseStream(f, d.thumbnail, d.image, d.capture, d.exposure, d.fileType);
     }},
    {"KVParseStream2",
     [](kvlStream *f, const Described &d) {
         return KVParseStream2(f, d.thumbnail, d.image, d.aux, d.capture, d.exposure, d.fileType);
     }},
    {"KVParseThumbnailFileStream",
     [](kvlStream *f, const Described &d) {
         return KVParseThumbnailFileStream(f, 0, d.thumbnail, d.image, d.capture, d.exposure, d.p1,
                                           d.p2, d.p3);
     }},
    {"KVParseThumbnailFileStreamEx",
     [](kvlStream *f, const Described &d) {
         return KVParseThumbnailFileStreamEx(f, 0, d.thumbnail, d.image, d.capture, d.exposure,
                                             d.p1, d.p2, d.p3, d.out);
     }},
    {"KVParseGetFileStream",
     [](kvlStream *f, const Described &d) {
         return KVParseGetFileStream(f, 0, d.thumbnail, d.image, d.capture, d.exposure, d.p1, d.p2,
                                     d.p3, d.out);
     }},
    {"KVParseThumbnailFileStreamEx2",
     [](kvlStream *f, const Described &d) {
         return KVParseThumbnailFileStreamEx2(f, 0, d.thumbnail, d.image, d.aux, d.capture,
                                              d.exposure, d.p1, d.p2, d.p3, d.out);
     }},
    {"KVParseGetFileStream2",
     [](kvlStream *f, const Described &d) {
         return KVParseGetFileStream2(f, 0, d.thumbnail, d.image, d.aux, d.capture, d.exposure,
                                      d.p1, d.p2, d.p3, d.out);
     }},
    {"KVParseFullViewFileStream",
     [](kvlStream *f, const Described &d) {
         return KVParseFullViewFileStream(f, d.image, d.capture, d.exposure, d.p1, d.p2, d.p3);
     }},
    {"KVParseFullViewFileStreamEx",
     [](kvlStream *f, const Described &d) {
         return KVParseFullViewFileStreamEx(f, d.image, d.capture, d.exposure, d.p1, d.p2, d.p3,
                                            d.out);
     }},
    {"KVParseGetDCFThumbnail",
     [](kvlStream *f, const Described &d) { return KVParseGetDCFThumbnail(f, d.out); }},
};

// A property record of the id with the payload.
Bytes propertyRecord(uint16_t id, const Bytes &payload) {
    Bytes record(sizeof(kvlPropertyRecord) + payload.size());
    const auto length = uint32_t(payload.size());
    std::memcpy(record.data(), &id, 2);
    std::memcpy(record.data() + 2, &length, 4);
    std::copy(payload.begin(), payload.end(), record.begin() + 6);
    return record;
}

// The records the camera JPEG's parse gave, the list a copy of the parse's.
kvlPropertyRecord **cameraRecords() {
    static std::vector<kvlPropertyRecord *> list = parsedCameraJpeg().list;
    return list.data();
}

// A heap object of the JC2 file, made before the call and let go after it
// unless the call lets it go.
kvlHeapObject *jc2Heap(Call &c, bool freedByCall = false) {
    auto *heap = c.hold(kvlHeapObject{});
    uint8_t kind = 0;
    kvlSofInfo sof;
    kvlAppMarkerTable app;
    kvlTiffInfo tiff;
    EXPECT_EQ(kvParseGetPropHeapObject(c.source(jc2Trw()), &kind, heap, &sof, &app, &tiff), 0u);
    if (!freedByCall) c.releaseAfter([heap] { releaseHandedOut(*heap); });
    return heap;
}

// The Exif block of the camera JPEG, made before the call and let go after
// it.
kvlExifBuffer cameraExifBlock(Call &c) {
    auto *block = c.hold(kvlExifBuffer{});
    EXPECT_EQ(kvParseGetExifPropBufferWithReplace(c.source(cameraJpeg()), nullptr, nullptr, nullptr,
                                                  nullptr, block),
              0u);
    c.releaseAfter([block] { releaseHandedOut(*block); });
    return *block;
}

// A developed image's description.
PixmapInfo developedImage() {
    PixmapInfo image{};
    image.fileType = KVL_FILE_HEAP_JPEG;
    image.width = image.width2 = 64;
    image.height = image.height2 = 48;
    return image;
}

// ISO 400, a maker-note array and develop parameters, written back.
std::vector<Bytes> replacements() {
    return {propertyRecord(PROP_ISO, {0x90, 0x01}), propertyRecord(PROP_MN1_5, {7, 0, 8, 0}),
            propertyRecord(PROP_DEVELOP_PARAMS, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})};
}

Row replaceRow(const char *exportName, const File &f, bool second) {
    return {exportName, f.name, f.floor, [file = f.bytes, second](Call &c) -> Invoke {
                kvlStream *f = c.rewritten("the file", file());
                kvlPropertyRecord **list = c.propertyRecords(replacements());
                auto *capture = c.hold(parsedCameraJpeg().capture);
                if (second)
                    return [=] {
                        return KVParseReplaceProperties2(f, nullptr, nullptr, capture, nullptr,
                                                         list);
                    };
                return [=] { return KVParseReplaceProperties(f, nullptr, capture, nullptr, list); };
            }};
}

// The file-type probe and each of the image-file parser's exports over each
// file.
std::vector<Row> parserRows() {
    std::vector<Row> rows;
    for (const File &file : kCameraFiles)
        rows.push_back({"kvParseGetFileType", file.name, 1, [file](Call &c) -> Invoke {
                            kvlStream *f = c.source(file.bytes());
                            auto *code = c.record("code", uint8_t(0xA5));
                            auto *model = c.record("model", filled<std::array<char, 32>>());
                            auto *make = c.record("make", filled<std::array<char, 32>>());
                            return [=] {
                                return kvParseGetFileType(f, code, model->data(), make->data());
                            };
                        }});
    for (const ParserExport &e : kParserExports)
        for (const File &file : kCameraFiles)
            rows.push_back({e.name, file.name, file.floor, [e, file](Call &c) -> Invoke {
                                kvlStream *f = c.source(file.bytes());
                                const Described d(c);
                                return [e, f, d] { return e.call(f, d); };
                            }});
    return rows;
}

std::vector<Row> otherRows() {
    return {
        {"KVParseGetJPEGInfo", "camera JPEG", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             auto *info = c.record("information", filled<kvlJpegInfo>());
             return [=] { return KVParseGetJPEGInfo(f, info); };
         }},
        {"KVParseGetSOFData", "camera JPEG", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("frame header");
             return [=] { return KVParseGetSOFData(f, out); };
         }},
        {"KVParseSoundProperties", "WAVE memo", kMakesNone,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(waveMemo());
             auto *info = c.record("sound", kvlSoundInfo{7, 9, 0, 0, 0, 0, 0});
             return [=] { return KVParseSoundProperties(f, info, 0); };
         }},
        {"KVEstimateSoundProperties", "DCF name", kMakesNone,
         [](Call &c) -> Invoke {
             auto *info = c.record("sound", kvlSoundInfo{});
             return [=] { return KVEstimateSoundProperties("SND_0123.WAV", 5500, 77, info, 0); };
         }},
        {"KVParseGetWAVEInfo", "WAVE memo", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(waveMemo());
             auto *info = c.record("format", filled<kvlWaveInfo>());
             return [=] { return KVParseGetWAVEInfo(f, info); };
         }},
        {"kvParseExifProperty", "camera JPEG's Exif block", 1,
         [](Call &c) -> Invoke {
             kvlExifBuffer given = cameraExifBlock(c);
             given.bigEndian = 0;
             given.ifd0Offset = 0;
             auto *block = c.record("the Exif block", given);
             auto *orientation = c.record("orientation", std::array<uint8_t, 8>{});
             auto *thumbnailAt = c.record("thumbnail offset", std::array<uint8_t, 8>{});
             auto *make = c.hold<void *>(nullptr);
             auto *makerNote = c.hold<void *>(nullptr);
             std::vector<kvlExifRequest> list = {
                 {EXIF_REQ_VALUE, 271, 2, 0, uintptr_t(make), 0, 0},
                 {EXIF_REQ_VALUE, 274, 3, 0, uintptr_t(orientation->data()), 8, 0},
                 {EXIF_REQ_LOCATE, 272, 2, 0, 0, 0, 0},
                 {EXIF_REQ_ENTER, 34665, 4, 0, 0, 0, 0},
                 {EXIF_REQ_VALUE, 37500, 7, 0, uintptr_t(makerNote), 0, 0},
                 {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
                 {EXIF_REQ_NEXT_IFD, 0, 0, 0, 0, 0, 0},
                 {EXIF_REQ_VALUE, 513, 4, 0, uintptr_t(thumbnailAt->data()), 8, 0},
                 {EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
             auto *requests = c.record("requests", list);
             c.handedOutBlock("Make", make, &(*requests)[0].size);
             c.handedOutBlock("maker note", makerNote, &(*requests)[4].size);
             return [=] { return kvParseExifProperty(block, requests->data()); };
         }},
        {"kvParseCreateExifProperty", "IFD0 with an Exif IFD", 1,
         [](Call &c) -> Invoke {
             static const uint16_t orientation = 6;
             static const char model[] = "Kivra Omega 1X";
             static const uint32_t exposure[2] = {1, 250};
             std::vector<kvlExifRequest> list = {
                 {EXIF_REQ_VALUE, 272, 2, 0, uintptr_t(model), sizeof model, 0},
                 {EXIF_REQ_VALUE, 274, 3, 0, uintptr_t(&orientation), 2, 0},
                 {EXIF_REQ_ENTER, 34665, 4, 0, 0, 0, 0},
                 {EXIF_REQ_VALUE, 33434, 5, 0, uintptr_t(exposure), 8, 0},
                 {EXIF_REQ_LOCATE, 37500, 7, 0, 0, 16, 0},
                 {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
                 {EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
             auto *requests = c.record("requests", list);
             auto *out = c.handedOut<kvlExifBuffer>("the Exif block");
             return [=] { return kvParseCreateExifProperty(requests->data(), out, 1); };
         }},
        {"kvParseFreeExifBuffer", "a built Exif block", kMakesNone,
         [](Call &c) -> Invoke {
             std::vector<kvlExifRequest> list = {{EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
             auto *block = c.handedOut<kvlExifBuffer>("the Exif block");
             EXPECT_EQ(kvParseCreateExifProperty(list.data(), block, 0), 0u);
             return [=] { return kvParseFreeExifBuffer(block); };
         }},
        {"kvParseHeapObject", "JC2 TRW's heap", 1,
         [](Call &c) -> Invoke {
             const kvlHeapObject *heap = jc2Heap(c);
             auto *engineRecord = c.hold<void *>(nullptr);
             auto *cameraRecord = c.hold<void *>(nullptr);
             auto *shot = c.record("shot values", std::array<uint8_t, 40>{});
             std::vector<kvlHeapRequest> list = {
                 {0x10AA, 0, engineRecord, 0}, {0x102A, 0, shot->data(), 40},
                 {0x300B, 0, nullptr, 0},      {0x10AA, 0, cameraRecord, 0},
                 {0, 0, nullptr, 0},           {0, 0, nullptr, 0}};
             auto *requests = c.record("requests", list);
             c.handedOutBlock("engine's record", engineRecord, &(*requests)[0].size);
             c.handedOutBlock("camera's record", cameraRecord, &(*requests)[3].size);
             return [=] { return kvParseHeapObject(*heap, requests->data()); };
         }},
        {"kvParseMergePropertiesIntoHeapObject", "JC2 TRW's heap", 1,
         [](Call &c) -> Invoke {
             const kvlHeapObject *heap = jc2Heap(c);
             static const char comment[] = "merged";
             std::vector<kvlHeapRequest> list = {
                 {0x0805, 1, const_cast<char *>(comment), sizeof comment}, {0, 0, nullptr, 0}};
             auto *requests = c.record("requests", list);
             auto *out = c.handedOut<kvlHeapObject>("the heap made");
             return
                 [=] { return kvParseMergePropertiesIntoHeapObject(heap, requests->data(), out); };
         }},
        {"kvParseFreeHeapObject", "JC2 TRW's heap", kMakesNone,
         [](Call &c) -> Invoke {
             const kvlHeapObject heap = *jc2Heap(c, true);
             return [=] { return kvParseFreeHeapObject(heap); };
         }},
        {"kvParseGetPropHeapObject", "JC2 TRW", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(jc2Trw());
             auto *kind = c.record("kind", uint8_t(0xA5));
             auto *heap = c.handedOut<kvlHeapObject>("heap");
             auto *sof = c.record("frame header", filled<kvlSofInfo>());
             auto *app = c.record("APP markers", filled<kvlAppMarkerTable>());
             auto *tiff = c.record("TIFF information", filled<kvlTiffInfo>());
             return [=] { return kvParseGetPropHeapObject(f, kind, heap, sof, app, tiff); };
         }},
        {"KVParseGetRttIDLatest", "none", kMakesNone,
         [](Call &c) -> Invoke {
             auto *id = c.record("id", uint16_t(0));
             return [=] { return KVParseGetRttIDLatest(id); };
         }},
        {"kvParseGetDCFMakerNote", "camera JPEG", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             auto *info = c.record("where", filled<kvlMakerNoteInfo>());
             kvlStream *out = c.output("maker note");
             return [=] { return kvParseGetDCFMakerNote(f, info, out); };
         }},
        {"kvParseGetJpegDataFromKvRAW", "JC2 TRW", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(jc2Trw());
             kvlStream *out = c.output("JPEG");
             return [=] { return kvParseGetJpegDataFromKvRAW(f, 1, out); };
         }},
        {"_cropStream", "camera JPEG", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("bytes");
             return [=] { return _cropStream(f, 100, 200, out); };
         }},
        {"kvParseGetTWAINThumbnailDataFromTiffRAW", "camera TR2", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraTr2());
             auto *width = c.record("width", uint16_t(0xA5A5));
             auto *height = c.record("height", uint16_t(0xA5A5));
             kvlStream *out = c.output("thumbnail");
             return [=] { return kvParseGetTWAINThumbnailDataFromTiffRAW(f, width, height, out); };
         }},
        {"kvParseGetLCDDataFromTiffRAW", "camera TR2", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraTr2());
             auto *width = c.record("width", uint16_t(0xA5A5));
             auto *height = c.record("height", uint16_t(0xA5A5));
             kvlStream *out = c.output("preview");
             return [=] { return kvParseGetLCDDataFromTiffRAW(f, width, height, out); };
         }},
        {"kvParseGetLCDLocationFromTiffRAW", "camera TR2", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraTr2());
             auto *offset = c.record("offset", uint32_t(0xA5A5A5A5));
             auto *length = c.record("length", uint32_t(0xA5A5A5A5));
             return [=] { return kvParseGetLCDLocationFromTiffRAW(f, offset, length); };
         }},
        {"kvParseGetMainImageFromTR2", "camera TR2", 5,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraTr2());
             auto *info = c.record("raw strip", kvlMainImageInfo{});
             kvlStream *out = c.output("raw strip");
             return [=] { return kvParseGetMainImageFromTR2(f, info, out); };
         }},
        {"kvParseGetOptionAreaData", "JE2 TR2 with stored parameters", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(je2Tr2WithStoredParameters());
             auto *size = c.record("size", uint32_t(9000));
             auto *buffer = c.record("record", Bytes(9000, 0xA5));
             return [=] { return kvParseGetOptionAreaData(f, size, buffer->data()); };
         }},
        {"KVParseHasTavexOptionalData", "JE2 TR2 with stored parameters", kMakesNone,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(je2Tr2WithStoredParameters());
             auto *flag = c.record("flag", uint16_t(0xA5A5));
             return [=] { return KVParseHasTavexOptionalData(f, flag); };
         }},
    };
}

// One tag of a file: maker-note tag 1 of the camera JPEG, IFD0's Model of a
// TR2 file, in the table's capacity or the caller's.
std::vector<Row> tagRows() {
    struct Tag {
        const char *fixture;
        const Bytes &(*file)();
        uint16_t tag, where;
        uint32_t capacity; // 0: the table's
    };
    std::vector<Row> rows;
    for (const Tag &t : {Tag{"camera JPEG", cameraJpeg, 1, 1, 0}, Tag{"JE2 TR2", je2Tr2, 272, 0, 0},
                         Tag{"camera JPEG", cameraJpeg, 1, 1, 64}}) {
        rows.push_back(
            {t.capacity == 0 ? "kvParseGetTagData" : "kvParseGetTagDataSized", t.fixture, 1,
             [t](Call &c) -> Invoke {
                 kvlStream *f = c.source(t.file());
                 auto *type = c.record("type", uint16_t(0xA5A5));
                 auto *count = c.record("count", uint32_t(0xA5A5A5A5));
                 auto *value = c.record("value", Bytes(t.capacity == 0 ? 392 : t.capacity, 0xA5));
                 return [=] {
                     return t.capacity == 0
                                ? kvParseGetTagData(f, t.tag, t.where, type, count, value->data())
                                : kvParseGetTagDataSized(f, t.tag, t.where, type, count,
                                                         value->data(), t.capacity);
                 };
             }});
    }
    return rows;
}

// The builders of developed output, from the camera JPEG's parse.
std::vector<Row> outputRows() {
    using Build = kvlResult(KVL_STDCALL *)(const PixmapInfo *, const kvlCaptureInfo *,
                                           const kvlExposureInfo *, kvlPropertyRecord *const *,
                                           kvlExifBuffer *);
    std::vector<Row> rows;
    for (const auto &[name, build] :
         {std::pair<const char *, Build>{"kvParseCreateExifPropBuffer",
                                         kvParseCreateExifPropBuffer},
          {"kvParseCreateExifPropBufferEx", kvParseCreateExifPropBufferEx},
          {"kvParseCreateLossLessPropBuffer", kvParseCreateLossLessPropBuffer}}) {
        rows.push_back({name, "camera JPEG's records", 1, [build = build](Call &c) -> Invoke {
                            const ParsedFile &p = parsedCameraJpeg();
                            auto *out = c.handedOut<kvlExifBuffer>("the Exif block");
                            return [=, &p] {
                                return build(&p.image, &p.capture, &p.exposure, cameraRecords(),
                                             out);
                            };
                        }});
    }
    rows.push_back({"kvParseCreateMakerNote", "camera JPEG's records", 1, [](Call &c) -> Invoke {
                        const ParsedFile &p = parsedCameraJpeg();
                        kvlMakerNoteBuffer wanted{};
                        wanted.bigEndian = 1;
                        auto *out = c.handedOut("the maker note", wanted);
                        return [=, &p] {
                            return kvParseCreateMakerNote(&p.image, &p.capture, &p.exposure,
                                                          cameraRecords(), out);
                        };
                    }});
    rows.push_back(
        {"kvParseFreeMakerNoteBuffer", "a built maker note", kMakesNone, [](Call &c) -> Invoke {
             const ParsedFile &p = parsedCameraJpeg();
             auto *note = c.handedOut("the maker note", kvlMakerNoteBuffer{});
             EXPECT_EQ(
                 kvParseCreateMakerNote(&p.image, &p.capture, &p.exposure, cameraRecords(), note),
                 0u);
             return [=] { return kvParseFreeMakerNoteBuffer(note); };
         }});
    rows.push_back({"kvParseGetHeapObjectDeveloped", "JC2 TRW", 1, [](Call &c) -> Invoke {
                        kvlStream *f = c.source(jc2Trw());
                        auto *image = c.hold(developedImage());
                        auto *out = c.handedOut<kvlHeapObject>("the heap");
                        return [=] { return kvParseGetHeapObjectDeveloped(f, image, 1, 1, out); };
                    }});
    using Create = kvlResult(KVL_STDCALL *)(kvlStream *, const PixmapInfo *, const kvlCaptureInfo *,
                                            const kvlExposureInfo *, kvlPropertyRecord *const *,
                                            kvlHeapObject *);
    for (const auto &[name, create] :
         {std::pair<const char *, Create>{"kvParseCreateHeapObject", kvParseCreateHeapObject},
          {"kvParseCreateHeapObjectEx", kvParseCreateHeapObjectEx}}) {
        rows.push_back({name, "JC2 TRW", 8, [create = create](Call &c) -> Invoke {
                            const ParsedFile &p = parsedJc2Trw();
                            kvlStream *f = c.source(jc2Trw());
                            auto *out = c.handedOut<kvlHeapObject>("the heap");
                            return [=, &p] {
                                return create(f, &p.image, &p.capture, &p.exposure, p.list.data(),
                                              out);
                            };
                        }});
    }
    rows.push_back({"kvParseCreateHeapObjectEx2", "JC2 TRW", 8, [](Call &c) -> Invoke {
                        const ParsedFile &p = parsedJc2Trw();
                        kvlStream *f = c.source(jc2Trw());
                        auto *extra = c.hold(kvlHeapExtraInfo{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
                        auto *out = c.handedOut<kvlHeapObject>("the heap");
                        return [=, &p] {
                            return kvParseCreateHeapObjectEx2(f, &p.image, &p.capture, &p.exposure,
                                                              p.list.data(), extra, out);
                        };
                    }});
    rows.push_back({"KVParseSetDeveloped", "JC2 TRW", 6, [](Call &c) -> Invoke {
                        kvlStream *f = c.source(jc2Trw());
                        return [=] { return KVParseSetDeveloped(f, 0, 0); };
                    }});
    for (const bool second : {false, true}) {
        const char *name = second ? "KVParseReplaceProperties2" : "KVParseReplaceProperties";
        for (const File &f : {File{"camera TR2", cameraTr2, 12}, File{"camera JPEG", cameraJpeg, 1},
                              File{"JC2 TRW", jc2Trw, 5}})
            rows.push_back(replaceRow(name, f, second));
    }
    rows.push_back({"kvParseGetExifPropBufferWithReplace", "camera JPEG", 1, [](Call &c) -> Invoke {
                        kvlStream *f = c.source(cameraJpeg());
                        kvlPropertyRecord **list = c.propertyRecords(replacements());
                        auto *out = c.handedOut<kvlExifBuffer>("the Exif block");
                        return [=] {
                            return kvParseGetExifPropBufferWithReplace(f, nullptr, nullptr, nullptr,
                                                                       list, out);
                        };
                    }});
    rows.push_back(
        {"_GetHeapRecordEntryPtr", "JC2 TRW's heap", 1, [](Call &c) -> Invoke {
             const kvlHeapObject *heap = jc2Heap(c);
             std::vector<kvlHeapRequest> list = {{0x300A, 1, nullptr, 0}, {0x10AA, 1, nullptr, 0},
                                                 {0x102A, 1, nullptr, 0}, {0, 0, nullptr, 0},
                                                 {0x2007, 1, nullptr, 0}, {0, 0, nullptr, 0}};
             auto *requests = c.record("requests", list);
             auto *cursor = c.hold(requests->data());
             // Where the records lie in the heap, and where the cursor ends.
             c.readAfter("places", [=] {
                 std::vector<uint32_t> places;
                 for (const kvlHeapRequest &r : *requests)
                     places.push_back(r.dest == nullptr ? 0
                                                        : uint32_t(static_cast<uint8_t *>(r.dest) -
                                                                   heap->heapStart));
                 places.push_back(uint32_t(*cursor - requests->data()));
                 return compared(places);
             });
             return [=] { return kvlResult(_GetHeapRecordEntryPtr(*heap, cursor)); };
         }});
    return rows;
}

std::vector<Row> iimAndIccRows() {
    std::vector<Row> rows;
    const File iimFiles[] = {{"camera JPEG", cameraJpeg, 2},
                             {"Exif-TIFF with IIM", exifTiffWithIim, 5},
                             {"camera JPEG without IIM", plainCameraJpeg, 8}};
    for (const File &file : iimFiles) {
        // A file without IIM gives the datasets of a default block.
        const kvlResult clean =
            file.bytes == plainCameraJpeg ? KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, 0x50) : 0;
        rows.push_back({"KVParseGetIIMInfo",
                        file.name,
                        file.floor,
                        [file](Call &c) -> Invoke {
                            kvlStream *f = c.source(file.bytes());
                            kvlStream *out = c.output("datasets");
                            return [=] { return KVParseGetIIMInfo(f, out); };
                        },
                        {},
                        clean});
        rows.push_back({"KVParseSetIIMInfo", file.name, file.floor, [file](Call &c) -> Invoke {
                            kvlStream *f = c.source(file.bytes());
                            kvlStream *out = c.output("the file with IIM");
                            return [=] { return KVParseSetIIMInfo(f, captionDatasetArray(), out); };
                        }});
        if (clean == 0)
            rows.push_back(
                {"KVParseReplaceIIMInfo", file.name, file.floor, [file](Call &c) -> Invoke {
                     kvlStream *f = c.rewritten("the file", file.bytes());
                     return [=] { return KVParseReplaceIIMInfo(f, captionDatasetArray()); };
                 }});
    }
    rows.push_back({"KVParseMakePreserveIIMInfo", "dataset records", 1, [](Call &c) -> Invoke {
                        kvlStream *datasets = c.source(captionDatasets());
                        kvlStream *out = c.output("preserved block");
                        return [=] { return KVParseMakePreserveIIMInfo(1, datasets, out); };
                    }});
    rows.push_back({"KVParseMakePreserveIIMInfo", "dataset array", 1, [](Call &c) -> Invoke {
                        kvlStream *out = c.output("preserved block");
                        return [=] {
                            return KVParseMakePreserveIIMInfo(2, captionDatasetArray(), out);
                        };
                    }});
    rows.push_back({"KVParseReadPreserveIIMInfo", "preserved block", 1, [](Call &c) -> Invoke {
                        static const Bytes preserved = fixtures::preservedIim(
                            {fixtures::iimText(2, 5, "t"), fixtures::iimText(2, 120, "c")});
                        kvlStream *f = c.source(preserved);
                        kvlStream *out = c.output("datasets");
                        return [=] { return KVParseReadPreserveIIMInfo(f, out); };
                    }});

    // An embedded profile, and profile files for a colour space decided
    // from a file without one or given without a file.
    const kvlResult fromProfileFile = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, 0x50);
    struct Profile {
        const char *fixture;
        const Bytes &(*file)();
        uint64_t floor;
        uint32_t colourSpace;
        kvlResult clean;
    };
    for (const Profile &p : {Profile{"camera JPEG", cameraJpeg, 2, 0x7FFFFFFF, 0},
                             Profile{"JE2 TR2, space decided", je2Tr2, 8, 0, fromProfileFile},
                             Profile{"no file, Adobe RGB", nullptr, 1, 2, fromProfileFile}}) {
        rows.push_back({"KVParseGetICCProfileData",
                        p.fixture,
                        p.floor,
                        [p](Call &c) -> Invoke {
                            kvlStream *f = p.file != nullptr ? c.source(p.file()) : nullptr;
                            kvlStream *out = c.output("profile");
                            return [=] { return KVParseGetICCProfileData(f, p.colourSpace, out); };
                        },
                        {kProfileFileUnread},
                        p.clean});
    }

    for (const uint8_t marker : {uint8_t(0xE2), uint8_t(0xED)}) {
        rows.push_back(
            {"KVParseCreateAppMarkerData",
             marker == 0xE2 ? "camera JPEG's ICC record" : "camera JPEG's IIM record", 1,
             [marker](Call &c) -> Invoke {
                 kvlStream *f = c.source(cameraJpeg());
                 auto *segment = c.handedOut("segment", kvlAppMarkerData{0xFF, marker, 0, nullptr});
                 return [=] {
                     return KVParseCreateAppMarkerData(f, nullptr, nullptr, nullptr,
                                                       cameraRecords(), segment);
                 };
             }});
    }
    rows.push_back(
        {"KVParseFreeAppMarkerData", "a built segment", kMakesNone, [](Call &c) -> Invoke {
             auto *segment = c.handedOut("segment", kvlAppMarkerData{0xFF, 0xE2, 0, nullptr});
             EXPECT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr,
                                                  cameraRecords(), segment),
                       0u);
             return [=] { return KVParseFreeAppMarkerData(segment); };
         }});
    for (const uint16_t tag : {uint16_t(33723), uint16_t(34675)}) {
        rows.push_back({"KVParseCreateTiffTagData",
                        tag == 33723 ? "camera JPEG's IIM record" : "camera JPEG's ICC record", 1,
                        [tag](Call &c) -> Invoke {
                            auto *data = c.handedOut("tag value", kvlTiffTagData{tag, 0, nullptr});
                            return [=] {
                                return KVParseCreateTiffTagData(nullptr, nullptr, nullptr, nullptr,
                                                                cameraRecords(), data);
                            };
                        }});
    }
    rows.push_back(
        {"KVParseFreeTiffTagData", "a built tag value", kMakesNone, [](Call &c) -> Invoke {
             auto *data = c.handedOut("tag value", kvlTiffTagData{34675, 0, nullptr});
             EXPECT_EQ(KVParseCreateTiffTagData(nullptr, nullptr, nullptr, nullptr, cameraRecords(),
                                                data),
                       0u);
             return [=] { return KVParseFreeTiffTagData(data); };
         }});
    return rows;
}

// The handles for addresses: a fixed table, no allocation.
std::vector<Row> addressRows() {
    static int target = 0;
    const auto registered = [](Call &c) {
        auto *handle = c.hold(uint32_t(0));
        EXPECT_EQ(kvParseRegisterAddressSized(&target, sizeof target, handle), 0u);
        c.releaseAfter([handle] { (void)kvParseReleaseAddress(*handle); });
        return handle;
    };
    return {
        {"kvParseRegisterAddress", "an address", kMakesNone,
         [](Call &c) -> Invoke {
             auto *handle = c.hold(uint32_t(0));
             c.releaseAfter([handle] { (void)kvParseReleaseAddress(*handle); });
             return [=] { return kvParseRegisterAddress(&target, handle); };
         }},
        {"kvParseRegisterAddressSized", "an address", kMakesNone,
         [](Call &c) -> Invoke {
             auto *handle = c.hold(uint32_t(0));
             c.releaseAfter([handle] { (void)kvParseReleaseAddress(*handle); });
             return [=] { return kvParseRegisterAddressSized(&target, 4, handle); };
         }},
        {"kvParseResolveAddress", "a registered address", kMakesNone,
         [registered](Call &c) -> Invoke {
             const uint32_t *handle = registered(c);
             return [=] { return kvParseResolveAddress(*handle) == &target ? 0u : 1u; };
         }},
        {"kvParseResolveAddressSized", "a registered address", kMakesNone,
         [registered](Call &c) -> Invoke {
             const uint32_t *handle = registered(c);
             auto *length = c.record("length", uint32_t(0));
             return
                 [=] { return kvParseResolveAddressSized(*handle, length) == &target ? 0u : 1u; };
         }},
        {"kvParseReleaseAddress", "a registered address", kMakesNone,
         [](Call &c) -> Invoke {
             auto *handle = c.hold(uint32_t(0));
             EXPECT_EQ(kvParseRegisterAddress(&target, handle), 0u);
             return [=] { return kvParseReleaseAddress(*handle); };
         }},
    };
}

} // namespace
} // namespace parse_rows

std::vector<Row> parseRows() {
    std::vector<Row> rows = parse_rows::parserRows();
    for (std::vector<Row> more :
         {parse_rows::otherRows(), parse_rows::tagRows(), parse_rows::outputRows(),
          parse_rows::iimAndIccRows(), parse_rows::addressRows()})
        rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

} // namespace export_sweep
