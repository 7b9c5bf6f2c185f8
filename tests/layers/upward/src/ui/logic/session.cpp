#include "api/api.h"
#include "../win32/shell.h"
