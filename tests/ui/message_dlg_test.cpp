/*
 * Opens real modal message boxes through MessageDlgCenter and checks their caption, icon, text,
 * default button, position and return value. The call blocks until its box closes, so a helper
 * starts a polling timer first; its callback runs inside the dialog's own event loop, copies the
 * box's properties and clicks a button. Assertions then work on that copy and on the returned
 * number. Placement is checked against an owner widget, a main window handed over in the context,
 * and the primary screen.
 */
#include "ui/message_dlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/factory.h"
#include "support/qt_test_support.h"
#include "ui/logic/about.h"

namespace velquor {
namespace {

// Copied while the box is open, because the dialog call hands back just an int.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QRect frame;
    QString defaultButton;
};

// Runs the dialog call while a timer inspects the modal box and presses one of its buttons.
int RunAndAnswer(const std::function<int()>& show, SeenBox& seen,
                 QMessageBox::StandardButton answer = QMessageBox::NoButton) {
    QTimer poll;
    poll.setInterval(5);
    // Capturing locals by reference works because show() blocks inside this function, so poll,
    // seen and answer outlive the ticks.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Early ticks can come before the box is up; the timer keeps running and the next tick
        // looks again.
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        // Stopped before the click, so that no later tick overwrites the copy or clicks again.
        poll.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.frame = box->frameGeometry();
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // NoButton stands for pressing the default button; any other answer must be a button the
        // box really has.
        QAbstractButton* press =
            answer == QMessageBox::NoButton ? box->defaultButton() : box->button(answer);
        press->click();
    });
    poll.start();
    return show();
}

TEST(MessageDlgCenter, CentresOverTheOwnerWithTheTypesCaptionAndIcon) {
    QWidget owner;
    owner.setGeometry(100, 100, 400, 300);
    owner.show();
    ASSERT_TRUE(testing::ServeUntil([&] { return owner.isVisible(); }));
    const QRect ownerFrame = owner.frameGeometry();

    SeenBox seen;
    const int result = RunAndAnswer(
        [&] {
            return MessageDlgCenter("Could not start the http server.\r\nport=8080",
                                    TMsgDlgType::mtError, ButtonBit(TMsgDlgBtn::mbOK), &owner,
                                    DialogContext{});
        },
        seen);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.title, QStringLiteral("エラー"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text, QStringLiteral("Could not start the http server.\nport=8080"));
    EXPECT_EQ(seen.defaultButton, QStringLiteral("OK"));
    // The expected corner comes from the measured box size, so the check doesn't depend on font or
    // style.
    const DialogPlace expected =
        CenterDialog({ownerFrame.x(), ownerFrame.y(), ownerFrame.width(), ownerFrame.height()},
                     seen.frame.width(), seen.frame.height());
    EXPECT_EQ(seen.frame.topLeft(), QPoint(expected.Left, expected.Top));
}

TEST(MessageDlgCenter, AboutBoxOverTheShownMainWindowElseOnTheScreenCentre) {
    QWidget mainForm;
    mainForm.setGeometry(40, 60, 579, 246);
    mainForm.show();
    ASSERT_TRUE(testing::ServeUntil([&] { return mainForm.isVisible(); }));
    const std::string about = BuildAboutText(GetExeFileVersion());
    const auto showAbout = [&](bool shown) {
        // shown is captured by value because the returned lambda outlives the outer call's
        // parameter.
        return [&, shown] {
            return MessageDlgCenter(about, TMsgDlgType::mtInformation, ButtonBit(TMsgDlgBtn::mbOK),
                                    nullptr, DialogContext{&mainForm, shown, NoSnapSetting()});
        };
    };

    SeenBox overMain;
    EXPECT_EQ(RunAndAnswer(showAbout(true), overMain), 1);
    EXPECT_EQ(overMain.title, QStringLiteral("情報"));
    EXPECT_EQ(overMain.icon, QMessageBox::Information);
    EXPECT_TRUE(overMain.text.startsWith(QStringLiteral("Morvantis Velquor ver.1.0.1.0\n")));
    const QRect mainFrame = mainForm.frameGeometry();
    EXPECT_EQ(overMain.frame.center().x() - mainFrame.center().x(), 0);
    // QRect::center gives whole pixels: top 60 with height 246 yields (60 + 305) / 2 = 182, not
    // 182.5, hence the one pixel of tolerance.
    EXPECT_LE(std::abs(overMain.frame.center().y() - mainFrame.center().y()), 1);

    // Without "/debug" the main window does not count: the box goes to the screen's centre.
    SeenBox onScreen;
    EXPECT_EQ(RunAndAnswer(showAbout(false), onScreen), 1);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const DialogPlace centred =
        CenterDialog({screen.x(), screen.y(), screen.width(), screen.height()},
                     onScreen.frame.width(), onScreen.frame.height());
    EXPECT_EQ(onScreen.frame.topLeft(), QPoint(centred.Left, centred.Top));
}

TEST(MessageDlgCenter, ReturnsTheModalResultOfThePressedButton) {
    SeenBox seen;
    const TMsgDlgButtons yesNo =
        static_cast<TMsgDlgButtons>(ButtonBit(TMsgDlgBtn::mbYes) | ButtonBit(TMsgDlgBtn::mbNo));
    const auto ask = [&] {
        return MessageDlgCenter("Sure?", TMsgDlgType::mtConfirmation, yesNo, nullptr, {});
    };
    // No answer is named here, so the 6 also proves which button is the default; the second run
    // presses No explicitly and gets 7.
    EXPECT_EQ(RunAndAnswer(ask, seen), 6) << "Yes is the default without OK";
    EXPECT_EQ(seen.title, QStringLiteral("確認"));
    EXPECT_EQ(RunAndAnswer(ask, seen, QMessageBox::No), 7);
}

}  // namespace
}  // namespace velquor
