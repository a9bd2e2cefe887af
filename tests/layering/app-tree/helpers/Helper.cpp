#include "rules/Rule.h"
