/*
 * Packs lines into the text one instance sends another and unpacks it again; lines without CR, LF
 * or NUL come back unchanged.
 */
#include "common/handoff_text.h"

namespace velquor {

std::string BuildCommandText(std::span<const std::string> lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    text += '\0';
    return text;
}

std::vector<std::string> SplitCommandText(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // Takes CR LF as one break: "a\r\nb" gives "a" and "b", where stopping after the CR would
        // add an empty line between them.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

}  // namespace velquor
