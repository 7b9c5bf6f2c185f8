#pragma once

#include <cstdint>

#include "platform/input.h"

namespace velquor::testing {

// Input that goes nowhere and keeps nothing: for runs of millions of requests (the fuzzer, the
// benchmark's server alone), where only the request path is under test.
class NullInput final : public IInput {
public:
    CursorPoint GetCursorPos() override { return {}; }
    void SetCursorPos(std::int32_t, std::int32_t) override {}
    void MoveRelative(std::int32_t, std::int32_t) override {}
    void Button(MouseButton, bool) override {}
    void Wheel(std::int32_t) override {}
    void HorizontalWheel(std::int32_t) override {}
    void Key(NamedKey, bool) override {}
    std::size_t TypeText(std::u32string_view) override { return 0; }
    ScreenSize PrimaryScreenSize() override { return {1920, 1080}; }
    void Flush() override {}
};

}  // namespace velquor::testing
