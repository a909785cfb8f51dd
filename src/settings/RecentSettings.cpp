// Placeholder until the settings code lands.
#include "settings/RecentSettings.h"
