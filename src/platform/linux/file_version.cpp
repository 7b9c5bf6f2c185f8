// The version that the build stamps in, for platforms whose executables carry no version
// resource.
#include "platform/factory.h"

#ifndef VELQUOR_FILE_VERSION
#error "the build must define VELQUOR_FILE_VERSION"
#endif

namespace velquor {

std::string GetExeFileVersion() {
    return VELQUOR_FILE_VERSION;
}

}  // namespace velquor
