#include <platform/Desktop.h>
#include <string>
