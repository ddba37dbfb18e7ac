/* Exports of the file parsing library tqParse. Memory that runs out is
 * answered 0x04000003, also where it ran out while the file was read for
 * something it may lack (a status named for what a file lacks, such as no
 * place for IIM or a colour space that cannot be decided, is never the
 * answer to a lack of memory); the one named status that stays when the
 * failure was a lack of memory is KVParseGetICCProfileData's 0x04000002
 * for a profile file it cannot read. No export lets an exception out to
 * the host. Compiles on its own in C and C++. */
#ifndef TQ_PARSE_H
#define TQ_PARSE_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Width, height, component count and first sampling byte of a baseline JPEG
 * (frame marker 0xC0). info may be null. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetJPEGInfo(kvlStream *stream, kvlJpegInfo *info);

/* Copies the first frame header segment of source (length field and content,
 * without the marker) into output, which is created or truncated. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetSOFData(kvlStream *source, kvlStream *output);

/* Describes a sound memo from the size of its stream alone, assuming the
 * camera's recording format. userValue and fileNumber of info are left as
 * they are. The stream needs Seek and Tell; it is never read. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseSoundProperties(kvlStream *stream, kvlSoundInfo *info,
                                                        uint32_t reserved);

/* Describes a sound memo from a DCF file name (of the memo or of the picture
 * it belongs to) and a byte count; adds the file number from the name.
 * 0x0400002C for a name of none of the DCF kinds. */
KVL_EXPORT kvlResult KVL_STDCALL KVEstimateSoundProperties(const char *fileName, uint32_t byteCount,
                                                           uint32_t userValue, kvlSoundInfo *info,
                                                           uint32_t reserved);

/* Reports the format chunk of a RIFF/WAVE file, which must directly follow
 * the form type. info may be null. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetWAVEInfo(kvlStream *stream, kvlWaveInfo *info);
/* Runs an Exif request list over the TIFF data of an Exif block and fills
 * its entries in place. When the buffer's ifd0Offset is 0 the byte order and
 * IFD0 offset are taken from the TIFF header and stored into the buffer.
 * Blocks allocated for requests of size 0 belong to the caller (kvlFree). */
KVL_EXPORT kvlResult KVL_STDCALL kvParseExifProperty(kvlExifBuffer *buffer, kvlExifRequest *list);

/* Builds an "Exif" APP1 payload (identifier 1: "RuZa") with little-endian
 * TIFF data from a request list; out describes the new block, released with
 * kvParseFreeExifBuffer. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifProperty(kvlExifRequest *list, kvlExifBuffer *out,
                                                           uint16_t identifier);

/* Frees the block of an Exif buffer and clears the record. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeExifBuffer(kvlExifBuffer *buffer);

/* Fills a request list from a heap, descending into the sub-heaps the list
 * names. The heap is only read. A record asked for in a new block (size 0)
 * whose block cannot be had ends the walk with 0x04000003; the blocks
 * delivered before it belong to the caller (kvlFree). */
KVL_EXPORT kvlResult KVL_STDCALL kvParseHeapObject(kvlHeapObject heap, kvlHeapRequest *list);

/* Builds a new "JPGM" heap from the requested records and every record of the
 * source heap (or none) that no request replaces, sub-heaps merged at any
 * depth. out is filled whenever its block was allocated; the caller releases
 * it with kvParseFreeHeapObject. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseMergePropertiesIntoHeapObject(const kvlHeapObject *source,
                                                                      kvlHeapRequest *list,
                                                                      kvlHeapObject *out);

/* Frees the heap object's block; always 0. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeHeapObject(kvlHeapObject heap);

/* The container and file-type code of a camera file with its make and model
 * (32 bytes each, NUL-terminated). At least one of code, model and make must
 * be given; only those given are written. 0x04000050 when the file's make and
 * model cannot be found. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetFileType(kvlStream *stream, kvlFileTypeCode *code,
                                                    char *model, char *make);

/* The heap of a heap-bearing file, as the container probe finds it; kind 3 for
 * a TIFF heap, 2 for a JPEG heap, 1 for a TRW file, 0 for a file without one
 * (then no heap object; an Exif file gives 0x0400002C). The caller opens and
 * closes the stream and releases the heap with kvParseFreeHeapObject. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetPropHeapObject(kvlStream *stream, uint8_t *kind,
                                                          kvlHeapObject *heap, kvlSofInfo *sof,
                                                          kvlAppMarkerTable *appMarkers,
                                                          kvlTiffInfo *tiffInfo);

/* ---- The image-file parser ----
 * Each export reads a camera file from `stream` and fills the information
 * records it is given (any of them may be null): the thumbnail head, the
 * image's PixmapInfo, the auxiliary record, capture and exposure
 * information. Property records go to the property streams (stream 3 every
 * record but id 11, stream 2 id 11, stream 1 nothing); the image output
 * stream receives the embedded image of Exif-family files. The stream needs
 * Read, Seek and Tell (else 0x04000060). 0x0400002C for a file the parser
 * does not handle. */

