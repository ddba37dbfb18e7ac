/* The develop library: raw objects over raw files, their development
 * parameters and the engines that develop them. Every export returns 0 or a
 * result with the develop component (0x05000000 | n), except the failures
 * of the other libraries it passes on with their own component: the file
 * parser's (0x04000000 | n), wherever an export parses, and the coding
 * library's (0x06000000 | n) from the exports that decode or encode
 * images: KVDevelopEx, the DCF and Exif-TIFF conversions,
 * KVDevelopGetThumbnailFromExifTiff, KVDevelopRotateJPEG,
 * KVDevelopEncodeJFIF, the embedded-image queries and KVDevelop, and an
 * engine's number that has bit 31 set, passed on as it is (JB1's
 * lossless-JPEG decoder answers a scan it cannot decode with its own
 * numbers, 0x80001881 among them). Memory that runs out is answered
 * 0x05000003, or as the no memory of the library passed on (0x04000003,
 * 0x06000003); no export lets an exception out to the host. Compiles on its
 * own in C and C++. */
#ifndef TQ_DVLP_H
#define TQ_DVLP_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A raw object: opaque to the host. */
typedef struct DevRawObject DevRawObject;

/* Engine generations (ModelToEngine). */
typedef enum DevEngineType {
    DEV_ENGINE_JA = 1,
    DEV_ENGINE_JB = 2,
    DEV_ENGINE_JC = 3,
    DEV_ENGINE_JD = 4,
    DEV_ENGINE_JE1 = 5,
    DEV_ENGINE_JE2 = 6,
    DEV_ENGINE_JF = 7
} DevEngineType;

/* Parameter items: bits 12 to 15 give the value class (1 enumerated, 2
 * ranged, 3 ranged with the step in bits 16 to 27, 4 switch, 5 curve or
 * table passed by address, 7 structured). */
#define KVDEV_WB_MODE 0x1001
#define KVDEV_STYLE_MODE 0x1007
#define KVDEV_COLOR_SPACE 0x100C
#define KVDEV_PARAM_PRESET 0x1011
#define KVDEV_ALT_OPTION_1 0x1019
#define KVDEV_ALT_OPTION_2 0x1020
#define KVDEV_LOOKSET 0x1022
#define KVDEV_WB_SHIFT_CROSS 0x2004
#define KVDEV_WB_SHIFT_TEMP 0x2005
#define KVDEV_EXPOSURE 0x2006
#define KVDEV_LEVEL_A 0x2008
#define KVDEV_MATRIX_LEVEL 0x2009
#define KVDEV_LEVEL_B 0x200A
#define KVDEV_LEVEL_C 0x2012
#define KVDEV_TONE_LEVEL 0x2015
#define KVDEV_NEUTRAL 0x400D
#define KVDEV_CURVE_POINTS 0x5013
#define KVDEV_TONE_CURVES 0x5016
#define KVDEV_CURVES_ALT 0x5017
#define KVDEV_CLICK_WB_POINT 0x7002
#define KVDEV_WB_COEFS 0x7018
#define KVDEV_PARAM_SET 0x7021
#define KVDEV_LOOKSET_PARAMS 0x7023
#define KVDEV_COLOR_TEMP 0x643003

/* Values of KVDEV_WB_MODE with a meaning of their own. */
#define KVDEV_WB_AS_SHOT (-2)
#define KVDEV_WB_CLICK (-1)
#define KVDEV_WB_COLOR_TEMP 9
/* White balance kept as it is:
 * - The parameters stored in a raw file (KVDevelopWriteDevParamToRawEx:
 *   record 71, JB1's records 39 to 42) hold no as-shot substitute word, so
 *   "as shot" after a click or a copy stored there reads back as the
 *   camera's white balance; whole-set files and parameter streams keep it.
 * - "As shot" after a develop in a preset or a colour temperature is the
 *   white balance at capture, on a set read from a file too.
 * - WB mode -1 with neither a click nor coefficients is refused by every
 *   develop with 0x05000060, on JB1 with its engine's 0x05000002 (its click
 *   window has no samples), and leaves the white balance as it was.
 * - A click (KVDEV_CLICK_WB_POINT in WB mode -1) whose white-balance run
 *   fails answers the run's error and leaves the white balance as it was. */

