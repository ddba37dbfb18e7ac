/* tqDcd, the JPEG and TIFF coding library the develop library links: our own
 * stand-in over libjpeg-turbo. Every call returns 0 for success or a result
 * with the decode component (0x06000000 | n, n a kvlErrorNumber):
 *   INVALID_PARAMETER   a bad mode, kind, size or rotation code
 *   INVALID_POINTER     a null stream, record or out pointer
 *   INVALID_FN_POINTER  a stream without a callback the call needs
 *   MEM_ALLOC_FAILED    no memory
 *   FILE_FORMAT_UNRECOGNIZED  not a JPEG or TIFF the call can read
 *   FILE_DATA_CORRUPT   a damaged JPEG or TIFF, or one beyond the pixel cap
 *   UNIMPLEMENTED       a request the stand-in does not serve
 * and a host stream's own error number as its callback stored it.
 * Compiles on its own in C and C++. */
#ifndef TQ_DCD_H
#define TQ_DCD_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A coder: a JPEG decoder or encoder, or an Exif-TIFF writer. */
typedef struct KVCodeCoder KVCodeCoder;

/* Modes of KVCode_Open. */
#define KVCODE_OPEN_DECODE 1 /* a decoder on a JPEG stream */
#define KVCODE_OPEN_ENCODE 3 /* an encoder writing a JPEG to the stream */

/* The largest image the coders accept, in pixels (width x height): larger
 * sizes claimed by a file are refused before any allocation. */
#define KVCODE_PIXEL_CAP (100u * 1000u * 1000u)

/* ---- JPEG ---- */

/* Mode 1: a decoder on the JPEG behind the stream; fills the record's width
 * and height (offsets 0x24 and 0x26) and its other head fields. Mode 3: an
 * encoder writing a JPEG to the stream, described by the record (width,
 * height, bits per pixel 24 or 8, resolution, compression factor); rows
 * follow through KVCode_TransferData. The three reserved words are 0. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_Open(kvlStream *stream, uint32_t mode, PixmapInfo *info,
                                             uintptr_t reserved1, uintptr_t reserved2,
                                             uintptr_t reserved3, KVCodeCoder **coder);
/* Hands rowCount whole rows to an encoder or an Exif-TIFF writer. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_TransferData(KVCodeCoder *coder, const void *rows,
                                                     uint32_t rowCount);
/* Ends a coder; an encoder or writer completes its output first. The coder
 * is freed in every case. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_Close(KVCodeCoder *coder);
/* Reads height rows of width x bits per pixel / 8 bytes from the source and
 * writes them as a JPEG (SOI, then a JFIF APP0 of length 16) to the output,
 * reporting progress through the output's Progress callback. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_EncodeView(kvlStream *source, const PixmapInfo *info,
                                                   kvlStream *output);
/* Decodes the JPEG and writes its rows, top row first, to the output: 8-bit
 * RGB for colour images, 8-bit grey for grey ones. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_DecodeView(kvlStream *jpeg, kvlStream *output,
                                                   uintptr_t reserved1, uintptr_t reserved2,
                                                   uintptr_t reserved3);
/* Rotation codes: 0 copies, 1 turns 90 degrees clockwise, 2 by 180, 3 90
 * degrees counterclockwise. Modes: 0 the JPEG data of a DCF file, 2 a whole
 * file the parser cannot read. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_RotateJPEG(kvlStream *source, kvlStream *output,
                                                   uint32_t rotation, uint32_t mode);

/* ---- Exif-TIFF ---- */

/* An information object describing an Exif-TIFF file to write (layout in
 * exifTiffInfo.h of the library; the develop library writes the u16 width,
 * height and bits per sample at offsets 2, 4 and 6, and passes the address
 * 438 bytes in to the writer). */
typedef struct KVCodeExifTiffInfo KVCodeExifTiffInfo;

#pragma pack(push, 1)
/* The thumbnail an information object describes (20 bytes). */
typedef struct KVCodeThumbnailDescription {
    uint32_t version; /* 1 */
    uint8_t kind;     /* 4: 8-bit RGB rows */
    uint8_t bitsPerSample;
    uint8_t bitsPerPixel;
    uint8_t colour;
    uint16_t width;
    uint16_t height;
    float aspect;
    uint16_t xResolution;
    uint16_t yResolution;
} KVCodeThumbnailDescription;

/* The thumbnail a writer receives beside the image (14 bytes). */
typedef struct KVCodeWriterThumbnail {
    uint16_t version; /* 1 */
    uint16_t width;
    uint16_t height;
    uint16_t bitsPerSample; /* 8 */
    uint8_t reserved[6];
} KVCodeWriterThumbnail;
#pragma pack(pop)

/* An object for an image of the description, taking the source file's
 * properties from its stream (null: none). A source the parser cannot read
 * gives an object without Exif data; a lack of memory, the parser's
 * included, is 0x06000003. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObject(const PixmapInfo *info,
                                                                 kvlStream *sourceFile,
                                                                 KVCodeExifTiffInfo **object);
/* An object from a file's properties: the capture information, the
 * null-terminated property record list, the exposure information and the
 * source file's own description (each may be null). kind 3 or 8: 8-bit
 * samples, 9: 16-bit samples. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObjectFromKivProps(
    uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, const PixmapInfo *source,
    KVCodeExifTiffInfo **object);
/* The same with a thumbnail. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObjectFromKivPropsEx(
    uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, const PixmapInfo *source,
    KVCodeExifTiffInfo **object, const KVCodeThumbnailDescription *thumbnail);
/* A writer of an Exif-TIFF file to the output, fed with rows by
 * KVCode_TransferData; the thumbnail's rows (8-bit RGB) are read from the
 * thumbnail stream when one is given. exifPart is the object's address plus
 * 438. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_ExifTiffWriterOpen(kvlStream *output, kvlStream *thumbnail,
                                                           KVCodeExifTiffInfo *object,
                                                           void *exifPart,
                                                           const KVCodeWriterThumbnail *description,
                                                           KVCodeCoder **coder);
KVL_EXPORT kvlResult KVL_STDCALL KVCode_FreeExifTiffInfoObject(KVCodeExifTiffInfo *object);
/* The thumbnail of an Exif-TIFF file written by this library: its rows (8-bit
 * RGB) to the output, its description into info and the bytes written into
 * *size. */
KVL_EXPORT kvlResult KVL_STDCALL KVCode_GetExifTiffThumbnailRaw(kvlStream *file,
                                                                kvlPixmapHead *info,
                                                                kvlStream *output, uint32_t *size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(KVCodeThumbnailDescription) == 20, "thumbnail description is 20 bytes");
static_assert(sizeof(KVCodeWriterThumbnail) == 14, "writer thumbnail is 14 bytes");
#endif

#endif /* TQ_DCD_H */