/* The stream is expected open and is not closed; no property streams. The
 * file-type code is 0 when the file is not recognised. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseStream(kvlStream *stream, kvlPixmapHead *thumbnail,
                                               PixmapInfo *image, kvlCaptureInfo *capture,
                                               kvlExposureInfo *exposure, uint8_t *fileType);
KVL_EXPORT kvlResult KVL_STDCALL KVParseStream2(kvlStream *stream, kvlPixmapHead *thumbnail,
                                                PixmapInfo *image, kvlAuxImageInfo *aux,
                                                kvlCaptureInfo *capture, kvlExposureInfo *exposure,
                                                uint8_t *fileType);

/* The stream is opened (mode 1) when it has Open and closed when it has
 * Close; a close error is returned in place of the parse result. fileSize is
 * the caller's (0 when not known). */
KVL_EXPORT kvlResult KVL_STDCALL
KVParseThumbnailFileStream(kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail,
                           PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
                           kvlStream *properties1, kvlStream *properties2, kvlStream *properties3);
KVL_EXPORT kvlResult KVL_STDCALL KVParseThumbnailFileStreamEx(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlCaptureInfo *capture, kvlExposureInfo *exposure, kvlStream *properties1,
    kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput);
/* The same as KVParseThumbnailFileStreamEx. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetFileStream(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlCaptureInfo *capture, kvlExposureInfo *exposure, kvlStream *properties1,
    kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput);
KVL_EXPORT kvlResult KVL_STDCALL KVParseThumbnailFileStreamEx2(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlAuxImageInfo *aux, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput);
/* The same as KVParseThumbnailFileStreamEx2. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetFileStream2(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlAuxImageInfo *aux, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput);

/* The stream is opened (mode 1), measured and closed; a close error is
 * returned only when the parse succeeded. No thumbnail head. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseFullViewFileStream(
    kvlStream *stream, PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3);
KVL_EXPORT kvlResult KVL_STDCALL KVParseFullViewFileStreamEx(
    kvlStream *stream, PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput);
/* As the full-view exports, with the image output stream alone. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetDCFThumbnail(kvlStream *stream, kvlStream *imageOutput);

/* Stores the highest property id of this version (KVL_PROPERTY_ID_LATEST). */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetRttIDLatest(uint16_t *id);
/* Where the maker note of an Exif JPEG, Exif TIFF or TR2 file whose Make is
 * the maker's lies; with an output stream (Open, Write and Close needed) also
 * its bytes, written to output (created or truncated). 0x04000050 without
 * Make or maker note, 0x04000007 for another maker's file. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetDCFMakerNote(kvlStream *source, kvlMakerNoteInfo *info,
                                                        kvlStream *output);

/* Writes one of the two JPEG images of a TRW file: record 0x2007 (which 1)
 * or 0x2008 (which 2). 0x04000002 when the record is missing. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetJpegDataFromKvRAW(kvlStream *source, uint8_t which,
                                                             kvlStream *output);

/* Copies length bytes from offset of source into target (created or
 * truncated). The caller has source open; its position is restored.
 * 0x0400002D for a range beyond the source. */
KVL_EXPORT kvlResult KVL_STDCALL _cropStream(kvlStream *source, uint32_t offset, uint32_t length,
                                             kvlStream *target);

