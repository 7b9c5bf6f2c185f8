/*
 * Picks the wording for a failed or ended input session from its error or end code alone, adding
 * the problem's own step and detail where they help. Neither switch has a default: the last case
 * breaks out to the return below it, so a value outside the listed ones still gets a text.
 */
#include "ui/logic/input_session_text.h"

namespace velquor {

std::string InputSessionProblemText(const InputSessionProblem& problem) {
    // A std::string rather than a literal, since two literals cannot be joined with +.
    const std::string retry = "start Velquor again, or log in to an X11 session.";
    switch (problem.error) {
        case InputSessionError::AlreadyAsking:
            return "Velquor is already asking the desktop for remote interaction; answer its "
                   "dialog.";
        case InputSessionError::NoSessionBus:
            return "Velquor cannot move the pointer on this Wayland desktop because it cannot "
                   "reach the session's D-Bus; " +
                   retry;
        // An empty detail drops the " and " with it, so the sentence runs from the bracket
        // straight to the semicolon.
        case InputSessionError::NoPortal:
            // The detail names what else the desktop lacks that would have done.
            return "Velquor cannot move the pointer on this Wayland desktop because it offers "
                   "no remote desktop portal (org.freedesktop.portal.RemoteDesktop)" +
                   (problem.detail.empty() ? std::string() : " and " + problem.detail) +
                   "; install your desktop's portal (xdg-desktop-portal-gnome or "
                   "xdg-desktop-portal-kde) and start Velquor again, or log in to an X11 "
                   "session.";
        case InputSessionError::NotAllowed:
            return "Velquor cannot move the pointer because remote interaction with this "
                   "desktop was not allowed; start Velquor again and allow it in the desktop's "
                   "dialog.";
        // Leaves for the general text below, where step "Start" and detail "timeout" would give
        // "(Start: timeout); start Velquor again, ...".
        case InputSessionError::PortalFailed:
            break;
    }
    return "Velquor cannot move the pointer because the desktop's remote desktop portal failed "
           "(" +
           problem.step + ": " + problem.detail + "); " + retry;
}

std::string InputSessionEndText(InputSessionEnd end) {
    switch (end) {
        case InputSessionEnd::PortalGone:
            return "the desktop's portal went away, and with it the remote desktop session";
        case InputSessionEnd::ByDesktop:
            break;
    }
    return "the desktop ended its remote desktop session";
}

}  // namespace velquor
