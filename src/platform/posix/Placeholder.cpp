// Placeholder until the POSIX layer lands.
#include "platform/win32.h"