/* List ends and markers. */
#define KVDEV_ITEM_LIST_END 0
#define KVDEV_VALUE_LIST_END 0x7FFFFFFF /* also: no value, no click point */
#define KVDEV_VALUE_UNSET 0x7FFFFFFE    /* every value of a plural raw object */

/* Support answers. */
#define KVDEV_SUPPORTED 0x1001
#define KVDEV_SUPPORTED_INACTIVE 0x1000

/* Sets of KVDevelopGetParamValue and KVDevelopCompareParamValues. */
#define KVDEV_SET_AT_CAPTURE 0
#define KVDEV_SET_EDIT 1
#define KVDEV_VALUE_MINIMUM 2
#define KVDEV_VALUE_MAXIMUM 3
#define KVDEV_VALUE_DEFAULT 4
#define KVDEV_SET_REFLECTED 5

/* Directions of KVDevelopReflectParamValues. */
#define KVDEV_REFLECT_EDIT_TO_REFLECTED 0
#define KVDEV_REFLECT_REFLECTED_TO_EDIT 1

#pragma pack(push, 1)
/* A caller's develop region (28 bytes); a develop writes the last two
 * fields. Right and bottom both 0 mean the whole image. */
typedef struct DevRegion {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t scale; /* 4096 = full size, 512 = 1/8 */
    int32_t outWidth;
    int32_t outHeight;
} DevRegion;
#pragma pack(pop)

/* ---- Raw objects ---- */
/* Parses the file, maps its camera to an engine and creates the engine's own
 * object. *out is null on failure, and nothing stays behind (no engine
 * object, no module loaded). An engine module that cannot be loaded, for
 * whatever reason (memory the dynamic linker could not have among them),
 * gives 0x0500000A. Once the engine of a JE2, JE1, JF1, JD2 or JD1 camera
 * has made its object, the create asks the parser where the TR2 file's raw
 * strip lies: a strip whose offset or length it cannot have (or has as 0)
 * gives 0x0500002D, whatever the parser answered (a file without them, a
 * failing stream, or memory that ran out while the parser read them). No
 * memory otherwise, 0x05000003 or the parser's 0x04000003. The raw object
 * keeps the file stream until its disposal. The stream's Open and Close
 * are needed for a TRW file (JC1, JC2 and JA1), whose engine reopens the
 * file to read its sensor data (see KVDevelopEx), and for a JF1 file's
 * style block, which is read only through Open (without it the object has
 * none of the file's styles). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCreateRAWObject(kvlStream *file, DevRawObject **out);
/* A parameter-only raw object for a camera model, without a file. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCreatePluralRAWObject(uint32_t modelId,
                                                                DevRawObject **out);
/* Disposes of the engine object, unloads the engine and frees the object,
 * also when the engine's disposal fails (whose status is returned). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopDisposeRAWObject(DevRawObject *raw);
/* Lets the engine release its decoded data and caches. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopUnFocusRAWObject(DevRawObject *raw);
/* Gives the raw object and its engine object another stream on the same file. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReplaceStreamOfRAW(DevRawObject *raw, kvlStream *file);
/* Stores the reflected parameters in the raw file. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteDevParamToRawEx(DevRawObject *raw, kvlStream *file);
/* The engine type and subtype of a camera model: 0, or 0x05000007 for a
 * model outside the table (both outputs 0). */
KVL_EXPORT kvlResult KVL_STDCALL ModelToEngine(uint32_t modelId, int32_t *type, int32_t *subtype);
/* The library's start-up routine: reason 1 makes the develop lock, 0 deletes
 * it; returns 1. Loading the library calls it. */
KVL_EXPORT int32_t KVL_STDCALL DevDllMain(void *module, uint32_t reason, void *reserved);

