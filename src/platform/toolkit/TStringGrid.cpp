#include "platform/toolkit/TStringGrid.h"
// Placeholder until the grid lands.
