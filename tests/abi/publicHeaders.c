/* Each public header compiles on its own in C. */
#include "kvlTypes.h"
#include "tqParse.h"
#include "tqDvlp.h"
#include "deImg.h"
#include "tqDcd.h"
#include "Kvcl2STI.h"

int kvPublicHeadersCompileAsC(void) {
    return (int)(sizeof(kvlStream) + sizeof(DevRegion) + sizeof(EngineDevParams) +
                 sizeof(kvlBASE_API) + sizeof(CameraPortRecord) + sizeof(TRWDevelopInfo));
}