/* ---- Parameter items and values ----
 * Values of curve (class 5) and structured (class 7) items travel as the
 * address of the caller's buffer, so value words are intptr_t. The one
 * exception is the click point (KVDEV_CLICK_WB_POINT, class 7), which travels
 * by value, x << 16 | y (0x7FFFFFFF: no point), in the value word of
 * KVDevelopSetParamValue and KVDevelopIsSupportParamValue and as an int32_t
 * from KVDevelopGetParamValue. Passing the address of a buffer that holds
 * the point does not pass the point: a value of 2 GiB or more (beyond a
 * 32-bit signed word) is answered 0 (not supported) and refused by the
 * setter (0x05000060); a lower value is taken as x << 16 | y and checked as
 * a point like any other. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopIsSupportParamItem(DevRawObject *raw, int32_t item,
                                                             int32_t *answer);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamItemHead(DevRawObject *raw, int32_t *item);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamItemNext(DevRawObject *raw, int32_t *item);
/* For KVDEV_WB_COEFS the answer says whether the raw object's engine takes
 * coefficients at all; the value is not read. The setter and a coefficient
 * file check the coefficients themselves and refuse, with 0x05000060 and
 * nothing changed, those the engine cannot take (a negative one, one beyond
 * 16 bits, zeros among non-zero ones). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopIsSupportParamValue(DevRawObject *raw, int32_t item,
                                                              intptr_t value, int32_t *answer);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamValueHead(DevRawObject *raw, int32_t item,
                                                                   intptr_t *value);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamValueNext(DevRawObject *raw, int32_t item,
                                                                   intptr_t *value);
/* which: KVDEV_SET_* or KVDEV_VALUE_*. value receives an int32_t, or for
 * curve and structured items the value's bytes (a buffer of the item's size). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetParamValue(DevRawObject *raw, uint32_t which,
                                                        int32_t item, void *value);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopSetParamValue(DevRawObject *raw, int32_t item,
                                                        intptr_t value);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReflectParamValues(DevRawObject *raw, uint32_t direction);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopSetAllParamValueToAtCapture(DevRawObject *raw);
/* 0 when the two sets are equal for the engine, else 0x05000051. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCompareParamValues(DevRawObject *raw, uint32_t setA,
                                                             uint32_t setB);
/* Gives the target's edit set the white-balance coefficients of the source's
   edit set, WB mode -1 and no click point. 0x05000051 when the two objects'
   engines keep coefficients in different forms (one form each: JE2, JE1,
   JF1, JD2 and JD1; JC1 and JC2; JA1; JB1), in which the same numbers are
   other gains; 0x05000060 when the source holds no four coefficients an
   engine takes, from 1 to 32767 (nothing has computed a white balance for
   it yet, or a file gave it others), or is in WB mode -1 without a click
   or coefficients (a click point stored before WB mode -1 is a click only
   once a develop or a save has run it). Either way the target is left
   unchanged. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyClickWBCoefs(DevRawObject *source,
                                                           DevRawObject *target);

/* ---- Parameter-value files ---- */
/* Reads a parameter-value file of an item into the edit set: the tone
 * curves (KVDEV_CURVE_POINTS, KVDEV_TONE_CURVES or KVDEV_CURVES_ALT, in the
 * form of the raw object's engine), the white-balance coefficients
 * (KVDEV_WB_COEFS), a whole set (KVDEV_PARAM_SET) or a LookSet style file
 * (KVDEV_LOOKSET, JF1 only). A file of another model or engine gives
 * 0x05000051; a failed call (no memory, 0x05000003, among them) leaves the
 * raw object unchanged. The file needs Open, Read and Close (a LookSet file
 * also Seek and Tell). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadParamValueFile(kvlStream *file, int32_t item,
                                                             DevRawObject *raw);
/* Writes the reflected set's item (curves, coefficients, whole set) as a
 * parameter-value file. The file needs Open, Write and Close (a whole set
 * also Seek and Tell). A whole set whose white balance the engine computes
 * passes the engine's failures on as the develop does (no memory
 * 0x05000003, 0x0500000A for an engine module that cannot be loaded). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteParamValueFile(DevRawObject *raw, int32_t item,
                                                              kvlStream *file);
/* The saved form of the raw object's set, 8238 bytes in host order, written
 * to the stream; and such a stream read back into the edit set. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyRawObjPrmToStrm(DevRawObject *raw, kvlStream *stream);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyStrmPrmToRawObj(kvlStream *stream, DevRawObject *raw);

/* ---- Develop requests ---- */
/* Develop modes of KVDevelopEx. */
#define KVDEV_MODE_FULL 0             /* the whole image through the engine */
#define KVDEV_MODE_THUMBNAIL 1        /* 160 x 120 (168 x 112 for JB1); 3 the same */
#define KVDEV_MODE_SCALED 2           /* a scale and region; 6 the same */
#define KVDEV_MODE_EMBEDDED_JPEG 4    /* the embedded JPEG itself, never an engine */
#define KVDEV_MODE_EMBEDDED_DCF 5     /* the embedded JPEG as a DCF file */
#define KVDEV_MODE_EMBEDDED_PREVIEW 7 /* 160 x 120 from the embedded JPEG */
/* Output kinds (the low byte of the kind): 4 8-bit RGB rows, 7 16-bit RGB
 * rows (host order), 13 a 24-bit BMP file bottom-up, 14 top-down. In the
 * embedded-JPEG modes any other kind is JPEG data. */
