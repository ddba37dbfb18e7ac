/* Develops a raw file (TR2 or TRW) into 8-bit RGB rows: developSample file.tr2 rows.rgb */
#include "tqDvlp.h"

#include <stdio.h>

/* The host's stream over a stdio file it opened: the kit reaches the file
 * only through these. The older engines (TRW files) reopen the file to read
 * its sensor data, so Open rewinds it and Close leaves it to the host. */
static void KVL_STDCALL hostOpen(void *file, uint16_t mode, int32_t *err) {
    (void)mode;
    *err = fseek(file, 0, SEEK_SET) == 0 ? 0 : FILE_OPEN_ERROR;
}
static void KVL_STDCALL hostClose(void *file, int32_t *err) {
    (void)file;
    *err = 0;
}
static void KVL_STDCALL hostRead(void *file, void *to, uint32_t *n, int32_t *err) {
    *n = (uint32_t)fread(to, 1, *n, file);
    *err = ferror(file) ? FILE_READ_ERROR : 0;
}
static void KVL_STDCALL hostWrite(void *file, const void *from, uint32_t *n, int32_t *err) {
    *n = (uint32_t)fwrite(from, 1, *n, file);
    *err = ferror(file) ? FILE_WRITE_ERROR : 0;
}
static int32_t KVL_STDCALL hostSeek(void *file, uint16_t origin, int32_t at, int32_t *err) {
    int whence = origin == KVL_SEEK_CUR ? SEEK_CUR : origin == KVL_SEEK_END ? SEEK_END : SEEK_SET;
    *err = fseek(file, at, whence) == 0 ? 0 : FILE_SEEK_ERROR;
    return (int32_t)ftell(file);
}
static uint32_t KVL_STDCALL hostTell(void *file, int32_t *err) {
    long at = ftell(file);
    *err = at < 0 ? FILE_TELL_ERROR : 0;
    return (uint32_t)at;
}

int main(int argc, char **argv) {
    FILE *rawFile = argc == 3 ? fopen(argv[1], "rb") : NULL;
    FILE *rgbFile = rawFile ? fopen(argv[2], "wb") : NULL;
    if (!rgbFile) return fprintf(stderr, "usage: developSample raw-file rgb-file\n"), 2;
    kvlStream in = {.context = rawFile,
                    .version = 2,
                    .Open = hostOpen,
                    .Close = hostClose,
                    .Read = hostRead,
                    .Write = hostWrite,
                    .Seek = hostSeek,
                    .Tell = hostTell};
    kvlStream out = in;
    out.context = rgbFile;

    DevRawObject *raw = NULL;
    kvlResult result = KVDevelopCreateRAWObject(&in, &raw);
    if (result != 0) return fprintf(stderr, "KVDevelopCreateRAWObject: 0x%08X\n", result), 1;
    DevRegion whole = {.scale = 4096}; /* full size; receives the size written */
    result = KVDevelopEx(raw, KVDEV_MODE_FULL, 4 /* 8-bit RGB rows */, &whole, &out);
    kvlResult disposed = KVDevelopDisposeRAWObject(raw);
    fclose(rawFile);
    if (result != 0) return fprintf(stderr, "KVDevelopEx: 0x%08X\n", result), 1;
    if (disposed != 0) return fprintf(stderr, "KVDevelopDisposeRAWObject: 0x%08X\n", disposed), 1;
    if (fclose(rgbFile) != 0) return perror(argv[2]), 1;
    printf("%s: %d x %d RGB rows in %s\n", argv[1], whole.outWidth, whole.outHeight, argv[2]);
    return 0;
}
