/* Shared records, stream contract, status layout and error numbers of the kit.
 * Compiles on its own in C and C++. */
#ifndef KVL_TYPES_H
#define KVL_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of every export and stream callback: stdcall on 32-bit
 * x86, the platform's only convention elsewhere. */
#if defined(__i386__) && defined(__GNUC__)
#define KVL_STDCALL __attribute__((stdcall))
#else
#define KVL_STDCALL
#endif

/* Marks the exported entry points; everything else is built hidden. */
#if defined(__GNUC__)
#define KVL_EXPORT __attribute__((visibility("default")))
#else
#define KVL_EXPORT
#endif

/* ------------------------------------------------------------------------
 * Results: 0 for success, else the error number in bits 0-15, the component
 * in bits 24-30 and bit 31 for component-specific numbers. */
typedef uint32_t kvlResult;

typedef enum kvlComponent {
    KVL_COMPONENT_CLIENT = 1,
    KVL_COMPONENT_LLSDK = 2,
    KVL_COMPONENT_HLSDK = 3,
    KVL_COMPONENT_PARSE = 4,
    KVL_COMPONENT_DEVELOP = 5,
    KVL_COMPONENT_DECODE = 6,
    KVL_COMPONENT_COLORMAP = 7,
    KVL_COMPONENT_COLLECT = 8,
    KVL_COMPONENT_SETUP = 9,
    KVL_COMPONENT_KVCL2STI = 10
} kvlComponent;

#define KVL_MAKE_RESULT(component, number)                                                         \
    ((kvlResult)(((uint32_t)(component) << 24) | ((uint32_t)(number)&0xFFFFu)))
#define KVL_RESULT_NUMBER(result) ((uint32_t)(result)&0xFFFFu)
#define KVL_RESULT_COMPONENT(result) (((uint32_t)(result) >> 24) & 0x7Fu)

/* The kit-wide error numbers. */
typedef enum kvlErrorNumber {
    UNIMPLEMENTED = 1,
    INTERNAL_ERROR = 2,
    MEM_ALLOC_FAILED = 3,
    MEM_FREE_FAILED = 4,
    OPERATION_CANCELLED = 5,
    INCOMPATIBLE_VERSION = 6,
    NOT_SUPPORTED = 7,
    UNEXPECTED_EXCEPTION = 8,
    PROTECTION_VIOLATION = 9,
    MISSING_SUBCOMPONENT = 10,
    SELECTION_UNAVAILABLE = 11,
    FILE_IO_ERROR = 32,
    FILE_TOO_MANY_OPEN = 33,
    FILE_NOT_FOUND = 34,
    FILE_OPEN_ERROR = 35,
    FILE_CLOSE_ERROR = 36,
    FILE_SEEK_ERROR = 37,
    FILE_TELL_ERROR = 38,
    FILE_READ_ERROR = 39,
    FILE_WRITE_ERROR = 40,
    FILE_PERMISSION_ERROR = 41,
    FILE_DISK_FULL_ERROR = 42,
    FILE_ALREADY_EXISTS = 43,
    FILE_FORMAT_UNRECOGNIZED = 44,
    FILE_DATA_CORRUPT = 45,
    DIR_NOT_FOUND = 64,
    DIR_IO_ERROR = 65,
    DIR_ENTRY_NOT_FOUND = 66,
    DIR_ENTRY_EXISTS = 67,
    DIR_NOT_EMPTY = 68,
    PROPERTIES_UNAVAILABLE = 80,
    PROPERTIES_MISMATCH = 81,
    PROPERTIES_NOT_LOADED = 83,
    INVALID_PARAMETER = 96,
    INVALID_HANDLE = 97,
    INVALID_POINTER = 98,
    INVALID_INDEX = 99,
    INVALID_LENGTH = 100,
    INVALID_FN_POINTER = 101,
    INVALID_SORT_FN = 102,
    DEVICE_NOT_FOUND = 128,
    DEVICE_BUSY = 129,
    DEVICE_INVALID = 130,
    DEVICE_EMERGENCY = 131,
    DEVICE_MEMORY_FULL = 132,
    DEVICE_INTERNAL_ERROR = 133,
    DEVICE_INVALID_PARAMETER = 134,
    DEVICE_NO_DISK = 135,
    DEVICE_DISK_ERROR = 136,
    DEVICE_CF_GATE_CHANGED = 137,
    DEVICE_DIAL_CHANGED = 138,
    DEVICE_NOT_INSTALLED = 139,
    DEVICE_STAY_AWAKE = 140,
    STREAM_IO_ERROR = 160,
    STREAM_NOT_OPEN = 161,
    STREAM_ALREADY_OPEN = 162,
    STREAM_OPEN_ERROR = 163,
    STREAM_CLOSE_ERROR = 164,
    STREAM_SEEK_ERROR = 165,
    STREAM_TELL_ERROR = 166,
    STREAM_READ_ERROR = 167,
    STREAM_WRITE_ERROR = 168,
    STREAM_PERMISSION_ERROR = 169,
    STREAM_END_OF_STREAM = 172,
    COMM_PORT_IS_IN_USE = 192,
    COMM_DISCONNECTED = 193,
    COMM_DEVICE_INCOMPATIBLE = 194,
    COMM_BUFFER_FULL = 195
} kvlErrorNumber;

