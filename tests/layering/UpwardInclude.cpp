// Compiled only by the upward_include_fails test. The store sees its own
// headers and those below it; analysis sits above, so this must not compile.
#include "store/Podcast.h"

#include "analysis/Analysis.h"