/* The small thumbnail strip of an Exif TIFF, a TR2 file or a JPEG carrying
 * a TR2 structure: its width and height (each pointer may be null) and, with
 * an output stream, its bytes. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTWAINThumbnailDataFromTiffRAW(kvlStream *source,
                                                                         uint16_t *width,
                                                                         uint16_t *height,
                                                                         kvlStream *output);

/* The preview image of an Exif TIFF, a TR2 file or a JPEG carrying a TR2
 * structure (the JPEG itself): its size and, with an output stream, its bytes. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetLCDDataFromTiffRAW(kvlStream *source, uint16_t *width,
                                                              uint16_t *height, kvlStream *output);

/* Where the preview image of kvParseGetLCDDataFromTiffRAW lies in the file:
 * its first byte and its length, so that a caller can read it in place.
 * 0x0400002D when it is not wholly inside the file. Opens (mode 1) and
 * closes the stream when it has those callbacks. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetLCDLocationFromTiffRAW(kvlStream *source,
                                                                  uint32_t *offset,
                                                                  uint32_t *length);

/* Where the compressed raw strip of a TR2 file lies; with an output stream
 * also its bytes. 0x0400002D when the strip is not wholly inside the file. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetMainImageFromTR2(kvlStream *source,
                                                            kvlMainImageInfo *info,
                                                            kvlStream *output);

/* The develop-parameter record (block 0xF1, record 1) of the file's "TAVEX
 * OPTIONAL DATA" trailer. *size receives the record's length, 0 when the file
 * has no such record (the result is then 0). With a buffer, *size on entry is
 * its capacity: at most that many bytes are read, and every complete 32-bit
 * word of them is turned from big-endian to host order. Opens (mode 1) and
 * closes the stream when it has those callbacks. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetOptionAreaData(kvlStream *stream, uint32_t *size,
                                                          void *buffer);

/* *flag := 1 when the last 64 bytes of the stream begin with "TAVEX OPTIONAL
 * DATA" and its NUL, else 0. Opens (mode 1) and closes the stream when it
 * has those callbacks. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseHasTavexOptionalData(kvlStream *stream, uint16_t *flag);

/* One tag of an Exif-family file (Exif JPEG or TIFF, TR2, JPEG carrying TR2):
 * where 0 reads IFD0 (tags below 33434) or the Exif IFD, any other value the
 * maker note. Only the tags of the kit's table are read, each with the one
 * TIFF type the table gives. dest must hold the capacity of the tag's row
 * (392 bytes hold every row); for maker-note tag 0x4005, *count on entry is
 * dest's capacity. On success *type is the TIFF type and *count the bytes
 * copied (texts: their length plus the NUL, always within the capacity).
 * 0x04000060 with type and count 0 when nothing is delivered. The stream
 * must be open; it is neither opened nor closed. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTagData(kvlStream *stream, uint16_t tag, uint16_t where,
                                                   uint16_t *type, uint32_t *count, void *dest);

/* kvParseGetTagData with the caller's capacity in place of the row's: dest
 * holds `capacity` bytes, all cleared first, and receives as much of the
 * tag's value as the file holds and the capacity takes, so elements the file
 * does not hold read as 0 (a text is cut to capacity - 1 characters and its
 * NUL). *count receives the bytes delivered. A capacity of 0 delivers
 * nothing (0x04000060). The stream must be open; it is neither opened nor
 * closed. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTagDataSized(kvlStream *stream, uint16_t tag,
                                                        uint16_t where, uint16_t *type,
                                                        uint32_t *count, void *dest,
                                                        uint32_t capacity);

/* ---- Developed output ----
 * Every input record may be null (not given); `list` is a null-terminated
 * array of property records, itself possibly null, that must stay valid for
 * the call. Later records of an id replace earlier ones. */

