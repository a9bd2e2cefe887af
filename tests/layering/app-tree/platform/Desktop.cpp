#include "model/AppModel.h"
#include "rules/SymbolIcons.h"
