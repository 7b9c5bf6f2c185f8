/*
 * Keeps the process's arguments in one shared list and looks up options in it, or in a list the
 * caller passes. SetProcessArguments has to run before the short overloads, which forward to the
 * span versions and so follow the same rules. Names match without regard to ASCII case, and the
 * search runs from the back, so the last of several equal options wins.
 */
#include "common/cmdline.h"

#include <string>

#include "common/text.h"

namespace velquor {

namespace {

std::vector<std::string>& ArgumentStore() {
    static std::vector<std::string> args;
    return args;
}

// NUL is left out because SplitCommandLine uses it as the end mark.
bool IsSeparator(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

}  // namespace

void SetProcessArguments(std::vector<std::string> argsAfterProgramName) {
    ArgumentStore() = std::move(argsAfterProgramName);
}

// The span points into the store, so setting the arguments again would invalidate it.
std::span<const std::string> ProcessArguments() {
    return ArgumentStore();
}

std::vector<std::string> SplitCommandLine(std::string_view raw) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Reading past the end gives NUL, so the look-ahead to i + 1 needs no bounds check.
    const auto at = [&](std::size_t k) { return k < raw.size() ? raw[k] : '\0'; };
    for (;;) {
        // Blanks between words, and an empty pair of quotes where a word would begin, are skipped.
        for (;;) {
            while (at(i) != '\0' && IsSeparator(at(i))) {
                ++i;
            }
            if (at(i) == '"' && at(i + 1) == '"') {
                i += 2;
            } else {
                break;
            }
        }
        if (at(i) == '\0') {
            break;
        }
        std::string word;
        // Quotes may open and close inside a word; they are dropped and the blanks between them
        // kept, so /a="b c"d becomes /a=b cd. A missing closing quote takes the rest of the text.
        while (at(i) != '\0' && !IsSeparator(at(i))) {
            if (at(i) == '"') {
                ++i;
                while (at(i) != '\0' && at(i) != '"') {
                    word += at(i++);
                }
                if (at(i) == '"') {
                    ++i;
                }
            } else {
                word += at(i++);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

bool CmdLineParamExists(std::span<const std::string> args, std::string_view name) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (EqualsIgnoreAsciiCase(*it, name)) {
            return true;
        }
    }
    return false;
}

std::string GetCmdLineValue(std::span<const std::string> args, std::string_view name,
                            std::string_view defaultValue) {
    const std::string prefix = std::string(name) + "=";
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        const std::string_view arg = *it;
        if (EqualsIgnoreAsciiCase(arg.substr(0, prefix.size()), prefix)) {
            // "/port=" gives an empty value here, not the default; GetCmdLineInt still ends at its
            // default, because empty text is no number.
            return std::string(arg.substr(prefix.size()));
        }
    }
    return std::string(defaultValue);
}

std::int32_t GetCmdLineInt(std::span<const std::string> args, std::string_view name,
                           std::int32_t defaultValue) {
    const std::string value = GetCmdLineValue(args, name, std::to_string(defaultValue));
    return IntegerTextOr(value, defaultValue);
}

bool CmdLineParamExists(std::string_view name) {
    return CmdLineParamExists(ProcessArguments(), name);
}

std::string GetCmdLineValue(std::string_view name, std::string_view defaultValue) {
    return GetCmdLineValue(ProcessArguments(), name, defaultValue);
}

std::int32_t GetCmdLineInt(std::string_view name, std::int32_t defaultValue) {
    return GetCmdLineInt(ProcessArguments(), name, defaultValue);
}

}  // namespace velquor
