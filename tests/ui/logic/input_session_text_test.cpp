/*
 * Checks the exact wording shown when the pointer cannot be moved on a Wayland desktop, and when a
 * running remote desktop session ends. The problem texts are table-driven: each ProblemCase
 * becomes its own test, named after the case, which passes the problem to InputSessionProblemText
 * and compares the whole string. PrintTo sits in the same namespace as ProblemCase because
 * GoogleTest finds it by argument-dependent lookup.
 */
#include "ui/logic/input_session_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velquor {
namespace {

struct ProblemCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    InputSessionProblem problem;
    // Compared in full, so a change to the wording has to be made here too.
    std::string text;
};

// The case's name, not its bytes, in the test's listing.
void PrintTo(const ProblemCase& c, std::ostream* out) {
    *out << c.name;
}

class InputSessionProblemTextTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(InputSessionProblemTextTest, SaysWhatIsMissingAndWhatToDo) {
    EXPECT_EQ(InputSessionProblemText(GetParam().problem), GetParam().text);
}

// The first string of a problem names the failed step and the second holds the detail. Both
// NoPortal rows use the same code: an empty detail gives "...RemoteDesktop); install", while a
// filled one is inserted as "and no virtual keyboard (zwp_x)" before the semicolon. PortalFailed
// joins both as "(SelectDevices: refused)".
INSTANTIATE_TEST_SUITE_P(
    EveryCode, InputSessionProblemTextTest,
    ::testing::Values(
        ProblemCase{"AlreadyAsking",
                    {InputSessionError::AlreadyAsking, {}, {}},
                    "Velquor is already asking the desktop for remote interaction; answer its "
                    "dialog."},
        ProblemCase{"NoSessionBus",
                    {InputSessionError::NoSessionBus, {}, {}},
                    "Velquor cannot move the pointer on this Wayland desktop because it cannot "
                    "reach the session's D-Bus; start Velquor again, or log in to an X11 "
                    "session."},
        ProblemCase{"NoPortal",
                    {InputSessionError::NoPortal, {}, {}},
                    "Velquor cannot move the pointer on this Wayland desktop because it offers "
                    "no remote desktop portal (org.freedesktop.portal.RemoteDesktop); install "
                    "your desktop's portal (xdg-desktop-portal-gnome or xdg-desktop-portal-kde) "
                    "and start Velquor again, or log in to an X11 session."},
        ProblemCase{"NoPortalNorVirtualInput",
                    {InputSessionError::NoPortal, {}, "no virtual keyboard (zwp_x)"},
                    "Velquor cannot move the pointer on this Wayland desktop because it offers "
                    "no remote desktop portal (org.freedesktop.portal.RemoteDesktop) and no "
                    "virtual keyboard (zwp_x); install your desktop's portal "
                    "(xdg-desktop-portal-gnome or xdg-desktop-portal-kde) and start Velquor "
                    "again, or log in to an X11 session."},
        ProblemCase{"NotAllowed",
                    {InputSessionError::NotAllowed, {}, {}},
                    "Velquor cannot move the pointer because remote interaction with this "
                    "desktop was not allowed; start Velquor again and allow it in the desktop's "
                    "dialog."},
        ProblemCase{"PortalFailed",
                    {InputSessionError::PortalFailed, "SelectDevices", "refused"},
                    "Velquor cannot move the pointer because the desktop's remote desktop "
                    "portal failed (SelectDevices: refused); start Velquor again, or log in to "
                    "an X11 session."}),
    [](const ::testing::TestParamInfo<ProblemCase>& param) {
        // Without this generator GoogleTest would number the cases, and a failure would show an
        // index instead of a name.
        return std::string(param.param.name);
    });

TEST(InputSessionEndText, NamesWhoEndedTheSession) {
    // Unlike the problem texts, these are clauses with no capital and no full stop, so they can be
    // put inside a longer sentence.
    EXPECT_EQ(InputSessionEndText(InputSessionEnd::ByDesktop),
              "the desktop ended its remote desktop session");
    EXPECT_EQ(InputSessionEndText(InputSessionEnd::PortalGone),
              "the desktop's portal went away, and with it the remote desktop session");
}

}  // namespace
}  // namespace velquor
