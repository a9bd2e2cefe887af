#include "../../core/support/Uuid.h"
#include "../model/AppModel.h"
#include "../rules/Rule.h"
