#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace velquor::test {

// A second X client beside the backend under test: it reads what the X server did with the
// injected input, through its own connection, so nothing of the backend is trusted.
class XObserver {
public:
    explicit XObserver(const std::string& displayName);
    ~XObserver();
    XObserver(const XObserver&) = delete;
    XObserver& operator=(const XObserver&) = delete;

    struct Pointer {
        int x = 0;
        int y = 0;
        bool leftDown = false;
        bool rightDown = false;
        bool middleDown = false;
    };
    Pointer QueryPointer();

    // Maps a window over the whole screen and gives it the focus, so that it receives every
    // button and key event from now on.
    void CoverScreen();

    // The button and key events received since the last call, described as
    // "press 1 at 300,200", "release 5 at 10,10", "key press XF86Back", "key release 167".
    std::vector<std::string> TakeEvents();
    // The text that the key presses since the last call type, as an X client reads it: each
    // press's keysym in the column its Shift state picks, as UTF-8 ("\n" for Return, "\t"
    // for Tab, modifiers typing nothing, "<name>" for any other keysym).
    std::string TakeTypedText();
    // Every keysym of every keycode, as the server has it now.
    std::vector<unsigned long> WholeKeymap();
    // Keycodes of the key events among the last TakeEvents, in order.
    const std::vector<unsigned>& LastKeycodes() const { return lastKeycodes_; }

    // The keymap as the server has it now, bypassing Xlib's cache.
    std::vector<unsigned long> KeysymsOf(unsigned keycode);
    void SetKeysyms(unsigned keycode, const std::vector<unsigned long>& keysyms);
    unsigned KeycodeOf(unsigned long keysym);

    _XDisplay* Connection() const { return display_; }

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    std::vector<unsigned> lastKeycodes_;
};

// Another client that counts the keyboard-map changes the server announces, as every client
// of the desktop hears of them. Its connection leaves XKB alone: the server then tells it of
// every change with a core MappingNotify.
class KeymapChangeCounter {
public:
    explicit KeymapChangeCounter(const std::string& displayName);
    ~KeymapChangeCounter();
    KeymapChangeCounter(const KeymapChangeCounter&) = delete;
    KeymapChangeCounter& operator=(const KeymapChangeCounter&) = delete;

    // The changes announced since the last call, up to the requests that the server had
    // handled when this asks (call it after a round trip on the connection that made them).
    int Take();

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace velquor::test