/* ------------------------------------------------------------------------
 * Streams. The host owns every byte stream and hands the kit a record of
 * callbacks. Every callback stores a status in its error slot on every call
 * (0 on success); callers test the slot right after each call. Open and
 * Close may be null where no call of the kit reopens the stream; the calls
 * that do say so in their headers (tqDvlp.h: the develops of a TRW raw
 * file, whose engine reopens the file to read its sensor data; the style
 * block of a JF1 raw file; parameter-value files). */

/* Open modes */
#define KVL_OPEN_READ 1      /* read an existing object */
#define KVL_OPEN_READWRITE 2 /* read and write, create when missing */
#define KVL_OPEN_CREATE 3    /* read and write, create or truncate */

/* Seek origins; any other origin counts as KVL_SEEK_SET */
#define KVL_SEEK_SET 1
#define KVL_SEEK_CUR 2
#define KVL_SEEK_END 3 /* offset is 0 or negative */

/* Progress modes */
#define KVL_PROGRESS_END 2   /* the producer reports only the end */
#define KVL_PROGRESS_STEPS 3 /* start, intermediate percentages and end */

typedef void(KVL_STDCALL *kvlStreamOpenFn)(void *context, uint16_t mode, int32_t *err);
typedef void(KVL_STDCALL *kvlStreamCloseFn)(void *context, int32_t *err);
typedef void(KVL_STDCALL *kvlStreamReadFn)(void *context, void *buffer, uint32_t *length,
                                           int32_t *err);
typedef void(KVL_STDCALL *kvlStreamWriteFn)(void *context, const void *buffer, uint32_t *length,
                                            int32_t *err);
typedef int32_t(KVL_STDCALL *kvlStreamSeekFn)(void *context, uint16_t origin, int32_t offset,
                                              int32_t *err);
typedef uint32_t(KVL_STDCALL *kvlStreamTellFn)(void *context, int32_t *err);
typedef void(KVL_STDCALL *kvlStreamProgressFn)(void *context, uint16_t percent, int32_t *err);

typedef struct kvlStream {
    void *context;          /* implementation state, first argument of every callback */
    uint8_t nested;         /* 0 from every builder of the kit */
    uint8_t version;        /* 2 from the kit's builders, 3 for the parser's view stream */
    uint16_t progressMode;  /* KVL_PROGRESS_STEPS, KVL_PROGRESS_END or no reports */
    kvlStreamOpenFn Open;   /* may be null: see above */
    kvlStreamCloseFn Close; /* may be null: see above */
    kvlStreamReadFn Read;
    kvlStreamWriteFn Write;
    kvlStreamSeekFn Seek;
    kvlStreamTellFn Tell;
    kvlStreamProgressFn Progress; /* may be null */
} kvlStream;

/* ------------------------------------------------------------------------
 * Heap containers and Exif blocks as the parser hands them out. */

/* A parsed heap container. */
typedef struct kvlHeapObject {
    void *block;           /* SDK block holding header and heap */
    uint32_t headerLength; /* bytes before the heap in the block */
    uint32_t version;      /* header version */
    char type[5];          /* four type letters and a NUL */
    uint8_t *heapStart;    /* block + headerLength */
    uint32_t heapLength;   /* block size - headerLength */
    uint16_t bigEndian;    /* 1 when the heap is "MM" */
} kvlHeapObject;

/* Tag bits of heap records. A record is identified by tag & KVL_HEAP_TAG_MASK
 * (data type and record number); the storage class never takes part in a match. */
