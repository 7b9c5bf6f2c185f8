// Counts the keyboard-map changes that the X server on $DISPLAY announces, as a client that
// leaves XKB alone hears of them (a core MappingNotify for each, from the server itself), until
// SIGTERM or SIGINT; then prints "keymap notices N". Prints "ready" once it listens.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
    // With XKB on, a client hears of a change only as far as it asked for XKB's own events.
    XkbIgnoreExtension(True);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || signals < 0) {
        std::fprintf(stderr, "keymap_changes: cannot open the X display\n");
        return 1;
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    long notices = 0;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify && event.xmapping.request == MappingKeyboard) {
                ++notices;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            break;
        }
    }
    // What came before the signal and is still unread.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify && event.xmapping.request == MappingKeyboard) {
            ++notices;
        }
    }
    std::printf("keymap notices %ld\n", notices);
    XCloseDisplay(display);
    return 0;
}
