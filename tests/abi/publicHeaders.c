/* Each public header compiles on its own in C. */
#include "tqParse.h"
#include "kvlTypes.h"

int kvPublicHeadersCompileAsC(void) { return (int)sizeof(kvlStream); }