#define KVL_HEAP_TAG_MASK 0x3FFFu
#define KVL_HEAP_CLASS_MASK 0xC000u
#define KVL_HEAP_CLASS_INLINE 0x4000u /* set: the value is the entry's 8 bytes */
#define KVL_HEAP_TYPE_MASK 0x3800u
#define KVL_HEAP_TYPE_BYTES 0x0000u
#define KVL_HEAP_TYPE_TEXT 0x0800u
#define KVL_HEAP_TYPE_U16 0x1000u
#define KVL_HEAP_TYPE_U32 0x1800u
#define KVL_HEAP_TYPE_STRUCT 0x2000u  /* copied as stored */
#define KVL_HEAP_TYPE_SUBHEAP 0x2800u /* the value is itself a heap */
#define KVL_HEAP_TYPE_SUBHEAP2 0x3000u
#define KVL_HEAP_TYPE_OTHER 0x3800u /* copied as stored */
#define KVL_HEAP_TAG_FREE 1u        /* free space in the data area of a heap being built */

/* One entry of a heap request list. A sub-heap tag opens a nested list of the
 * records asked of that sub-heap, ended by an entry with tag 0; a final tag 0
 * ends the list.
 * Reading: found is set to 1 or 0; size is the capacity of dest on input
 * (0: the reader allocates a block and stores its address where dest points)
 * and the bytes delivered (or the record's size) on output.
 * Merging: found 1 writes the record, 0 ignores it with its nested list; dest
 * holds size value bytes in host order. */
typedef struct kvlHeapRequest {
    uint16_t tag;
    uint16_t found;
    void *dest;
    uint32_t size;
} kvlHeapRequest;

/* An Exif or TIFF block. */
typedef struct kvlExifBuffer {
    void *block;         /* SDK block with the APP1 payload; null for TIFF files */
    uint32_t fileOffset; /* stream position of the APP1 marker */
    uint8_t *tiffHeader; /* block + 6 */
    uint32_t tiffSize;   /* bytes from tiffHeader to the block's end */
    uint8_t bigEndian;   /* 1 for "MM" */
    uint32_t ifd0Offset; /* IFD where a walk starts; 0 = from the TIFF header */
} kvlExifBuffer;

/* Kinds of the entries of an Exif request list. */
#define EXIF_REQ_END 0      /* ends the list */
#define EXIF_REQ_VALUE 1    /* a tag's value */
#define EXIF_REQ_LOCATE 2   /* a tag's value field and count */
#define EXIF_REQ_NEXT_IFD 3 /* moves to the next directory of the chain */
#define EXIF_REQ_ENTER 4    /* opens the sub-directory a tag names */
#define EXIF_REQ_LEAVE 5    /* closes it */

/* One entry of an Exif request list: a directory walk fills it in place, a
 * block build reads it as a description of what to write. */
typedef struct kvlExifRequest {
    uint16_t kind; /* EXIF_REQ_* */
    uint16_t tag;
    uint16_t type;  /* TIFF type */
    uint16_t found; /* 1 when the request was satisfied */
    uintptr_t dest; /* address of a buffer or of a pointer variable, or a number
                       (value field, offset or reserved length) */
    uint32_t size;
    uint32_t offset;
} kvlExifRequest;

/* ------------------------------------------------------------------------
 * JPEG records. Byte-exact records without pointers are packed. */
#pragma pack(push, 1)

/* Output of KVParseGetJPEGInfo (8 bytes). */
typedef struct kvlJpegInfo {
    uint16_t width;
    uint16_t height;
    uint16_t components;
    uint16_t sampling; /* first component: horizontal factor high nibble, vertical low */
} kvlJpegInfo;

/* Start-of-frame record (16 bytes). */
typedef struct kvlSofInfo {
    uint32_t found;    /* 1 when a frame header was read */
    uint32_t position; /* stream offset of the frame header's length field */
    uint16_t length;   /* segment length */
    uint16_t components;
    uint16_t width;
    uint16_t height;
} kvlSofInfo;

/* One APPn entry of the marker table (10 bytes). */
typedef struct kvlAppMarkerEntry {
    uint32_t present;  /* 1 when an APPn segment of this number was met */
    uint32_t position; /* stream offset of the marker's 0xFF byte */
    uint16_t length;   /* segment length */
} kvlAppMarkerEntry;

