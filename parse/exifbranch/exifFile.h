// What the Exif-family branch keeps while it reads one file: the request
// lists, the information records it builds and what the property records
// are made from. Shared by the reading (exifBranch.cpp) and the property
// records (exifProperties.cpp).
#ifndef KV_PARSE_EXIF_FILE_H
#define KV_PARSE_EXIF_FILE_H

#include "probe/probedFile.h"
#include "props/exifRequests.h"
#include "props/propertyRecord.h"

#include <cstring>

namespace kv::parse {

class kvParseExifFileState {
public:
    // The file's probe found an Exif buffer: for a JPEG its block, for TIFF
    // files only the byte order and the IFD0 offset. code is the file-type
    // code the branch reads the file as.
    kvParseExifFileState(ProbedFile &file, uint32_t fileLength, uint8_t code);
    ~kvParseExifFileState();
    kvParseExifFileState(const kvParseExifFileState &) = delete;
    kvParseExifFileState &operator=(const kvParseExifFileState &) = delete;

    // The steps of a parse, in their order. Each answers OK or the status
    // that ends the branch.
    Status read();
    Status describe();
    void copyOut(kvlPixmapHead *thumbnail, PixmapInfo *image, kvlCaptureInfo *capture,
                 kvlExposureInfo *exposure, kvlAuxImageInfo *movie) const;
    Status deliverThumbnail(kvlStream *thumbnailStream);
    Status writeProperties(kvlStream *properties2, kvlStream *properties3);

    kvlExifBuffer &exif() { return exif_; }

private:
    // Requests.
    bool found(kvParseExifMainReq r) const { return main_.found(r); }
    bool found(kvParseMakerNoteReq r) const { return notes_.found(r); }
    const uint8_t *value(kvParseExifMainReq r) const {
        return reinterpret_cast<const uint8_t *>(main_[r].dest);
    }
    const uint8_t *value(kvParseMakerNoteReq r) const {
        return reinterpret_cast<const uint8_t *>(notes_[r].dest);
    }
    // Word k of a fixed-capacity value, 0 beyond what was delivered.
    uint16_t u16(kvParseExifMainReq r, uint32_t k = 0) const;
    uint32_t u32(kvParseExifMainReq r, uint32_t k = 0) const;
    uint32_t u32(kvParseMakerNoteReq r, uint32_t k = 0) const;
    ValueView direct(kvParseMakerNoteReq r) const {
        return kvParseExifValue(&notes_[r], Delivery::Direct);
    }
    ValueView allocated(kvParseMakerNoteReq r) const {
        return kvParseExifValue(&notes_[r], Delivery::Allocated);
    }
    ValueView direct(kvParseExifMainReq r) const {
        return kvParseExifValue(&main_[r], Delivery::Direct);
    }
    ValueView allocated(kvParseExifMainReq r) const {
        return kvParseExifValue(&main_[r], Delivery::Allocated);
    }
    bool isJpeg() const { return code_ == KVL_FILE_EXIF_JPEG; }

    Source &source() { return file_.source; }

    // Reading.
    Status readMakerNote();
    // Information records.
    bool findImageSize(uint16_t *width, uint16_t *height) const;
    void describeImage(uint16_t width, uint16_t height);
    void describeResolution(kvParseExifMainReq x, kvParseExifMainReq y, kvParseExifMainReq unit,
                            kvlPixmapHead *head) const;
    Status describeThumbnail();
    Status describeJpegThumbnail();
    void describeTiffThumbnail();
    void describeCapture();
    void describeExposure();
    kvlPixmapHead headWithSize(uint8_t fileType, uint16_t width, uint16_t height) const;

    // Property records (exifProperties.cpp).
    Status writeRecords(kvlStream *out);
    Status runStep(int step, kvlStream *out);
    Status writeProp256(kvlStream *out);
    Status writeIccProfile(kvlStream *out);
    Status writeIim(kvlStream *out);
    void prepareRecordValues();

    ProbedFile &file_;
    uint32_t fileLength_;
    kvlExifBuffer exif_; // the probe's buffer, which the walks may set up further
    kvlSofInfo sof_{};
    const kvlAppMarkerTable &appMarkers_;
    uint8_t code_;
    Container container_;

    kvParseExifMainRequests main_;
    kvParseMakerNoteRequests notes_;

    char model_[32] = {};  // IFD0 tag 272 cut to 31 characters, for every model rule
    uint8_t fileType_ = 0; // of the main image
    PixmapInfo image_{};
    bool imageCleared_ = false;
    kvlPixmapHead thumbnail_{};
    kvlAuxImageInfo movie_{};
    kvlCaptureInfo capture_{};
    kvlExposureInfo exposure_{};

    // The thumbnail's bytes: a range of the Exif block (JPEG) or of the file.
    enum class ThumbnailBytes { None, ExifBlock, FileRange };
    ThumbnailBytes thumbnailBytes_ = ThumbnailBytes::None;
    uint32_t thumbnailOffset_ = 0;
    uint32_t thumbnailLength_ = 0;

    // Values prepared for the property records.
    bool hasModelId_ = false;
    uint32_t modelId_ = 0;
    uint16_t special_ = 0;
    bool mn2Found_ = false;
    bool hasFocalBlock_ = false;
    uint8_t focalBlock_[26] = {};
    bool derived133_ = false;
    kvlAfList *afList_ = nullptr;
};

} // namespace kv::parse

#endif
