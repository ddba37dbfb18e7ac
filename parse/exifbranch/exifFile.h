// What the Exif-family branch keeps while it reads one file: the request
// lists, the information records it builds and what the property records
// are made from. Shared by the reading (exifBranch.cpp) and the property
// records (exifProperties.cpp).
#ifndef KV_PARSE_EXIF_FILE_H
#define KV_PARSE_EXIF_FILE_H

#include "io/source.h"
#include "props/exifRequests.h"
#include "props/propertyRecord.h"

#include <cstring>

namespace kv::parse {

class kvParseExifFileState {
public:
    kvParseExifFileState(kvlStream *source, uint32_t fileLength, const kvlExifBuffer &exif,
                         const kvlSofInfo *sof, const kvlAppMarkerTable &appMarkers, uint8_t code,
                         uint16_t container);
    ~kvParseExifFileState();
    kvParseExifFileState(const kvParseExifFileState &) = delete;
    kvParseExifFileState &operator=(const kvParseExifFileState &) = delete;

    // The steps of a parse, in their order. Each returns 0 or the status that
    // ends the branch.
    uint32_t read();
    uint32_t describe();
    void copyOut(kvlPixmapHead *thumbnail, PixmapInfo *image, kvlCaptureInfo *capture,
                 kvlExposureInfo *exposure, kvlAuxImageInfo *movie) const;
    uint32_t deliverThumbnail(kvlStream *thumbnailStream);
    int32_t writeProperties(kvlStream *properties2, kvlStream *properties3);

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
    kvParseSource direct(kvParseMakerNoteReq r) const {
        return kvParseExifSource(&notes_[r], false);
    }
    kvParseSource allocated(kvParseMakerNoteReq r) const {
        return kvParseExifSource(&notes_[r], true);
    }
    kvParseSource direct(kvParseExifMainReq r) const { return kvParseExifSource(&main_[r], false); }
    kvParseSource allocated(kvParseExifMainReq r) const {
        return kvParseExifSource(&main_[r], true);
    }
    bool isJpeg() const { return code_ == KVL_FILE_EXIF_JPEG; }

    // Reading.
    uint32_t readMakerNote();
    // Information records.
    bool findImageSize(uint16_t *width, uint16_t *height) const;
    void describeImage(uint16_t width, uint16_t height);
    void describeResolution(kvParseExifMainReq x, kvParseExifMainReq y, kvParseExifMainReq unit,
                            kvlPixmapHead *head) const;
    void describeThumbnail();
    void describeJpegThumbnail();
    void describeTiffThumbnail();
    void describeCapture();
    void describeExposure();
    kvlPixmapHead headWithSize(uint8_t fileType, uint16_t width, uint16_t height) const;

    // Property records (exifProperties.cpp).
    int32_t writeRecords(kvlStream *out);
    int32_t runStep(int step, kvlStream *out);
    int32_t writeProp256(kvlStream *out);
    int32_t writeIccProfile(kvlStream *out);
    int32_t writeIim(kvlStream *out);
    bool readAt(uint64_t position, void *bytes, uint32_t n, int32_t *hostError);
    void prepareRecordValues();

    kvlStream *source_;
    kvParseInternalStream istream_{};
    uint32_t fileLength_;
    kvlExifBuffer exif_;
    kvlSofInfo sof_{};
    const kvlAppMarkerTable &appMarkers_;
    uint8_t code_;
    uint16_t container_;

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
