// The fakes are header-only; this file gives them their meta-objects.
#include "SettingsFakes.h"
