#pragma once

// Resource numbers of the program's resource script, shared with the code that loads them.
#define VELQUOR_ICON_APP 1
#define VELQUOR_BITMAP_COPY 2