/* A complete little-endian "Exif" APP1 payload for a developed JPEG: IFD0,
 * the Exif IFD with the maker's maker note (with its footer), an
 * interoperability IFD for Adobe RGB and IFD1 with a thumbnail record's
 * JPEG. This plain form leaves maker-note tags 1 and 4 and the firmware
 * text out. out is released with kvParseFreeExifBuffer. 0x04000060 when the
 * payload would not fit an APP1 segment (65533 bytes). */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifPropBuffer(const PixmapInfo *image,
                                                             const kvlCaptureInfo *capture,
                                                             const kvlExposureInfo *exposure,
                                                             kvlPropertyRecord *const *list,
                                                             kvlExifBuffer *out);
/* The same with maker-note tags 1 and 4 and the firmware text. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifPropBufferEx(const PixmapInfo *image,
                                                               const kvlCaptureInfo *capture,
                                                               const kvlExposureInfo *exposure,
                                                               kvlPropertyRecord *const *list,
                                                               kvlExifBuffer *out);
/* As kvParseCreateExifPropBufferEx under the identifier "RuZa". */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateLossLessPropBuffer(const PixmapInfo *image,
                                                                 const kvlCaptureInfo *capture,
                                                                 const kvlExposureInfo *exposure,
                                                                 kvlPropertyRecord *const *list,
                                                                 kvlExifBuffer *out);
/* The maker-note directory alone, in the byte order out->bigEndian asks
 * for, without a footer; released with kvParseFreeMakerNoteBuffer.
 * 0x04000007 when the Make text (PROP_MAKE) is not the maker's. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateMakerNote(const PixmapInfo *image,
                                                        const kvlCaptureInfo *capture,
                                                        const kvlExposureInfo *exposure,
                                                        kvlPropertyRecord *const *list,
                                                        kvlMakerNoteBuffer *out);
/* Frees the block and clears the record; always 0. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeMakerNoteBuffer(kvlMakerNoteBuffer *buffer);

/* The heap of a heap file with its image-format (0x1803) and image (0x1810)
 * records rewritten for the developed output that `image` describes (its
 * display geometry). When the file lacks either record, out is the file's
 * own heap. 0x0400002C for a file without a heap. The two u32 arguments
 * have no effect. The caller opens and closes the stream. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetHeapObjectDeveloped(kvlStream *stream,
                                                               const PixmapInfo *image,
                                                               uint32_t unused1, uint32_t unused2,
                                                               kvlHeapObject *out);
/* A new heap ("JPGM", or "TIFP" for an image of file type 3 or 9) for a
 * developed image: the heap of `source` (which may be null, or a file
 * without a heap) with the records the arguments give. The caller opens and
 * closes the source and releases out with kvParseFreeHeapObject. This form
 * leaves the firmware text empty and, with an image description, the
 * maker's shot arrays as the source has them. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObject(kvlStream *source, const PixmapInfo *image,
                                                         const kvlCaptureInfo *capture,
                                                         const kvlExposureInfo *exposure,
                                                         kvlPropertyRecord *const *list,
                                                         kvlHeapObject *out);
/* The same with the firmware text and the shot arrays. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlHeapObject *out);
/* As kvParseCreateHeapObjectEx, with record 0x183D from extra when given. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateHeapObjectEx2(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, const kvlHeapExtraInfo *extra,
    kvlHeapObject *out);
/* Checks that a heap file has the records of a developed image (0x1803 and
 * 0x1810; else 0x0400002C, as for a file without a heap) and answers 0. The
 * file is not changed; the two u16 arguments have no effect. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseSetDeveloped(kvlStream *stream, uint16_t unused1,
                                                     uint16_t unused2);
/* ---- Property replacement ----
 * Writes changed property records back into a camera file in place: the
 * file keeps its size and layout, and only the bytes of values it already
 * holds change (heap records of TRW files and of JPEGs and TIFFs carrying a
 * heap; Exif and maker-note values of Exif JPEGs, Exif TIFFs, TR2 files and
 * JPEGs carrying a TR2). The develop parameters (id 71) of a TIFF-based file
 * go into its optional-data trailer, which is written over the old one or
 * appended. list is an array of record pointers ended by a null pointer (or
 * null); description, capture and exposure may be null, values that mean
 * "none" are not written. Values the file has no place for are skipped (the
 * result stays 0). Every change is planned before the first write: a file
 * whose rewrite fails is left as it was, unless the stream fails while
 * writing. The stream (Read, Write, Seek and Tell needed) is opened with
 * mode 2 and closed. 0x04000007 for a 16-bit TIFF. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceProperties2(
    kvlStream *stream, const PixmapInfo *description, const PixmapInfo *description2,
    const kvlCaptureInfo *capture, const kvlExposureInfo *exposure, kvlPropertyRecord *const *list);
/* KVParseReplaceProperties2 without the second description. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceProperties(kvlStream *stream,
                                                          const PixmapInfo *description,
                                                          const kvlCaptureInfo *capture,
                                                          const kvlExposureInfo *exposure,
                                                          kvlPropertyRecord *const *list);
/* A copy of the Exif block of an Exif JPEG (or a JPEG carrying a TR2) with
 * the replacement applied in memory, for the Exif segment of a converted
 * image; the file is only read (mode 1). A record with id 5 replaces the
 * IFD1 thumbnail when it ends the block (0x04000007 otherwise, or when the
 * block would exceed an APP1 segment); tag 514 gets its length. out is
 * released with kvParseFreeExifBuffer, also after a failure that follows
 * its making. 0x0400002C for other files. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseGetExifPropBufferWithReplace(
    kvlStream *stream, const PixmapInfo *description, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlExifBuffer *out);
/* Finds the records of a heap request list in the heap, in place: from
 * *cursor on to the list's final 0 entry, found requests (flag 1 on input)
 * get dest pointing at the record's data in the heap and size its length;
 * nothing is copied and the heap is not changed. *cursor ends past the final
 * 0 entry. Returns the parser's internal status (0, 0x6045 for a damaged
 * record table, 0x6020 for a null argument, 0x6015 when memory runs out). */
