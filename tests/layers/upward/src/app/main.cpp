#include "api/api.h"
#include "ui/win32/shell.h"
#include <vector>
