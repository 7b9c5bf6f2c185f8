#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace velquor {

// A key's name as "/key.api" takes it ("Enter", "pageup", "F5", ...), compared ignoring case.
std::optional<NamedKey> NamedKeyOf(std::string_view name);

// The modifiers of a comma list ("ctrl,shift"), each once, in the order first named; names
// that are not modifiers are left out.
std::vector<NamedKey> ModifiersOf(std::string_view list);

// What "/text.api" types for a parameter value. The request's decoding reads the bytes as
// Latin-1; the phone sends UTF-8, so they are read again as such (invalid sequences become
// U+FFFD). Every line break ("\r\n", "\r", "\n") becomes "\n"; control characters other than
// tab and line breaks are dropped.
std::u32string TextToType(std::string_view decodedValue);

// Characters that one "/text.api" request may type.
inline constexpr std::size_t kMaxTypedCharacters = 1000;

}  // namespace velquor
