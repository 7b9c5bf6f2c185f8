// The Win32 front end's entry points: nothing to set up before the windows, and the shell.
#include <memory>

#include "ui/win32/win32_desktop_shell.h"

namespace velquor {
namespace {

class Win32Toolkit final : public IToolkit {};

}  // namespace

std::unique_ptr<IToolkit> StartToolkit(int& /*argc*/, char** /*argv*/) {
    return std::make_unique<Win32Toolkit>();
}

std::unique_ptr<DesktopSession> CreateDesktopShell(ILocalAddresses& addresses,
                                                   DesktopSession::Options options) {
    return std::make_unique<Win32DesktopShell>(addresses, options);
}

}  // namespace velquor
