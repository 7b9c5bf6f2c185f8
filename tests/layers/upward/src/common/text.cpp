#include "common/text.h"
#include "platform/input.h"
