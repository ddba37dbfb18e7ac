/* Each public header compiles on its own in C. */
#include "kvlTypes.h"
#include "tqParse.h"

int kvPublicHeadersCompileAsC(void) { return (int)sizeof(kvlStream); }