/* JFIF header and APPn positions of a JPEG (178 bytes). */
typedef struct kvlAppMarkerTable {
    uint32_t jfifFound;
    uint32_t jfifPosition; /* stream offset of the JFIF APP0's length field */
    uint16_t jfifLength;
    uint16_t jfifVersion; /* major * 256 + minor */
    uint16_t jfifUnits;
    uint16_t jfifXDensity;
    uint16_t jfifYDensity;
    kvlAppMarkerEntry app[16];
} kvlAppMarkerTable;

/* Image information of a TIFF that carries a heap (12 bytes). */
typedef struct kvlTiffInfo {
    uint32_t image;  /* 1 when PhotometricInterpretation is 1 or 2 */
    uint32_t rgb;    /* 1 when it is 2 */
    uint16_t width;  /* ImageWidth */
    uint16_t height; /* ImageLength */
} kvlTiffInfo;

/* Where the TIFF structure embedded in a JPEG lies (16 bytes); stream offsets. */
typedef struct kvlEmbeddedTiffInfo {
    uint16_t found;
    uint16_t bigEndian;
    uint32_t headerOffset; /* its TIFF header */
    uint32_t ifd0Offset;   /* its first directory */
    uint32_t ifd1Offset;   /* its second directory */
} kvlEmbeddedTiffInfo;

#pragma pack(pop)

/* File-type codes: what kvParseGetFileType and the image-file parser report. */
typedef uint8_t kvlFileTypeCode;
#define KVL_FILE_UNKNOWN 0
#define KVL_FILE_HEAP_RAW 1  /* TRW raw file */
#define KVL_FILE_HEAP_JPEG 2 /* JPEG with a heap */
#define KVL_FILE_HEAP_TIFF 3 /* TIFF with a heap */
#define KVL_FILE_EXIF_JPEG 5
#define KVL_FILE_EXIF_TIFF 8
#define KVL_FILE_HEAP_TIFF16 9 /* TIFF with a heap, 16-bit samples */
#define KVL_FILE_EXIF_MODE3 10
#define KVL_FILE_EXIF_MODE4 11
#define KVL_FILE_OLD_TIFF_RAW 12
#define KVL_FILE_TR2 15

/* ------------------------------------------------------------------------
 * Sound memos. */

/* Sample rate of the camera's sound memos (not 11025). */
#define KVL_SOUND_RATE 11000

/* A sound memo described from its byte count (natural alignment). The
 * camera records PCM, one channel, 8 bits, KVL_SOUND_RATE samples a second. */
typedef struct kvlSoundInfo {
    uint32_t userValue;    /* the caller's value, stored unchanged */
    uint32_t fileNumber;   /* DCF file number from the file name, 0 for none */
    float duration;        /* seconds */
    uint32_t sampleRate;   /* KVL_SOUND_RATE */
    uint8_t formatTag;     /* 1: PCM */
    uint8_t channels;      /* 1 */
    uint8_t bitsPerSample; /* 8 */
} kvlSoundInfo;

#pragma pack(push, 1)

/* The fields of a RIFF/WAVE format chunk (14 bytes; the block alignment is
 * not reported). */
typedef struct kvlWaveInfo {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t bitsPerSample;
} kvlWaveInfo;

#pragma pack(pop)

/* ------------------------------------------------------------------------
 * Property records: a file's properties in the kit's one vocabulary of ids. */

