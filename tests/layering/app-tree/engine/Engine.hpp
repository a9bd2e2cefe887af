#pragma once

#include "automation/LaunchRunner.h"
#include "model/AppModel.h"
