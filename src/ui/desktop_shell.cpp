#include "ui/desktop_shell.h"

#include <QApplication>
#include <QMetaObject>

#include <exception>
#include <iostream>

#include "common/address.h"
#include "service/server_lifecycle.h"
#include "ui/hide_form.h"
#include "ui/logic/about.h"
#include "ui/logic/connection_address.h"
#include "ui/logic/half_blocks.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/qr_code_form.h"
#include "ui/stop_signals.h"

namespace velquor {
namespace {

// The title keeps the address of creation time; a failing address list gives no address.
std::string AddressOrEmpty(ILocalAddresses& addresses) {
    try {
        return GetIpAddress(addresses);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

DesktopShell::DesktopShell(ILocalAddresses& addresses, Options options)
    : addresses_(addresses), options_(options) {
    dialogs_.showMainForm = options_.debugMode;
    dialogs_.snapSetting = NoSnapSetting();

    hideForm_ = std::make_unique<THideForm>(
        sync_, AddressOrEmpty(addresses_), options_.debugMode,
        THideForm::Handlers{[this] {
                                if (urlHook_) {
                                    urlHook_();
                                }
                                qrForm_->ShowForm();
                            },
                            [this] { ShowAbout(); }, [this] { RequestExit(0); }});
    qrForm_ =
        std::make_unique<TQrCodeForm>(sync_, [this] { return GetUrl(addresses_, CurrentPort()); });
    hideForm_->SetQrWindow(qrForm_.get());

    startupTimer_.setSingleShot(true);
    startupTimer_.setInterval(ServerLifecycle::kStartupDelayMs);
    stopSignals_ = std::make_unique<StopSignals>([this] { hideForm_->pop_Exit1Click(); });
}

DesktopShell::~DesktopShell() {
    sync_.BeginShutdown();
    powerWorker_.Join();
}

ILog& DesktopShell::Log() {
    return *hideForm_;
}

IQrWindowControl& DesktopShell::QrWindow() {
    return *qrForm_;
}

void DesktopShell::RequestExit(int exitCode) {
    exitCode_ = exitCode;
    // Queued, so that a request made before the loop runs ends it at its first turn.
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void DesktopShell::PostHandOff() {
    QMetaObject::invokeMethod(
        hideForm_.get(), [this] { VelquorExecuteMacro(); }, Qt::QueuedConnection);
}

void DesktopShell::VelquorExecuteMacro() {
    ActOnHandOff(lifecycle_, runEnded_,
                 {[this](const std::string& line) { hideForm_->WriteLog(line); },
                  [this] { qrForm_->ShowForm(); }, [] { BringMessageDlgToFront(); }});
}

void DesktopShell::ShowAbout() {
    MessageDlgCenter(BuildAboutText(GetExeFileVersion()), TMsgDlgType::mtInformation,
                     ButtonBit(TMsgDlgBtn::mbOK), nullptr, dialogs_);
}

std::uint16_t DesktopShell::CurrentPort() const {
    return lifecycle_ != nullptr ? lifecycle_->CurrentPort() : options_.port;
}

void DesktopShell::PrintConnectionHint() {
    const std::uint16_t port = CurrentPort();
    std::string url;
    try {
        url = GetUrl(addresses_, port);
    } catch (const std::exception&) {
        url = BuildUrl("", port);
    }
    if (!UrlHasAddress(url)) {
        std::cout
            << "No private network address yet; the QR window shows the URL once there is one.\n"
            << "On this computer, open " << BuildUrl("127.0.0.1", port) << std::endl;
        return;
    }
    std::cout << "Open " << url << " on your phone (same network):\n"
              << RenderHalfBlocks(MakeQrBitmap(url), HalfBlockInk::LightModules) << std::flush;
}

int DesktopShell::Run(IHttpServer& server, IPowerEvents* powerEvents) {
    ServerLifecycle lifecycle(
        server, *hideForm_, options_.port, options_.noQr,
        ServerLifecycleHooks{[this] {
                                 sync_.CallWithoutBound([this] {
                                     if (!startupTimer_.isActive()) {
                                         startupTimer_.start();
                                     }
                                 });
                             },
                             [this] { sync_.CallWithoutBound([this] { qrForm_->ShowForm(); }); },
                             [this](const std::string& text) {
                                 sync_.CallWithoutBound([&] {
                                     MessageDlgCenter(text, TMsgDlgType::mtError,
                                                      ButtonBit(TMsgDlgBtn::mbOK), nullptr,
                                                      dialogs_);
                                     RequestExit(1);
                                 });
                             },
                             [this] { sync_.ServePending(); }});
    lifecycle_ = &lifecycle;
    const QMetaObject::Connection timerConnection = QObject::connect(
        &startupTimer_, &QTimer::timeout, [&lifecycle] { lifecycle.StartupTimer1Timer(); });

    hideForm_->ShowTrayIcon();
    if (powerEvents != nullptr) {
        // logind's signal arrives on the UI thread; the stop it causes waits for connections
        // that may wait for the UI thread, so it runs on the worker.
        powerEvents->Start([this, &lifecycle](PowerEvent event, PowerEventDone done) {
            powerWorker_.Post([&lifecycle, event, done = std::move(done)] {
                lifecycle.OnPowerEvent(event);
                done();
            });
        });
    }

    lifecycle.StartHttpServer();
    dialogs_.mainForm = hideForm_.get();
    if (server.Active()) {
        PrintConnectionHint();
    }
    if (options_.debugMode) {
        hideForm_->show();
    }

    QApplication::exec();

    stopSignals_.reset();
    if (qrForm_->isVisible()) {
        qrForm_->close();
    }
    if (powerEvents != nullptr) {
        powerEvents->Stop();
    }
    // From here a thread that would wait for the UI thread returns at once, so neither the
    // power worker nor a connection can hold up the stop below.
    sync_.BeginShutdown();
    powerWorker_.Join();
    lifecycle.StopHttpServer();
    QObject::disconnect(timerConnection);
    startupTimer_.stop();
    lifecycle_ = nullptr;
    runEnded_ = true;
    return exitCode_;
}

}  // namespace velquor