/* Develops the raw object's reflected parameters into the output stream
 * with progress reports. A null region is the whole image at full size; a
 * region's right and bottom are clamped to the scaled image and its out
 * width and height receive the size written. A request at an eighth of
 * full size whose parameters are the camera's is served from the embedded
 * JPEG when that is large enough. 0x05000060 for a null or parameter-only
 * object, an unknown mode or a region that is empty after clamping;
 * 0x05000001 for the coded kinds 2, 3, 5, 8 and 9, 0x05000007 for other
 * kinds. Mode 5 answers 0x050000A0 when a stream for the file's property
 * records cannot be made. The parser's and the coding library's failures are
 * passed on with their component (no memory 0x04000003 and 0x06000003 among
 * them). A TRW file's engine (JC1, JC2, JA1) reads the sensor data through
 * the raw object's file stream, which it opens with mode 1 and closes
 * again: a develop that reads them through a stream without Open or Close
 * answers 0x05000062. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopEx(DevRawObject *raw, int32_t mode, int32_t kind,
                                             DevRegion *region, kvlStream *output);

/* ---- DCF conversion and JPEG rotation ---- */
/* Writes a DCF JPEG: SOI, an Exif APP1 built from the property records
 * (null-terminated list) with a 160 x 120 thumbnail (120 x 160 for a
 * portrait image; bit 0x80 of the thumbnail kind asks for it), the ICC
 * (APP2) and IIM (APP13) segments the records hold, and the image: a JPEG
 * (info kind 2 or 5, copied) or 8-bit RGB rows (kind 4, encoded). The
 * thumbnail stream holds a JPEG (kinds 2, 5, 6) or 8-bit RGB rows; null
 * writes none. The four reserved arguments are not read. A non-zero Exif
 * mode puts the maker's shot arrays in the Exif block. 0x05000065 for a
 * stream without Read, Seek and Tell (the output: Write, Seek and Tell),
 * 0x05000007 for another image kind. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX(
    kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind, uintptr_t reserved1,
    uintptr_t reserved2, uintptr_t reserved3, uintptr_t reserved4, PixmapInfo *info,
    kvlCaptureInfo *capture, kvlExposureInfo *exposure, kvlPropertyRecord **records,
    kvlStream *output, uint16_t exifMode);
/* KVDevelopConvertToDCFeX with Exif mode 0. */
KVL_EXPORT kvlResult KVL_STDCALL
KVDevelopConvertToDCF(kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind,
                      uintptr_t reserved1, uintptr_t reserved2, uintptr_t reserved3,
                      uintptr_t reserved4, PixmapInfo *info, kvlCaptureInfo *capture,
                      kvlExposureInfo *exposure, kvlPropertyRecord **records, kvlStream *output);