KVL_EXPORT uint32_t KVL_STDCALL _GetHeapRecordEntryPtr(kvlHeapObject heap, kvlHeapRequest **cursor);

/* ---- IIM records ----
 * IIM lives in a JPEG's APP13 "Photoshop 3.0" 8BIM resource 0x0404 or in
 * TIFF tag 33723. Dataset arrays are null-terminated arrays of pointers.
 * Streams with an Open callback are opened (sources for reading, files to
 * rewrite for reading and writing, outputs created or truncated) and closed
 * before the call returns. 0x04000060 for a missing stream, array or
 * callback; 0x0400002D for a file without a place for IIM. */

/* Writes the file's datasets of interest to output as kvlIimDataset
 * records, one Write per dataset. 0x04000050 when the file has no IIM: the
 * datasets written are then those of a default IIM block built from the
 * file. The source needs Read, Seek and Tell; the output Open, Write and
 * Close. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetIIMInfo(kvlStream *source, kvlStream *output);
/* Rewrites datasets of the file's IIM in place: first the version datasets
 * (1:0, 1:20, 1:22, 2:0), then each dataset of the array that the file
 * holds, its data cut or padded with zeros to the length the file gives it.
 * 0x04000050 without IIM, nothing written. The file needs Read, Write, Seek
 * and Tell. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceIIMInfo(kvlStream *file, kvlIimDataset **datasets);
/* Copies source to output, adds a default IIM block when the file has none
 * (a JPEG gets an APP13 segment, a TIFF a tag 33723), then rewrites the
 * datasets in output as KVParseReplaceIIMInfo does. The source needs Read,
 * Seek and Tell, the output Read, Write, Seek and Tell. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseSetIIMInfo(kvlStream *source, kvlIimDataset **datasets,
                                                   kvlStream *output);
/* Writes a preserved IIM block ("TAVEXDC_IIM", version 1, lengths
 * little-endian) to output. kind 1: source is a kvlStream whose whole
 * content is kvlIimDataset records (as KVParseGetIIMInfo writes them);
 * kind 2: source is a kvlIimDataset** array of at most 100 datasets (more:
 * 0x04000002). No data: 0x0400002D. The output needs Open, Write and Close. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseMakePreserveIIMInfo(uint32_t kind, void *source,
                                                            kvlStream *output);
/* Writes the datasets of a preserved IIM block to output as kvlIimDataset
 * records. 0x0400002D for a block that is too short, has the wrong
 * identifier, version or byte-order flag, or a dataset running past its end.
 * The preserved stream needs Read, Seek and Tell; the output Open, Write
 * and Close. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseReadPreserveIIMInfo(kvlStream *preserved,
                                                            kvlStream *output);

/* ---- ICC profiles and APP-marker data ---- */

