#include "platform/linux/portal_input.h"

#include <QMetaObject>

#include <memory>
#include <utility>

#include "platform/linux/eis_connect.h"
#include "platform/linux/wayland_screen.h"
#include "remote_desktop_interface.h"

namespace velquor {
namespace {

const std::string kClosedText = "the desktop ended its remote desktop session";

}  // namespace

PortalInput::PortalInput(Options options)
    : TrackedWaylandInput(kClosedText),
      options_(std::move(options)),
      portal_(options_.settingsFile) {
    portal_.OnClosed([this](InputSessionEnd why) {
        open_ = false;
        // An EIS connection is closed here, unless the input thread still holds it.
        Detach().reset();
        if (closed_) {
            closed_(why);
        }
    });
}

PortalInput::~PortalInput() {
    // Before the session, whose object the EIS connection's end is posted to.
    Detach().reset();
}

void PortalInput::OnClosed(std::function<void(InputSessionEnd)> callback) {
    closed_ = std::move(callback);
}

std::string PortalInput::InputPath() const {
    return Path();
}

bool PortalInput::Open(InputSessionProblem& whyNot) {
    if (open_) {
        return true;
    }
    if (!portal_.Open(whyNot)) {
        if (OpenVirtualInput(whyNot)) {
            return true;
        }
        if (whyNot.error == InputSessionError::NoPortal) {
            whyNot.detail = options_.missingOtherwise;
        }
        return false;
    }
    ++session_;
    if (!ChooseEvents(whyNot)) {
        return false;
    }
    open_ = true;
    return true;
}

bool PortalInput::OpenVirtualInput(const InputSessionProblem& portalProblem) {
    // Only where the portal has no remote desktop to offer: never after the user said no.
    const bool noRemoteDesktop = portalProblem.error == InputSessionError::NoPortal ||
                                 (portalProblem.error == InputSessionError::PortalFailed &&
                                  portalProblem.step == "CreateSession");
    if (!options_.virtualInputOffered || !noRemoteDesktop) {
        return false;
    }
    const std::string why =
        portalProblem.error == InputSessionError::NoPortal
            ? std::string("no remote desktop portal")
            : "the portal makes no remote desktop session here: " + portalProblem.step + ": " +
                  portalProblem.detail;
    // The portal's problem stands when the virtual input cannot be had either.
    std::string whyNot;
    if (!AttachVirtualInput(why, whyNot)) {
        return false;
    }
    open_ = true;
    return true;
}

bool PortalInput::ChooseEvents(InputSessionProblem& whyNot) {
    PortalInputChoice choice =
        ChoosePortalInputPath(options_.forcedPath, EisBuilt(), portal_.Version());
    std::shared_ptr<IWaylandEvents> events;
    if (choice.path == PortalInputPath::Eis) {
        QString error;
        const int fd = portal_.ConnectToEis(error);
        if (fd < 0) {
            choice = {PortalInputPath::DbusCalls, "ConnectToEIS failed: " + error.toStdString()};
        } else {
            // The connection's end is the session's end, told on the UI thread like the
            // portal's own; an old session's cannot end a newer one.
            const unsigned session = session_;
            EisOptions eis{options_.wheel, [this, session] {
                               QMetaObject::invokeMethod(
                                   &portal_,
                                   [this, session] {
                                       if (session == session_) {
                                           portal_.EndFromInput();
                                       }
                                   },
                                   Qt::QueuedConnection);
                           }};
            std::string whyNoEis;
            events = ConnectEis(fd, std::move(eis), whyNoEis);
            if (!events) {
                // Once connected, the portal refuses this session's D-Bus input calls.
                portal_.Close();
                whyNot = {InputSessionError::PortalFailed, "ConnectToEIS", whyNoEis};
                return false;
            }
        }
    }
    if (!events) {
        const OrgFreedesktopPortalRemoteDesktopInterface& remoteDesktop = portal_.RemoteDesktop();
        events = std::make_shared<PortalDbusEvents>(
            portal_.Bus(), remoteDesktop.service(), remoteDesktop.path(), remoteDesktop.interface(),
            portal_.Handle(), options_.wheel, options_.layoutHolds);
    }
    Attach(std::move(events), PortalInputPathLine(choice), ReadWaylandScreens());
    return true;
}

}  // namespace velquor