/* With a raw object, its reflected parameters are first written into the
 * records (and its colour space into record 57). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX2(
    DevRawObject *raw, kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind,
    uintptr_t reserved1, uintptr_t reserved2, uintptr_t reserved3, uintptr_t reserved4,
    PixmapInfo *info, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlPropertyRecord **records, kvlStream *output, uint16_t exifMode);
/* Rotation codes: 1 90 degrees clockwise, 2 180, 3 90 counterclockwise. */
/* Turns a DCF JPEG losslessly with its thumbnail and the records that
 * depend on orientation; a file the parser does not take, or one without a
 * thumbnail, is turned as it is. 0x050000A0 when the streams for the turned
 * image and thumbnail cannot be made. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotateJPEG(kvlStream *source, uint16_t rotation,
                                                     kvlStream *output);
/* A growable memory stream of the develop library, as the rotation of a
 * property list takes it: a zero-filled block of initialCapacity bytes that
 * grows as it is written, the progress mode and Progress callback (may be
 * null) of the record, and a name (may be null; at most 31 characters are
 * kept). Null when memory runs out. A rotation record written into it lives
 * in its block, and the block moves when it grows: give the stream room for
 * every record it is to hold (10 bytes each) while the records are used. */
KVL_EXPORT kvlStream *KVL_STDCALL KVDevelopCreateGrowStream(uint32_t initialCapacity,
                                                            uint16_t progressMode,
                                                            kvlStreamProgressFn progress,
                                                            const char *name);
/* Frees a stream of KVDevelopCreateGrowStream with its block (the records
 * written into it go with it): 0, or 0x05000062 for null or a stream that is
 * not one of the library's memory streams (nothing is freed then). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopDisposeMemStream(kvlStream *stream);
/* Rewrites the records and the description for a rotation; a rotation
 * record is appended when the list has none (written into the memory
 * stream, *count grows by one): the list must have room for one more
 * pointer and its terminator. The memory stream must be one of the
 * library's own (KVDevelopCreateGrowStream); any other stream is refused
 * with 0x05000062 when a record is to be written. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotatePropertiesWithRttArray(PixmapInfo *info,
                                                                       int32_t *count,
                                                                       kvlPropertyRecord **records,
                                                                       uint16_t rotation,
                                                                       kvlStream *memory);

/* Encodes height rows of width 8-bit RGB pixels read from the source as a
 * JFIF file written to the output, with the resolutions in dots per inch
 * (0: 180) and a quality of 1 to 5 (2, 3 and 5 finer; any other value the
 * smallest file). The reserved argument is not read. Reports progress to
 * the output. The coding library's failures keep their own component. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopEncodeJFIF(kvlStream *source, uint16_t width,
                                                     uint16_t height, uint32_t reserved,
                                                     uint16_t xResolution, uint16_t yResolution,
                                                     uint16_t quality, kvlStream *output);

/* ---- Embedded-image queries and the older develop entry ----
 * They work on the file's stream alone, without a raw object or an engine.
 * The file stream must have Read, Seek and Tell (else 0x05000065); the
 * parser's and the coding library's failures keep their component. */

/* The size of the quickly made thin image: the image halved until it is
 * narrower than 720 pixels. 0x05000007 for a heap raw file and an Exif file
 * with an uncompressed LCD image. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThinImageSize(kvlStream *file, int32_t *width,
                                                           int32_t *height);
/* The size of the JPEG the camera embedded: from the file's own record, its
 * camera model, or its preview image; 0x05000007 when none tells it, the
 * parser's 0x04000003 when memory ran out while the preview was read. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetExtractJpegSize(kvlStream *file, int32_t *width,
                                                             int32_t *height);
/* The thumbnail as the camera rendered it, written to output in the kind (4
 * RGB rows, 13 and 14 a BMP file, any other a JPEG): the file's DCF
 * thumbnail, else 160 x 120 made from the embedded JPEG. size receives
 * {width, height}, rectangle {left, right, top, bottom} (inclusive) of the
 * part that holds picture. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetAtCaptureThumbnail(kvlStream *file, uint32_t kind,
                                                                int32_t *size, int32_t *rectangle,
                                                                kvlStream *output);
/* The older develop entry: decodes the input's JPEG data (its image, its
 * thumbnail for a heap raw file, or the input itself as a plain JPEG) into
 * output as kind 2 or 5 (a JPEG with the source's heap), 3 (8 is the same:
 * an Exif-TIFF of 8-bit samples), 9 (an Exif-TIFF of 16-bit samples, each
 * decoded 8-bit sample v as v x 257), 4 (RGB rows), 13 or 14 (BMP); other
 * kinds 0x05000007.
 * option must be 0 unless the kind is 4. (flags >> 8) & 0xF = 1 asks for
 * the output reduced by a power of two. The reserved arguments are not
 * read. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelop(kvlStream *input, uint32_t reserved1, uint32_t kind,
                                           uint32_t reserved2, uint16_t option, uint32_t reserved3,
                                           uint32_t reserved4, kvlStream *output,
                                           uint32_t reserved5, uint32_t flags, uint32_t reserved6,
                                           uint32_t reserved7, uint32_t reserved8);

/* ---- Tone curves, log positions and the engine version list ----
 * Curves map 12-bit values (0 to 4095). A log position p (0..4095) stands for
 * the linear value 16 * 10^(p * log10(255.9375) / 4095); linear values below
 * 16 all lie at position 0. */
