#pragma once

namespace velquor {

// An input backend whose input outlasts the requests that made it: buttons and keys held down,
// keys bound in the window system's keymap. The program gives them back through this when it
// must end at once, from a thread of its own, whatever the other threads are doing.
class IInputRelease {
public:
    virtual ~IInputRelease() = default;
    // Releases what is held and undoes the bindings, and returns once the window system has
    // them. Input calls after it do nothing, and so do further calls of it. Callable from any
    // thread, also while another call runs (it waits for that one).
    virtual void ReleaseAll() = 0;
};

}  // namespace velquor
