/* A host built against an installed kit: compiled and linked with the flags of
 * `pkg-config --cflags --libs tqDvlp Kvcl2STI` alone (tools/check-install.sh). */
#include "Kvcl2STI.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    kvlFileTypeCode code = 0;
    /* No stream: the parser's own INVALID_PARAMETER, and the code untouched. */
    kvlResult result = kvParseGetFileType(NULL, &code, NULL, NULL);
    if (result == 0 || KVL_RESULT_COMPONENT(result) != KVL_COMPONENT_PARSE ||
        KVL_RESULT_NUMBER(result) != INVALID_PARAMETER || code != 0) {
        fprintf(stderr, "kvParseGetFileType(NULL) gave 0x%08X, code %u\n", (unsigned)result,
                (unsigned)code);
        return 1;
    }
    printf("kvParseGetFileType(NULL) = 0x%08X\n", (unsigned)result);

    /* A parameter-only raw object of a JE2 camera, which loads no engine. */
    DevRawObject *raw = NULL;
    result = KVDevelopCreatePluralRAWObject(0x80000E67u, &raw);
    int32_t item = 0;
    if (result == 0) result = KVDevelopGetSupportParamItemHead(raw, &item);
    if (result != 0 || item != KVDEV_WB_MODE || KVDevelopDisposeRAWObject(raw) != 0) {
        fprintf(stderr, "parameter-only raw object: 0x%08X, first item 0x%X\n", (unsigned)result,
                (unsigned)item);
        return 1;
    }
    printf("KVDevelopCreatePluralRAWObject(JE2): first item 0x%X\n", (unsigned)item);

    /* The engines the installed develop library finds beside itself, by
     * their version notes (the host program's folder holds none). */
    uint32_t size = 0;
    result = KVDevelopGetDllsVersion(NULL, &size);
    DllVersionList *list = result == 0 && size >= 8 ? (DllVersionList *)malloc(size) : NULL;
    if (list != NULL) result = KVDevelopGetDllsVersion(list, &size);
    int je2 = 0;
    for (uint32_t i = 0; list != NULL && result == 0 && i < list->count; ++i) {
        const char *path = list->entries[i].path;
        const char *file = strrchr(path, '/') != NULL ? strrchr(path, '/') + 1 : path;
        printf("engine %s %s\n", file, list->entries[i].version);
        if (strcmp(file, "dvEngJE2.tvl") == 0 && list->entries[i].version[0] != '\0') je2 = 1;
    }
    free(list);
    if (result != 0 || !je2) {
        fprintf(stderr, "engine list: 0x%08X, JE2 %s\n", (unsigned)result,
                je2 ? "found" : "missing");
        return 1;
    }

    /* The camera library without a camera: a result's name, and an export
     * through its table that answers 0 before any connection. */
    const char *name = kvlErrorName(0x0A000081u);
    if (name == NULL || strcmp(name, "DEVICE_BUSY") != 0 ||
        g_kvlBaseAPI.version != KVL_BASE_API_VERSION || g_kvlBaseAPI.baseGetVols(0, NULL) != 0) {
        fprintf(stderr, "camera library: name %s\n", name != NULL ? name : "(none)");
        return 1;
    }
    printf("kvlErrorName(0x0A000081) = %s\n", name);
    return 0;
}