#pragma pack(push, 1)
/* A curve's control point; x strictly increases along a list. */
typedef struct DevCurvePoint {
    uint16_t x;
    uint16_t y;
} DevCurvePoint;

/* One installed engine module: its full path and its file version
 * ("major.minor.build.revision"; empty when the module carries none). */
typedef struct DevDllVersion {
    char path[512];
    char version[32];
} DevDllVersion;

/* KVDevelopGetDllsVersion's list: size is 8 + 544 * count, and the count
 * entries run on past the one declared. */
typedef struct DllVersionList {
    uint32_t size;
    uint32_t count;
    DevDllVersion entries[1];
} DllVersionList;
#pragma pack(pop)

/* The natural cubic spline through (0, 0), the four points and (4095, 4095),
 * one entry per input 0..4095, cut to 0..4095. 0x05000062 for a null
 * argument, 0x05000060 when the six points' x do not strictly increase,
 * 0x05000003 when the spline's memory cannot be had. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSplineArray(const DevCurvePoint *points,
                                                         uint16_t *table);
/* The natural cubic spline through count points into entries values, each
 * cut to 0..limit - 1 and held monotone: no entry falls below the one before
 * it or rises above the y of the next control point. 0x05000062 for a null
 * argument (entries 0 writes nothing), 0x05000060 for fewer than 2 points, x
 * that do not strictly increase, or a limit of 0; 0x05000003 when the
 * spline's memory cannot be had. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSplineArrayEx(const DevCurvePoint *points,
                                                           uint16_t count, uint16_t *table,
                                                           uint16_t entries, uint16_t limit);
/* target[p] = source[linear value of position p] for every position p. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopNormalTblToLogTbl(const uint16_t *source,
                                                            uint16_t *target);
/* The log position of a linear value (0 below 16). */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopNomalPosToLogPos(uint16_t value, uint16_t *position);
/* The linear value of a log position; 0x05000060 for a position above 4095. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopLogPosToNormalPos(uint16_t position, uint16_t *value);
/* Lists the engine modules ("dvEng*.tvl") in the folders the library loads
 * engines from: the host program's folder, then the library's own. A name
 * found in both is listed once, from the host program's folder, as it would
 * be loaded; entries are sorted by file name. Without a list, *size receives
 * the bytes needed (8 + 544 * modules). With one, *size is its capacity:
 * below 8 gives 0x05000060; the modules that fit are listed and 0x05000060
 * ends a list that lacks room for more. A module whose version cannot be
 * read ends the list with 0x05000002; a lack of memory answers 0x05000003.
 * Versions are read from the files, never by loading them. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetDllsVersion(DllVersionList *list, uint32_t *size);

/* ---- Conversions ---- */
/* Output kinds of the Exif-TIFF conversions: 3 (and 8, with a thumbnail)
 * 8-bit samples, 9 16-bit samples (host order); the image stream holds
 * rows of the description's output width (0x35) and height (0x37) at that
 * depth. The description, the capture and exposure information, the
 * property records and the source file's description go to the coding
 * library's information object as they are (the caller's description is not
 * changed). 0x05000060 for another kind, 0x05000062 for a null image stream
 * or description. Progress goes to the output. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiff(
    kvlStream *image, uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, kvlStream *output,
    const PixmapInfo *source);
/* The same with a thumbnail of 8-bit RGB rows (thumbnail kind 4, else
 * 0x05000060) of the given size from the thumbnail stream. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiffeX(
    kvlStream *image, uint32_t kind, kvlStream *thumbnail, uint32_t thumbnailKind,
    uint16_t thumbnailWidth, uint16_t thumbnailHeight, const PixmapInfo *info,
    const kvlCaptureInfo *capture, kvlPropertyRecord *const *records,
    const kvlExposureInfo *exposure, kvlStream *output, const PixmapInfo *source);
/* With a raw object, its reflected parameters are first written into the
 * property records (and the colour-space record, 0xFFFF for colour space 2,
 * else 1); then as KVDevelopConvertToExifTiffeX. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToExifTiffeX2(
    DevRawObject *raw, kvlStream *image, uint32_t kind, kvlStream *thumbnail,
    uint32_t thumbnailKind, uint16_t thumbnailWidth, uint16_t thumbnailHeight,
    const PixmapInfo *info, const kvlCaptureInfo *capture, kvlPropertyRecord *const *records,
    const kvlExposureInfo *exposure, kvlStream *output, const PixmapInfo *source);
/* The thumbnail of an Exif-TIFF file: its 8-bit RGB rows to the output, the
 * bytes written into *size and its description into *info (each optional);
 * the coding library's result as it answered. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThumbnailFromExifTiff(kvlStream *file,
                                                                   kvlStream *output,
                                                                   uint32_t *size,
                                                                   kvlPixmapHead *info);
/* Reduces the image on the source to the output head's size. Source kinds:
 * 4 8-bit RGB rows of the head's width and height, 13 and 14 a BMP file;
 * output kinds 4 RGB rows, 13 and 14 a 24-bit BMP file (bottom-up, top-down)
 * at the head's resolution. The image is halved by a power of two and
 * area-resampled to the exact size. 0x05000007 for another kind,
 * 0x05000060 for an output side of 0 or larger than the source's,
 * 0x05000002 when the halving stages cannot be made. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReduction(kvlStream *source, kvlPixmapHead sourceHead,
                                                    kvlStream *output, kvlPixmapHead outputHead);
/* Writes the 24-bit uncompressed BMP file on the source turned by the
 * rotation code (1 a quarter turn clockwise, 2 a half turn, 3 a quarter turn
 * counterclockwise; any other code copies it) to the output, in the source's
 * orientation, with its pixels right after a 40-byte information header.
 * 0x05000007 for another depth or compression, 0x0500002D for sizes the file
 * does not hold. */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopRotateBMP(kvlStream *source, kvlStream *output,
                                                    uint16_t rotation);