/* Writes the file's embedded ICC profile to output. Without one (or
 * without a source) the profile file of the colour space (1 sRGB, 2 Adobe
 * RGB; 0 or 0x7FFFFFFF: decided from the file) found in the folder of the
 * host program's executable is written and the result is 0x04000050;
 * 0x0400002D when the colour space cannot be decided (0x04000003 when
 * memory to read the file for it ran out) or the embedded profile does not
 * lie inside the file, 0x04000002 when the profile file is missing,
 * unreadable (also for want of the memory to read it) or empty.
 * The source needs Read, Seek and Tell; the output Open, Write and Close. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetICCProfileData(kvlStream *source, uint32_t colourSpace,
                                                          kvlStream *output);
/* Builds the APP segment that segment->marker names from the property
 * records of list: 0xE2 an APP2 "ICC_PROFILE" segment of record 262, 0xED
 * an APP13 "Photoshop 3.0" segment of record 263; other markers 0x04000050.
 * 0x04000002 without the record, 0x04000060 when its payload does not fit
 * one segment. The source, when given, is only opened and closed; image,
 * capture and exposure are not read. Released with KVParseFreeAppMarkerData. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseCreateAppMarkerData(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlAppMarkerData *segment);
/* Frees the segment and clears size and pointer: 0, or 64 for a pointer
 * that is not a block of the kit (the record is then left as it is). */
KVL_EXPORT kvlResult KVL_STDCALL KVParseFreeAppMarkerData(kvlAppMarkerData *segment);
/* As KVParseCreateAppMarkerData for the value of the TIFF tag data->tag:
 * 33723 the IIM of record 263, 34675 the profile of record 262. Released
 * with KVParseFreeTiffTagData. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseCreateTiffTagData(
    kvlStream *source, const PixmapInfo *image, const kvlCaptureInfo *capture,
    const kvlExposureInfo *exposure, kvlPropertyRecord *const *list, kvlTiffTagData *data);
/* Frees the data and clears length and pointer: 0, or 64 as above. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseFreeTiffTagData(kvlTiffTagData *data);

/* ---- Handles for addresses in 4-byte record slots ----
 * A byte-exact record that carries an address in a 4-byte slot (the engine
 * develop record) carries, on 64-bit, a handle of this one process-wide
 * table instead; on 32-bit x86 the plain register's handle is the address
 * itself. Every module that fills or reads such a slot goes through these
 * calls. The sized pair also carries the length of the block: its handles
 * always come from the table, and the plain register records the length 0
 * (unknown), which a receiver that needs a length treats as missing. */
/* *handle := a new non-zero handle for address, of unknown length.
 * 0x04000062 for a null address or handle pointer, 0x04000003 (and
 * *handle := 0) when the table is full. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseRegisterAddress(void *address, uint32_t *handle);
/* As kvParseRegisterAddress, recording the block's length in bytes (0:
 * unknown). */
KVL_EXPORT kvlResult KVL_STDCALL kvParseRegisterAddressSized(void *address, uint32_t length,
                                                             uint32_t *handle);
/* The address registered under handle; null for 0 or a handle not (or no
 * longer) registered. */
KVL_EXPORT void *KVL_STDCALL kvParseResolveAddress(uint32_t handle);
/* As kvParseResolveAddress for a handle of the sized register; *length (when
 * the pointer is not null) := the registered length, 0 when it is unknown or
 * the handle does not resolve. */
KVL_EXPORT void *KVL_STDCALL kvParseResolveAddressSized(uint32_t handle, uint32_t *length);
/* Forgets handle: 0, or 0x04000061 for 0 or a handle not registered. */
KVL_EXPORT kvlResult KVL_STDCALL kvParseReleaseAddress(uint32_t handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TQ_PARSE_H */
