// Must not compile: the engine and the settings code know nothing of the toolkit.
#include "platform/toolkit/TApplication.h"
