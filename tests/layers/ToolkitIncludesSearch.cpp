// Must not compile: the toolkit stands on Qt alone and knows nothing of the engine.
#include "search/EInOutError.h"
