// The sweep's rows of the coding library's exports.
#include "exportSweep.h"
#include "exportSweepFiles.h"

namespace export_sweep {
namespace coding_rows {
namespace {

// A row is 96 x 3 = 288 bytes and the whole image 18432. Both sides are multiples of 16, so the
// image divides evenly into JPEG blocks of 8 x 8 or 16 x 16.
constexpr uint16_t kWidth = 96, kHeight = 64;

// 8-bit RGB rows of kWidth x kHeight as the coders take them.
PixmapInfo rowsDescription() {
    // Starts zeroed, so a field not set below reaches the coder as 0 and not as stack garbage.
    PixmapInfo info{};
    info.fileType = 2;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    // Both size pairs get the same numbers, so the rows are described as going through unscaled. A
    // caller passing these rows must use kHeight as its row count.
    info.width = info.width2 = kWidth;
    info.height = info.height2 = kHeight;
    info.aspect = info.aspect2 = 1.0f;
    info.xResolution = info.yResolution = 72;
    info.xResolution2 = info.yResolution2 = 72;
    info.bitsPerPixelOfFile = 2.0f;
    return info;
}

// An encoder writing to an output of the call, made before it and closed
// after it unless the call closed it.
KVCodeCoder **encoder(Call &c, kvlStream *out) {
    // The description and the coder slot belong to the call, not to this function: the returned
    // pointer and the release step below still use the slot after the function has returned.
    auto *info = c.hold(rowsDescription());
    auto *coder = c.hold<KVCodeCoder *>(nullptr);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. After a failed open the slot is still handed back.
    EXPECT_EQ(KVCode_Open(out, KVCODE_OPEN_ENCODE, info, 0, 0, 0, coder), 0u);
    // Reads the slot when it runs, not now. A coder that closed() has already closed left null
    // there, so it is not closed a second time.
    c.releaseAfter([coder] {
        if (*coder != nullptr) (void)KVCode_Close(*coder);
    });
    return coder;
}

// Closes the coder: its answer.
kvlResult closed(KVCodeCoder **coder) {
    // The answer is taken first and the slot nulled whatever it was, so that the release step of
    // encoder() also skips a coder whose close reported an error.
    const kvlResult answer = KVCode_Close(*coder);
    *coder = nullptr;
    return answer;
}

// An Exif-TIFF information object of the camera JPEG's records, made before
// the call and let go after it.
KVCodeExifTiffInfo *infoObject(Call &c) {
    // A reference to the shared parse result, so the addresses taken from it below do not point
    // into a local copy.
    const ParsedFile &p = parsedCameraJpeg();
    auto *object = c.hold<KVCodeExifTiffInfo *>(nullptr);
    EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivProps(3, &p.image, &p.capture, p.list.data(),
                                                          &p.exposure, &p.image, object),
              0u);
    // Frees without looking at the slot, unlike encoder(). A row that uses this object must
    // therefore not free it itself.
    c.releaseAfter([object] { (void)KVCode_FreeExifTiffInfoObject(*object); });
    return *object;
}

} // namespace

// In each row the outer lambda prepares streams, records and coders, and the closure it returns
// makes the export's call. Set-up calls to other exports belong in the outer part, so that the
// returned closure stands for the row's export alone.
std::vector<Row> rows() {
    // Built once and captured by value below, since the lambdas outlive this function and a
    // reference would dangle.
    const Bytes rows = rgbRows(kWidth, kHeight);
    return {
        {"KVCode_Open", "camera JPEG, decoder", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             auto *info = c.record("description", filled<PixmapInfo>());
             // A decoder takes no rows, hence the empty bytes and the count 0; the encoder row
             // below passes its pixels and kHeight instead.
             KVCodeCoder **coder = c.madeCoder({}, 0);
             // Copies the pointers only. The things they point to are owned by the call, so the
             // closure can run after this lambda has returned.
             return [=] { return KVCode_Open(f, KVCODE_OPEN_DECODE, info, 0, 0, 0, coder); };
         }},
        {"KVCode_Open", "RGB rows, encoder", 7,
         [rows](Call &c) -> Invoke {
             kvlStream *out = c.output("JPEG");
             auto *info = c.record("description", rowsDescription());
             KVCodeCoder **coder = c.madeCoder(rows, kHeight);
             return [=] { return KVCode_Open(out, KVCODE_OPEN_ENCODE, info, 0, 0, 0, coder); };
         }},
        {"KVCode_TransferData", "RGB rows to an encoder", kMakesNone,
         [rows](Call &c) -> Invoke {
             kvlStream *out = c.output("JPEG");
             // Opened during set-up, so the returned closure starts at the transfer.
             KVCodeCoder **coder = encoder(c, out);
             // The pixels are held by the call and the closure carries just a pointer to them,
             // which stays good until the transfer has run.
             const Bytes *held = c.hold(rows);
             // A transfer alone leaves the coder open. This step closes it afterwards and gives
             // the close's own answer, and the nulled slot keeps the release step from closing
             // again.
             c.then("closed", [coder] { return closed(coder); });
             return [=] { return KVCode_TransferData(*coder, held->data(), kHeight); };
         }},
        {"KVCode_Close", "an encoder given its rows", kMakesNone,
         [rows](Call &c) -> Invoke {
             kvlStream *out = c.output("JPEG");
             KVCodeCoder **coder = encoder(c, out);
             // The full 64 rows go in during set-up, so what the closing call finds is a complete
             // image.
             EXPECT_EQ(KVCode_TransferData(*coder, rows.data(), kHeight), 0u);
             // Goes through closed() and not straight to the export, because the slot must be null
             // before the release step of encoder() looks at it.
             return [=] { return closed(coder); };
         }},
        {"KVCode_EncodeView", "RGB rows", 7,
         [rows](Call &c) -> Invoke {
             kvlStream *f = c.source(rows);
             auto *info = c.hold(rowsDescription());
             kvlStream *out = c.output("JPEG");
             return [=] { return KVCode_EncodeView(f, info, out); };
         }},
        {"KVCode_DecodeView", "camera JPEG", 6,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("rows");
             return [=] { return KVCode_DecodeView(f, out, 0, 0, 0); };
         }},
        {"KVCode_RotateJPEG", "camera JPEG's JPEG data", 11,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("turned JPEG");
             return [=] { return KVCode_RotateJPEG(f, out, 1, 0); };
         }},
        {"KVCode_RotateJPEG", "camera JPEG as a whole file", 13,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             kvlStream *out = c.output("turned JPEG");
             // Differs from the row above in the last argument alone, 2 in place of 0; the turn is
             // 1 in both.
             return [=] { return KVCode_RotateJPEG(f, out, 1, 2); };
         }},
        // The source's properties as the parser reads them.
        {"KVCode_CreateExifTiffInfoObject", "camera JPEG", 25,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(cameraJpeg());
             auto *info = c.hold(rowsDescription());
             // The sizes match the description passed in, 96 x 64, and not those of the camera
             // JPEG behind the stream.
             KVCodeExifTiffInfo **object = c.madeInfoObject(kWidth, kHeight);
             return [=] { return KVCode_CreateExifTiffInfoObject(info, f, object); };
         }},
        {"KVCode_CreateExifTiffInfoObjectFromKivProps", "camera JPEG's records", 1,
         [](Call &c) -> Invoke {
             const ParsedFile &p = parsedCameraJpeg();
             KVCodeExifTiffInfo **object = c.madeInfoObject(p.image.width2, p.image.height2);
             // p is captured by reference on purpose: a plain [=] would copy the whole parsed file
             // into the closure, and the addresses passed on would point into that copy.
             return [=, &p] {
                 return KVCode_CreateExifTiffInfoObjectFromKivProps(
                     3, &p.image, &p.capture, p.list.data(), &p.exposure, &p.image, object);
             };
         }},
        {"KVCode_CreateExifTiffInfoObjectFromKivPropsEx", "camera JPEG's records", 1,
         [](Call &c) -> Invoke {
             const ParsedFile &p = parsedCameraJpeg();
             KVCodeExifTiffInfo **object = c.madeInfoObject(p.image.width2, p.image.height2);
             // Captured by value, so &thumbnail in the closure is the address of the closure's own
             // copy and is good for as long as the closure lives.
             const KVCodeThumbnailDescription thumbnail{1, 4, 8, 24, 1, 160, 120, 1.0f, 72, 72};
             return [=, &p] {
                 return KVCode_CreateExifTiffInfoObjectFromKivPropsEx(3, &p.image, &p.capture,
                                                                      p.list.data(), &p.exposure,
                                                                      &p.image, object, &thumbnail);
             };
         }},
        {"KVCode_ExifTiffWriterOpen", "an information object", 1,
         [](Call &c) -> Invoke {
             const ParsedFile &p = parsedCameraJpeg();
             // The object is freed by the release step registered in infoObject(), so this row
             // only lends it to the writer.
             KVCodeExifTiffInfo *object = infoObject(c);
             kvlStream *out = c.output("Exif-TIFF");
             // The rows take their size from the records the object was made from, not from kWidth
             // and kHeight, so that pixels and object agree.
             KVCodeCoder **writer =
                 c.madeCoder(rgbRows(p.image.width2, p.image.height2), p.image.height2);
             return [=] {
                 return KVCode_ExifTiffWriterOpen(out, nullptr, object,
                                                  reinterpret_cast<uint8_t *>(object) + 438,
                                                  nullptr, writer);
             };
         }},
        {"KVCode_FreeExifTiffInfoObject", "an information object", kMakesNone,
         [](Call &c) -> Invoke {
             const ParsedFile &p = parsedCameraJpeg();
             // Made here and not with infoObject(), whose release step would free the object once
             // more after this row's own call has done so.
             auto *object = c.hold<KVCodeExifTiffInfo *>(nullptr);
             EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivProps(
                           3, &p.image, &p.capture, p.list.data(), &p.exposure, &p.image, object),
                       0u);
             return [=] { return KVCode_FreeExifTiffInfoObject(*object); };
         }},
        {"KVCode_GetExifTiffThumbnailRaw", "Exif-TIFF with IIM", 1,
         [](Call &c) -> Invoke {
             kvlStream *f = c.source(exifTiffWithIim());
             auto *head = c.record("description", filled<kvlPixmapHead>());
             kvlStream *out = c.output("thumbnail rows");
             // A start value that is neither 0 nor a likely size, so a size the call left alone
             // can be told from one it wrote.
             auto *size = c.record("size", uint32_t(0xA5A5A5A5));
             return [=] { return KVCode_GetExifTiffThumbnailRaw(f, head, out, size); };
         }},
    };
}

} // namespace coding_rows

std::vector<Row> codingRows() { return coding_rows::rows(); }

} // namespace export_sweep
