// The version that the About box shows, read from the executable's version resource.
#include <windows.h>
#include <winver.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/factory.h"
#include "platform/win32/module_path.h"
#include "platform/win32/version_tables.h"
#include "platform/win32/wide_text.h"

namespace velquor {

// Gives an empty string when the executable has no version resource or it cannot be read.
std::string GetExeFileVersion() {
    const std::wstring path = ModulePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return {};
    }

    // The language and code page pairs the resource declares; the list stays empty when it
    // declares none, and PickFileVersion is still asked.
    std::vector<VersionTranslation> translations;
    void* pairs = nullptr;
    UINT pairsSize = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &pairs, &pairsSize) &&
        pairs != nullptr) {
        const auto* words = static_cast<const WORD*>(pairs);
        // The bound i + 1 drops an odd trailing word: 8 bytes are 4 words, so i takes 0 and 2 and
        // two pairs result.
        for (UINT i = 0; i + 1 < pairsSize / sizeof(WORD); i += 2) {
            translations.push_back({words[i], words[i + 1]});
        }
    }

    // Looks up one string table; nullopt means it has no FileVersion entry. VerQueryValueW hands
    // out pointers into `block`, so the text is copied out as UTF-8.
    const auto fileVersionOf = [&block](std::string_view table) -> std::optional<std::string> {
        const std::wstring key = L"\\StringFileInfo\\" + WideFromUtf8(table) + L"\\FileVersion";
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || value == nullptr) {
            return std::nullopt;
        }
        // The length counts characters and includes the terminating NUL when there is one.
        std::wstring_view text(static_cast<const wchar_t*>(value), length);
        return Utf8FromWide(text.substr(0, text.find(L'\0')));
    };
    return PickFileVersion(fileVersionOf, translations);
}

}  // namespace velquor
