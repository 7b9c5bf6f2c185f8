// The interface tables of the Wayland protocols beside the core one, as wayland-scanner writes
// them in C, compiled as C++ so that the project needs no C compiler. Each header's extern "C"
// declarations come first and give the tables their C linkage.
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include "virtual-keyboard-unstable-v1-protocol.c"
#include "wlr-virtual-pointer-unstable-v1-protocol.c"
#include "xdg-output-unstable-v1-protocol.c"
