#include "platform/host_name.h"

#include <windows.h>

#include <iterator>

#include "platform/win32/wide_text.h"

namespace velquor {

std::string LocalHostName() {
    // The DNS host name, the one a browser would put in a URL, not the NetBIOS name.
    wchar_t name[256];
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(name, size));
}

}  // namespace velquor