typedef enum kvlPropertyId {
    PROP_TEXT_1 = 1,
    PROP_MN1_5 = 2,
    PROP_MN0005 = 3,
    PROP_MN0002 = 4,
    PROP_THUMBNAIL_JPEG = 5,
    PROP_MN4_7 = 6,
    PROP_ORIENTATION = 7,
    PROP_FOCAL = 8,
    PROP_MN1_3 = 9,
    PROP_MN1_10 = 10,
    PROP_TEXT_11 = 11,
    PROP_ISO = 12,
    PROP_MN000F_GROUP = 13,
    PROP_MN000C = 14,
    PROP_MN1_4 = 15,
    PROP_MN4_14 = 16,
    PROP_MN4_24 = 17,
    PROP_MN1_7 = 18,
    PROP_MN1_20 = 19,
    PROP_MN1_23 = 20,
    PROP_MN1_29 = 21,
    PROP_MN4_16 = 22,
    PROP_MN4_15 = 23,
    PROP_MN1_32 = 24,
    PROP_MN1_18 = 25,
    PROP_MN1_26 = 26,
    PROP_MN0080 = 27,
    PROP_MN0081 = 28,
    PROP_MN0090_GROUP = 29,
    PROP_MN0091 = 30,
    PROP_MN0092 = 31,
    PROP_MN0093 = 32,
    PROP_MN0094 = 33,
    PROP_MN00A0 = 34,
    PROP_MN00A1 = 35,
    PROP_MN00A2 = 36,
    PROP_MN00A3 = 37,
    PROP_MN00A4 = 38,
    PROP_MN00B0 = 39,
    PROP_MN00B1 = 40,
    PROP_MN00B2 = 41,
    PROP_MN00B3 = 42,
    PROP_MN1_40 = 43,
    PROP_MN1_42 = 44,
    PROP_EXPOSURE_TIME = 45,
    PROP_FNUMBER = 46,
    PROP_SHUTTER_SPEED = 47,
    PROP_APERTURE = 48,
    PROP_EXPOSURE_BIAS = 49,
    PROP_FLASH = 50,
    PROP_EXIF_VERSION = 51,
    PROP_CUSTOM_RENDERED = 52,
    PROP_EXPOSURE_MODE = 53,
    PROP_WHITE_BALANCE = 54,
    PROP_DIGITAL_ZOOM = 55,
    PROP_SCENE_CAPTURE = 56,
    PROP_COLOR_SPACE = 57,
    PROP_MN0010 = 58,
    PROP_MN0013 = 59,
    PROP_MN0015 = 60,
    PROP_MN0083 = 64,
    PROP_MN00AA = 65,
    PROP_MN00E0 = 66,
    PROP_MN4001 = 67,
    PROP_MN4002 = 68,
    PROP_MN4003 = 69,
    PROP_MN4004 = 70,
    PROP_DEVELOP_PARAMS = 71,
    PROP_MAKE = 128,
    PROP_MN000F = 129,
    PROP_MN0090 = 130,
    PROP_ROTATION = 131,
    PROP_MN00AE = 132,
    PROP_MN00B4 = 133,
    PROP_MN00B5 = 134,
    PROP_MN0012 = 135,
    PROP_WHITE_POINT = 136,
    PROP_PRIMARIES = 137,
    PROP_YCBCR_COEFFICIENTS = 138,
    PROP_GAMMA = 139,
    PROP_MN0019 = 140,
    PROP_MN3_2 = 144,
    PROP_MN0093_9 = 145,
    PROP_MN0093_12 = 146,
    PROP_MN0093_13 = 147,
    PROP_MN00A0_12 = 148,
    PROP_MN00A0_13 = 149,
    PROP_MN0093_14 = 150,
    PROP_MN0093_15 = 151,
    PROP_AF_POINTS = 153,
    PROP_256 = 256,
    PROP_COLOR_SPACE_CHOICE = 261,
    PROP_ICC_PROFILE = 262,
    PROP_IIM = 263,
    PROP_265 = 265,
    PROP_266 = 266
} kvlPropertyId;

/* The highest id of this version of the vocabulary. */
#define KVL_PROPERTY_ID_LATEST 266

#pragma pack(push, 1)

/* One property record: a 6-byte head and `length` payload bytes, all in host
 * byte order. A record is handed to a stream whole, in one Write call. */
typedef struct kvlPropertyRecord {
    uint16_t id;     /* a kvlPropertyId */
    uint32_t length; /* payload bytes; the head is not counted */
    uint8_t payload[];
} kvlPropertyRecord;

/* One AF area of an AF point list (28 bytes): a rectangle in image pixels,
 * y downward. */
typedef struct kvlAfPoint {
    uint32_t index;   /* 0 to pointCount - 1, in list order */
    uint32_t valid;   /* always 1 */
    uint32_t inFocus; /* 1 or 0 */
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
} kvlAfPoint;

/* An AF point list, the payload of PROP_AF_POINTS: the image frame and
 * pointCount points (20 + 28 * pointCount bytes). */
typedef struct kvlAfList {
    uint32_t frameLeft;   /* 0 */
    uint32_t frameRight;  /* image width - 1 */
    uint32_t frameTop;    /* 0 */
    uint32_t frameBottom; /* image height - 1 */
    uint32_t pointCount;
    kvlAfPoint points[];
} kvlAfList;

#pragma pack(pop)

/* ------------------------------------------------------------------------
 * Information records of the image-file parser (packed, host byte order). */

#pragma pack(push, 1)

