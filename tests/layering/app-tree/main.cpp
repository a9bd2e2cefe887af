#include "automation/LaunchRunner.h"
#include "engine/AppEngine.h"
