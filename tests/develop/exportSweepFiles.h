// The files the export sweep calls the exports on, each written once in a
// process by the fixture writers (the Exif-TIFF by the kit's own
// conversion), chosen so that a call answering less than it gives with
// nothing failing shows: a camera JPEG whose Exif thumbnail is 160 x 99
// (not the size a thumbnail without a frame header is taken for) with a
// maker note, an ICC profile and IIM; TR2 files of a core engine and of JB1
// with a preview and a DCF thumbnail, and of a JD engine; JC2 TRW files,
// whose maker note records the parser delivers into blocks of their own; an
// Exif-TIFF carrying IIM; a WAVE memo.
#ifndef KV_TESTS_DEVELOP_EXPORT_SWEEP_FILES_H
#define KV_TESTS_DEVELOP_EXPORT_SWEEP_FILES_H

#include "exportSweep.h"

namespace export_sweep {

// The camera JPEG, 96 x 64, and the same at 800 x 600.
const Bytes &cameraJpeg();
const Bytes &largeCameraJpeg();
// The camera JPEG without its ICC profile and IIM.
const Bytes &plainCameraJpeg();
// A grey JPEG of 800 x 600 without Exif data.
const Bytes &greyJpeg();
// A TR2 file of the camera (preview, its directories, DCF thumbnail, small
// thumbnail and raw strip).
const Bytes &cameraTr2();
// JE2's TR2 file with a preview and a DCF thumbnail, and one whose trailer
// stores develop parameters.
const Bytes &je2Tr2();
const Bytes &je2Tr2WithStoredParameters();
// JF1's TR2 file of its second model, whose engine takes white-balance
// coefficients.
const Bytes &jf1Tr2();
// JB1's TR2 file with a preview and a DCF thumbnail.
const Bytes &jb1Tr2();
// JD2's TR2 file, of the JD family's own stage steps.
const Bytes &jd2Tr2();
// JC2's TRW file with the camera's JPEG (320 x 240), with a JPEG larger
// than the first block of the buffer it is taken into, and without one.
const Bytes &jc2Trw();
const Bytes &jc2TrwWithLargeJpeg();
const Bytes &jc2TrwWithoutJpeg();
// The camera JPEG converted into an Exif-TIFF with a 160 x 120 thumbnail
// and given IIM.
const Bytes &exifTiffWithIim();
const Bytes &waveMemo();
// A LookSet style file of the second JF1 model.
const Bytes &lookSetFile();
// A 24-bit BMP file of 40 x 30.
const Bytes &bmpFile();

// RGB rows of width x height.
Bytes rgbRows(uint16_t width, uint16_t height);

// A file's description, capture and exposure information and property
// records as the parser gives them with nothing failing.
struct ParsedFile {
    explicit ParsedFile(const Bytes &file);
    ParsedFile(const ParsedFile &) = delete;
    ParsedFile &operator=(const ParsedFile &) = delete;

    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    Bytes thumbnailJpeg;
    std::vector<Bytes> records;
    // The records, null-terminated, with room for one more.
    std::vector<kvlPropertyRecord *> list;
};
const ParsedFile &parsedCameraJpeg();
const ParsedFile &parsedJc2Trw();

// IIM datasets: a caption, as kvlIimDataset records and as the
// null-terminated array of them.
const Bytes &captionDatasets();
kvlIimDataset **captionDatasetArray();

} // namespace export_sweep

#endif