/* ---- Exports kept for old hosts: each answers 0x05000007 and reads none of
 * its arguments. ---- */
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetRAWDevelopParameterInfo(uintptr_t, uintptr_t,
                                                                     uintptr_t, uintptr_t,
                                                                     uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetRAWDevelopFaculties(uintptr_t, uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadDevParamFromRAW(uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReadAtCapDevParamFromRAW(uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopWriteDevParamToRAW(uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetThinImageSizeOfRAW_ByModelName(uintptr_t, uintptr_t,
                                                                            uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetExtractJpegSize_ByModelName(uintptr_t, uintptr_t,
                                                                         uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopFullViewM4X2(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                       uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                       uintptr_t, uintptr_t, uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopFullView(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                   uintptr_t, uintptr_t, uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToTVIFJPEG(uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t, uintptr_t, uintptr_t,
                                                            uintptr_t);
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX3(uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t, uintptr_t,
                                                          uintptr_t, uintptr_t);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(DevRegion) == 28, "DevRegion is 28 bytes");
static_assert(sizeof(DevCurvePoint) == 4, "DevCurvePoint is 4 bytes");
static_assert(sizeof(DevDllVersion) == 544, "DevDllVersion is 544 bytes");
static_assert(sizeof(DllVersionList) == 8 + 544, "DllVersionList is 8 bytes and the entries");
#endif

#endif /* TQ_DVLP_H */
