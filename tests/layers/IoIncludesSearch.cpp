// Must not compile: the byte interfaces stand below the engine and know nothing of it.
#include "search/EInOutError.h"