/* The head of a PixmapInfo (48 bytes): alone it describes a thumbnail. */
typedef struct kvlPixmapHead {
    char model[32];   /* camera model name, NUL-terminated */
    uint8_t fileType; /* image: the kvlFileTypeCode; thumbnail: its kind, 0 for none */
    uint8_t bitsPerSample;
    uint8_t bitsPerPixel;
    uint8_t colour; /* 1 colour, 0 monochrome */
    uint16_t width;
    uint16_t height;
    float aspect;         /* pixel aspect ratio */
    uint16_t xResolution; /* dots per inch */
    uint16_t yResolution;
} kvlPixmapHead;

/* Description of a file's main image (78 bytes); the first 48 bytes are a
 * kvlPixmapHead. */
typedef struct PixmapInfo {
    char model[32];
    uint8_t fileType;
    uint8_t bitsPerSample;
    uint8_t bitsPerPixel;
    uint8_t colour;
    uint16_t width;
    uint16_t height;
    float aspect;
    uint16_t xResolution;
    uint16_t yResolution;
    float bitsPerPixelOfFile; /* compression factor: file bits per pixel */
    uint8_t kind;             /* compression kind */
    uint16_t width2;          /* display width */
    uint16_t height2;         /* display height */
    float aspect2;            /* display pixel aspect ratio */
    uint16_t xResolution2;    /* display resolutions */
    uint16_t yResolution2;
    int32_t reserved1; /* -1 */
    int32_t reserved2; /* -1 */
    int32_t reserved3; /* -1 */
    uint8_t flags;     /* bit 0 cleared by the parser; bit 1 set by heap files */
} PixmapInfo;

/* Capture information (72 bytes). */
typedef struct kvlCaptureInfo {
    int32_t captureTime; /* seconds */
    uint32_t fileNumber; /* 0xFFFFFFFF for none */
    char ownerName[32];
    char imageType[32];
} kvlCaptureInfo;

/* Exposure information (19 bytes). The values that mean none are -1.0,
 * 100.0, 100.0, -1.0, 0xFFFF and 0xFF. */
typedef struct kvlExposureInfo {
    float aperture;     /* APEX */
    float shutter;      /* APEX */
    float exposureBias; /* EV */
    float flashLevel;
    uint16_t timerValue;
    uint8_t modeFlag;
} kvlExposureInfo;

/* A head and the movie values of an Exif-family file (54 bytes); zero for
 * heap files. */
typedef struct kvlAuxImageInfo {
    kvlPixmapHead head;
    uint16_t movieValues[3];
} kvlAuxImageInfo;

#pragma pack(pop)

/* ------------------------------------------------------------------------
 * Parts of a camera file handed out as they are stored. */
#pragma pack(push, 1)

/* Where the maker note of an Exif-family file lies (9 bytes). */
typedef struct kvlMakerNoteInfo {
    uint32_t size;     /* byte count of the MakerNote entry (tag 37500) */
    uint8_t bigEndian; /* 1 when the file's TIFF data is "MM" */
    uint32_t offset;   /* JPEG: from the Exif TIFF header; TIFF-based file: from the file's start */
} kvlMakerNoteInfo;

/* Where the compressed raw strip of a TR2 file lies (30 bytes). Only the
 * fields whose tags were found are written; callers clear the record first. */
typedef struct kvlMainImageInfo {
    uint16_t compression;    /* tag 259 of the raw directory */
    uint32_t stripOffset;    /* tag 273, from the start of the file */
    uint32_t stripByteCount; /* tag 279 */
    uint32_t tag50648;       /* private tag 50648, passed on unread */
    uint32_t cfaPattern;     /* private tag 50656: the colour-filter order code */
    uint32_t sliceCount;     /* private tag 50752: its three values */
    uint32_t sliceWidth;
    uint32_t lastSliceWidth;
} kvlMainImageInfo;

#pragma pack(pop)

/* ------------------------------------------------------------------------
 * Optional-data trailer: input lists of its builders (natural alignment;
 * each node links to the next, a null link ends the list). */

/* One whole block: its 8-byte head (FF FF 00 id, u32 data length, big-endian)
 * and its data. */
typedef struct kvlTrailerBlockNode {
    uint8_t id;        /* 0xF0 to 0xF4 */
    uint32_t size;     /* bytes at `bytes`, head included */
    const void *bytes; /* head and data */
    struct kvlTrailerBlockNode *next;
} kvlTrailerBlockNode;

/* One record of block 0xF1. */
typedef struct kvlTrailerRecordNode {
    uint16_t id;      /* 1: the develop-parameter block */
    uint32_t length;  /* data bytes */
    const void *data; /* host byte order */
    struct kvlTrailerRecordNode *next;
} kvlTrailerRecordNode;

