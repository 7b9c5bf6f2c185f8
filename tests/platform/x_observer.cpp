/*
 * Watches an X server as a separate client, so tests can compare what the server did with what was
 * injected. Pointer and keymap questions go straight to the server, while button and key events
 * arrive only after CoverScreen has mapped the window that selects them. TakeEvents and
 * TakeTypedText drain the same queue, so an event taken by one is gone for the other. The second
 * client needs no window: it counts the keyboard-map notices in its own queue.
 */
#include "x_observer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <stdexcept>

#include "common/text.h"
#include "xvfb_server.h"

namespace velquor::test {

XObserver::XObserver(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) {
        throw std::runtime_error("the test cannot open X display " + displayName);
    }
}

XObserver::~XObserver() {
    if (window_ != 0) {
        XDestroyWindow(display_, window_);
    }
    XCloseDisplay(display_);
}

XObserver::Pointer XObserver::QueryPointer() {
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    Pointer pointer;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &pointer.x, &pointer.y,
                  &windowX, &windowY, &mask);
    // X numbers the middle button 2 and the right one 3.
    pointer.leftDown = (mask & Button1Mask) != 0;
    pointer.rightDown = (mask & Button3Mask) != 0;
    pointer.middleDown = (mask & Button2Mask) != 0;
    return pointer;
}

void XObserver::CoverScreen() {
    XSetWindowAttributes attributes{};
    // No window manager runs here; override-redirect keeps any from moving the window anyway.
    attributes.override_redirect = True;
    attributes.event_mask =
        ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, XvfbServer::kWidth,
                            XvfbServer::kHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    // The server rejects focus for a window that is not viewable, so MapNotify has to arrive
    // before XSetInputFocus. XWindowEvent blocks until it does.
    XMapRaised(display_, window_);
    XEvent event;
    do {
        XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    TakeEvents();
}

std::vector<std::string> XObserver::TakeEvents() {
    // The tests wait for the server on the backend's own connection before they look, so the
    // events it caused were sent to us before the reply to this round trip.
    XSync(display_, False);
    std::vector<std::string> seen;
    // Holds the keycodes of this call alone; TakeTypedText leaves it as it was.
    lastKeycodes_.clear();
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case ButtonPress:
            case ButtonRelease:
                seen.push_back(std::string(event.type == ButtonPress ? "press " : "release ") +
                               std::to_string(event.xbutton.button) + " at " +
                               std::to_string(event.xbutton.x_root) + "," +
                               std::to_string(event.xbutton.y_root));
                break;
            case KeyPress:
            case KeyRelease: {
                const unsigned keycode = event.xkey.keycode;
                lastKeycodes_.push_back(keycode);
                // The name comes from the first column whatever Shift is, and from the keymap as
                // it is now, not at the time of the press. Rebinding a keycode before its events
                // are taken therefore changes their names.
                const std::vector<unsigned long> syms = KeysymsOf(keycode);
                const char* name =
                    syms.empty() || syms[0] == NoSymbol ? nullptr : XKeysymToString(syms[0]);
                seen.push_back(std::string(event.type == KeyPress ? "key press " : "key release ") +
                               (name != nullptr ? name : std::to_string(keycode)));
                break;
            }
            default:
                break;
        }
    }
    return seen;
}

std::string XObserver::TakeTypedText() {
    XSync(display_, False);
    std::string text;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) {
            continue;
        }
        const std::vector<unsigned long> syms = KeysymsOf(event.xkey.keycode);
        // For a key with the symbols a and A, a plain press reads column 0 and one with Shift
        // reads column 1.
        const std::size_t column = (event.xkey.state & ShiftMask) != 0 ? 1 : 0;
        unsigned long sym = column < syms.size() ? syms[column] : NoSymbol;
        if (sym == NoSymbol && !syms.empty()) {
            // A key with nothing in its Shift column still types its first symbol.
            sym = syms[0];
        }
        if (sym == XK_Return) {
            text += '\n';
        } else if (sym == XK_Tab) {
            text += '\t';
        } else if (sym == XK_Shift_L || sym == XK_Shift_R) {
            // Pressed for the next key's column only.
        } else if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
            // Latin-1 keysyms equal their code points: 0xE9 is U+00E9.
            AppendUtf8(text, static_cast<std::uint32_t>(sym));
        } else if ((sym & 0xFF000000UL) == 0x01000000UL) {
            // Other characters can have keysyms of 0x01000000 plus the code point: 0x010020AC
            // gives U+20AC. An older keysym such as EuroSign, 0x20AC, lacks that top byte and
            // comes out as its name.
            AppendUtf8(text, static_cast<std::uint32_t>(sym & 0x00FFFFFFUL));
        } else {
            const char* name = XKeysymToString(sym);
            text += std::string("<") + (name != nullptr ? name : "?") + ">";
        }
    }
    return text;
}

std::vector<unsigned long> XObserver::WholeKeymap() {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    std::vector<unsigned long> syms;
    if (map != nullptr) {
        // The keycodes' rows follow each other, each perKeycode wide: keycodes 8 to 255 with 7
        // columns would give 248 * 7 = 1736 entries. A change of width alone makes two snapshots
        // unequal.
        syms.assign(map, map + static_cast<std::size_t>(maxKeycode - minKeycode + 1) *
                                   static_cast<std::size_t>(perKeycode));
        XFree(map);
    }
    return syms;
}

std::vector<unsigned long> XObserver::KeysymsOf(unsigned keycode) {
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &perKeycode);
    std::vector<unsigned long> syms;
    if (map != nullptr) {
        syms.assign(map, map + perKeycode);
        XFree(map);
    }
    return syms;
}

void XObserver::SetKeysyms(unsigned keycode, const std::vector<unsigned long>& keysyms) {
    std::vector<KeySym> syms(keysyms.begin(), keysyms.end());
    if (syms.empty()) {
        // An empty list unbinds the keycode, sent as a single NoSymbol column.
        syms.push_back(NoSymbol);
    }
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), static_cast<int>(syms.size()),
                           syms.data(), 1);
    // Waits until the server has handled the change, so that other connections see it from here
    // on.
    XSync(display_, False);
}

// Returns the lowest keycode that has the keysym in any column, so typing it may need Shift. 0
// means none, as X keycodes start at 8. Each keycode tried costs a round trip.
unsigned XObserver::KeycodeOf(unsigned long keysym) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        for (const unsigned long sym : KeysymsOf(static_cast<unsigned>(keycode))) {
            if (sym == keysym) {
                return static_cast<unsigned>(keycode);
            }
        }
    }
    return 0;
}

KeymapChangeCounter::KeymapChangeCounter(const std::string& displayName) {
    // Xlib turns XKB on for every connection it opens unless told not to, and a client with
    // XKB on hears of a change only as far as it asked for XKB's own events.
    XkbIgnoreExtension(True);
    display_ = XOpenDisplay(displayName.c_str());
    // The setting holds for the whole process, so it is put back before the check below can throw.
    XkbIgnoreExtension(False);
    if (display_ == nullptr) {
        throw std::runtime_error("the test cannot open X display " + displayName);
    }
}

KeymapChangeCounter::~KeymapChangeCounter() {
    XCloseDisplay(display_);
}

int KeymapChangeCounter::Take() {
    // The round trip's reply comes after every event the server sent before it.
    XSync(display_, False);
    int changes = 0;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // MappingNotify also announces modifier and pointer-button changes, which are not counted.
        if (event.type == MappingNotify && event.xmapping.request == MappingKeyboard) {
            ++changes;
        }
    }
    return changes;
}

}  // namespace velquor::test
