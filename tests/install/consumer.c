/* A host built against an installed kit: compiled and linked with the flags of
 * `pkg-config --cflags --libs tqParse` alone (tools/check-install.sh). */
#include "tqParse.h"

#include <stdio.h>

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
    return 0;
}