/* ------------------------------------------------------------------------
 * Developed output: the maker's arrays of shot values, the extra record of a
 * developed heap and a maker note built on its own. */

#pragma pack(push, 1)

/* Maker-note tag 1 and heap record 0x102D: 46 u16 in host order (92 bytes);
 * 0xFFFF and 0x7FFF mark a value as not set. */
typedef struct kvlMakerNoteArray1 {
    uint16_t values[46];
} kvlMakerNoteArray1;

/* Maker-note tag 4 and heap record 0x102A: 33 u16 in host order (66 bytes). */
typedef struct kvlMakerNoteArray4 {
    uint16_t values[33];
} kvlMakerNoteArray4;

/* The values of heap record 0x183D (20 bytes); the record holds them as ten
 * u32 in this order, h truncated toward zero. */
typedef struct kvlHeapExtraInfo {
    uint32_t a;
    uint8_t b;
    uint8_t c;
    uint8_t d;
    uint8_t e;
    uint16_t f;
    uint16_t g;
    float h;
    uint16_t i;
    uint16_t j;
} kvlHeapExtraInfo;

#pragma pack(pop)

/* A maker-note directory cut out of an Exif block built for it (natural
 * alignment). Its out-of-line values are addressed relative to the TIFF
 * header of that block, `offset` bytes before the directory. */
typedef struct kvlMakerNoteBuffer {
    void *block;       /* SDK block with the directory; null when none */
    uint32_t size;     /* bytes in block */
    uint32_t offset;   /* offset of the directory from the TIFF header it was cut from */
    uint8_t bigEndian; /* in: byte order wanted (1 "MM", 0 "II"); kept */
} kvlMakerNoteBuffer;

/* ------------------------------------------------------------------------
 * IIM datasets, and the APP segments and TIFF tag values built for converted
 * images. */

#pragma pack(push, 1)

/* One IIM dataset as the IIM exports exchange it: a 6-byte head and `length`
 * data bytes. */
typedef struct kvlIimDataset {
    uint8_t record;
    uint8_t dataset;
    uint32_t length; /* data bytes, host byte order */
    uint8_t data[];
} kvlIimDataset;

#pragma pack(pop)

/* A JPEG APP segment built by the kit (natural alignment). */
typedef struct kvlAppMarkerData {
    uint8_t mark;     /* 0xFF, set by the caller */
    uint8_t marker;   /* 0xE2 ICC profile, 0xED IIM; set by the caller */
    uint16_t size;    /* bytes of the segment, marker included */
    uint8_t *segment; /* SDK block holding the segment, marker included */
} kvlAppMarkerData;

/* The value of a TIFF tag built by the kit (natural alignment). */
typedef struct kvlTiffTagData {
    uint16_t tag;    /* 33723 IIM, 34675 ICC profile; set by the caller */
    uint32_t length; /* bytes at data */
    uint8_t *data;   /* SDK block */
} kvlTiffTagData;

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(kvlJpegInfo) == 8, "kvlJpegInfo is 8 bytes");
static_assert(sizeof(kvlSofInfo) == 16, "kvlSofInfo is 16 bytes");
static_assert(sizeof(kvlAppMarkerEntry) == 10, "APPn entry is 10 bytes");
static_assert(sizeof(kvlAppMarkerTable) == 178, "kvlAppMarkerTable is 178 bytes");
static_assert(sizeof(kvlTiffInfo) == 12, "kvlTiffInfo is 12 bytes");
static_assert(sizeof(kvlEmbeddedTiffInfo) == 16, "kvlEmbeddedTiffInfo is 16 bytes");
static_assert(sizeof(kvlSoundInfo) == 20, "kvlSoundInfo is 20 bytes, naturally aligned");
static_assert(sizeof(kvlWaveInfo) == 14, "kvlWaveInfo is 14 bytes");
static_assert(sizeof(kvlExifRequest) == 16 + sizeof(uintptr_t),
              "kvlExifRequest is 20 bytes on 32-bit");
