#pragma once

#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace velquor {

// A named mutex for the mark and a DDE execute request for the hand-off.
class Win32SingleInstance final : public ISingleInstance {
public:
    // The handle is never closed: the name must stay taken until the process ends.
    NamedMutexResult CreateNamedMutex(const std::string& name) override;
    // Connects naming the topic alone, so any instance that answers it receives the text,
    // whatever its executable is called; sends it as CF_TEXT in the ANSI code page.
    bool SendHandOff(const std::string& topic, std::string_view commandText) override;
    std::string ExecutablePath() override;
};

// The DDE service name that an instance registers: its executable's file name without the
// folder, cut before the first "." ("Velquor" for C:\Tools\Velquor.exe).
std::string DdeServiceNameOf(std::string_view executablePath);

}  // namespace velquor
