#pragma once

#include "model/ModelRequests.h"