static_assert(sizeof(kvlPropertyRecord) == 6, "a property record's head is 6 bytes");
static_assert(sizeof(kvlAfPoint) == 28, "kvlAfPoint is 28 bytes");
static_assert(sizeof(kvlAfList) == 20, "an AF list's head is 20 bytes");
static_assert(sizeof(kvlPixmapHead) == 48, "kvlPixmapHead is 48 bytes");
static_assert(sizeof(PixmapInfo) == 78, "PixmapInfo is 78 bytes");
static_assert(offsetof(PixmapInfo, bitsPerPixelOfFile) == 0x30, "PixmapInfo head ends at 0x30");
static_assert(offsetof(PixmapInfo, flags) == 0x4D, "PixmapInfo flags at 0x4D");
static_assert(sizeof(kvlCaptureInfo) == 72, "kvlCaptureInfo is 72 bytes");
static_assert(sizeof(kvlExposureInfo) == 19, "kvlExposureInfo is 19 bytes");
static_assert(sizeof(kvlAuxImageInfo) == 54, "kvlAuxImageInfo is 54 bytes");
static_assert(sizeof(kvlMakerNoteInfo) == 9, "kvlMakerNoteInfo is 9 bytes");
static_assert(sizeof(kvlMainImageInfo) == 30, "kvlMainImageInfo is 30 bytes");
static_assert(sizeof(kvlMakerNoteArray1) == 92, "kvlMakerNoteArray1 is 92 bytes");
static_assert(sizeof(kvlMakerNoteArray4) == 66, "kvlMakerNoteArray4 is 66 bytes");
static_assert(sizeof(kvlHeapExtraInfo) == 20, "kvlHeapExtraInfo is 20 bytes");
static_assert(sizeof(kvlIimDataset) == 6, "an IIM dataset's head is 6 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(kvlJpegInfo) == 8, "kvlJpegInfo is 8 bytes");
_Static_assert(sizeof(kvlSofInfo) == 16, "kvlSofInfo is 16 bytes");
_Static_assert(sizeof(kvlAppMarkerEntry) == 10, "APPn entry is 10 bytes");
_Static_assert(sizeof(kvlAppMarkerTable) == 178, "kvlAppMarkerTable is 178 bytes");
_Static_assert(sizeof(kvlTiffInfo) == 12, "kvlTiffInfo is 12 bytes");
_Static_assert(sizeof(kvlEmbeddedTiffInfo) == 16, "kvlEmbeddedTiffInfo is 16 bytes");
_Static_assert(sizeof(kvlSoundInfo) == 20, "kvlSoundInfo is 20 bytes, naturally aligned");
_Static_assert(sizeof(kvlWaveInfo) == 14, "kvlWaveInfo is 14 bytes");
_Static_assert(sizeof(kvlExifRequest) == 16 + sizeof(uintptr_t),
               "kvlExifRequest is 20 bytes on 32-bit");
_Static_assert(sizeof(kvlPropertyRecord) == 6, "a property record's head is 6 bytes");
_Static_assert(sizeof(kvlAfPoint) == 28, "kvlAfPoint is 28 bytes");
_Static_assert(sizeof(kvlAfList) == 20, "an AF list's head is 20 bytes");
_Static_assert(sizeof(kvlPixmapHead) == 48, "kvlPixmapHead is 48 bytes");
_Static_assert(sizeof(PixmapInfo) == 78, "PixmapInfo is 78 bytes");
_Static_assert(offsetof(PixmapInfo, bitsPerPixelOfFile) == 0x30, "PixmapInfo head ends at 0x30");
_Static_assert(offsetof(PixmapInfo, flags) == 0x4D, "PixmapInfo flags at 0x4D");
_Static_assert(sizeof(kvlCaptureInfo) == 72, "kvlCaptureInfo is 72 bytes");
_Static_assert(sizeof(kvlExposureInfo) == 19, "kvlExposureInfo is 19 bytes");
_Static_assert(sizeof(kvlAuxImageInfo) == 54, "kvlAuxImageInfo is 54 bytes");
_Static_assert(sizeof(kvlMakerNoteInfo) == 9, "kvlMakerNoteInfo is 9 bytes");
_Static_assert(sizeof(kvlMainImageInfo) == 30, "kvlMainImageInfo is 30 bytes");
_Static_assert(sizeof(kvlMakerNoteArray1) == 92, "kvlMakerNoteArray1 is 92 bytes");
_Static_assert(sizeof(kvlMakerNoteArray4) == 66, "kvlMakerNoteArray4 is 66 bytes");
_Static_assert(sizeof(kvlHeapExtraInfo) == 20, "kvlHeapExtraInfo is 20 bytes");
_Static_assert(sizeof(kvlIimDataset) == 6, "an IIM dataset's head is 6 bytes");
#endif

#endif /* KVL_TYPES_H */
