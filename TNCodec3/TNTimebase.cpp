/*
 * Defines TNTimebase as 1000000, the unit count that frame time stamps and durations are given in.
 */
#include "TNCodec3/TNCodec3.h"

const int64_t TNTimebase = 1000000;
