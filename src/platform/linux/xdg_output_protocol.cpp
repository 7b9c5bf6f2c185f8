// The xdg-output protocol's interface tables, as wayland-scanner writes them in C, compiled as
// C++ so that the project needs no C compiler. The header's extern "C" declarations come first
// and give the tables their C linkage.
#include "xdg-output-unstable-v1-client-protocol.h"

#include "xdg-output-unstable-v1-protocol.c"
