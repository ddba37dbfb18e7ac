// Property replacement in Exif data: the Exif block of a JPEG in memory, or
// the TIFF structure of an Exif TIFF or TR2 file through its stream. Every
// value is written over the bytes the file already holds for it: the two
// request lists locate the values in place, the rewrite changes them (in the
// block, or in copies read from the stream), and only then are the changed
// copies written back, so a file that the rewrite refuses is left untouched.
#ifndef KV_PARSE_EXIF_REPLACE_H
#define KV_PARSE_EXIF_REPLACE_H

#include "exif/ifdWalk.h"
#include "probe/container.h"
#include "props/recordList.h"
#include "replace/makerArrays.h"
#include "replace/replaceValue.h"

namespace kv::parse {

// The kind a request gets once the rewrite has changed its value.
constexpr uint16_t EXIF_REQ_CHANGED = 6;

class kvParseExifRewrite {
public:
    // Memory mode works on `exif` (Exif JPEGs, also those carrying a TR2);
    // stream mode on `ref` (Exif TIFFs and TR2 files), whose reader this
    // object opens and closes.
    kvParseExifRewrite(kvlExifBuffer *exif, kvlExifStreamRef *ref, Container container);
    ~kvParseExifRewrite();
    kvParseExifRewrite(const kvParseExifRewrite &) = delete;
    kvParseExifRewrite &operator=(const kvParseExifRewrite &) = delete;

    // Walks the main list and, when Make is exactly "Tavex", the maker-note
    // list; locates maker-note tag 0xD0 whatever the make. A failing main
    // walk is the result; a failing maker-note walk leaves its values unfound.
    Status locate();
    // Changes the located values (nothing reaches a file yet).
    void apply(const kvlSofInfo *size, const PixmapInfo *description,
               const PixmapInfo *description2, const kvlCaptureInfo *capture,
               const kvlExposureInfo *exposure, kvlPropertyRecord *const *list);
    // Stores the trailer's stream offset into maker-note tag 0xD0 when the
    // maker note holds it as one LONG; false when it does not.
    bool setTrailerOffset(uint32_t offset);
    // Stream mode: writes every changed value back over its place in the
    // file, main list first, in list order. The first failure is the result
    // (the host's own error when one of its callbacks failed). Memory mode: 0.
    Status writeBack();

    // Entries of the two request lists, and of the list of tag 0xD0.
    static constexpr uint16_t kMainCount = 47;
    static constexpr uint16_t kNoteCount = 48;
    static constexpr uint16_t kTagCount = 2;

private:
    kvParseFileSpan mainSpan(uint16_t slot);
    kvParseFileSpan noteSpan(uint16_t slot);
    MakerArray noteArray(uint16_t slot) { return noteSpan(slot).array(); }
    Status prepareBuffers();
    Status walk(Window *window, kvlExifRequest *list, uint32_t ifdOffset, uint32_t noteLength,
                bool note);
    bool makeIsTavex();
    void applyRecord(const kvParseRecordView &p);
    void afterList();
    void applyDescription(const kvlSofInfo *size, const PixmapInfo *description,
                          const PixmapInfo *description2);
    void applyCapture(const kvlCaptureInfo *capture);
    void applyExposure(const kvlExposureInfo *exposure);
    Status writeList(kvlExifRequest *list, uint16_t count, const uint16_t *changed);

    kvlExifBuffer *exif_;
    kvlExifStreamRef *ref_;
    Container container_;
    bool streamMode_;
    bool mainBigEndian_ = false;
    bool noteBigEndian_ = false;
    kvlExifRequest main_[kMainCount];
    kvlExifRequest note_[kNoteCount];
    kvlExifRequest tag_[kTagCount];
    // Which requests hold a block the stream walker allocated.
    bool mainOwned_[kMainCount] = {};
    bool noteOwned_[kNoteCount] = {};
    // Which values the rewrite changed.
    uint16_t mainChanged_[kMainCount] = {};
    uint16_t noteChanged_[kNoteCount] = {};
    uint16_t tagChanged_[kTagCount] = {};
    uint8_t *buffers_ = nullptr; // stream mode: the fixed-size value buffers
    // What the property list leaves for the steps after it.
    kvParseArrayWrites arrays_;
    bool shutterWritten_ = false;
    bool apertureWritten_ = false;
    bool biasWritten_ = false;
    bool kept265Set_ = false;
    uint8_t kept265_ = 0;
};

// The whole rewrite of one Exif block or TIFF file: locate, apply and (stream
// mode) write back. BAD_REQUEST without the buffer or stream reference the
// container needs.
Status kvParseReplaceExifTags(kvlExifBuffer *exif, kvlExifStreamRef *ref, Container container,
                              const kvlSofInfo *size, const PixmapInfo *description,
                              const PixmapInfo *description2, const kvlCaptureInfo *capture,
                              const kvlExposureInfo *exposure, kvlPropertyRecord *const *list);

} // namespace kv::parse

#endif
