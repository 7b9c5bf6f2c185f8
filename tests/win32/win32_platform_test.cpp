/*
 * Runs the Win32 platform classes against the system itself: cursor and injected input, local
 * addresses and name, power events, the named mutex, the DDE hand-off, the file version and the
 * settings path. Input is checked by its effect, as the tests place the real cursor, inject events
 * and pump messages until a test window has received them. The hand-off tests start a server, send
 * to it from the same process and compare what its handler recorded under a lock. The parsing of
 * names and execute data is tested with plain values, without a server.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/handoff_text.h"
#include "platform/factory.h"
#include "platform/host_name.h"
#include "platform/process.h"
#include "platform/settings_location.h"
#include "platform/win32/handoff_server_win32.h"
#include "platform/win32/local_addresses_win32.h"
#include "platform/win32/local_name_win32.h"
#include "platform/win32/power_events_win32.h"
#include "platform/win32/single_instance_win32.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_input.h"
#include "target_window.h"

namespace velquor {
namespace {

using test::ReceivedMessage;
using test::TargetWindow;

// The first GetCursorPos of a new Wine session answers the screen's centre whatever the X
// pointer says; one call and a set that is seen to arrive settle it.
void SettleCursor(Win32Input& input, int x, int y) {
    input.GetCursorPos();
    input.SetCursorPos(x, y);
    test::PumpMessagesUntil([&] {
        const CursorPoint at = input.GetCursorPos();
        return at.x == x && at.y == y;
    });
}

TEST(Win32Input, SetCursorPosIsReadBackByGetCursorPos) {
    Win32Input input;
    SettleCursor(input, 10, 10);
    // The three places cover an ordinary point, the screen's corner and odd coordinates, where a
    // rounding error in a conversion would show.
    for (const CursorPoint p : {CursorPoint{100, 200}, CursorPoint{0, 0}, CursorPoint{517, 333}}) {
        input.SetCursorPos(p.x, p.y);
        const CursorPoint at = input.GetCursorPos();
        EXPECT_EQ(at.x, p.x);
        EXPECT_EQ(at.y, p.y);
    }
}

// All threads share one Win32Input. If two of them read the cursor before either had set it, one
// step would be lost and the final place would fall short.
TEST(Win32Input, ConcurrentRelativeMovesLoseNoMovement) {
    Win32Input input;
    SettleCursor(input, 100, 100);
    constexpr int kThreads = 4;
    constexpr int kMovesEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&input] {
            for (int i = 0; i < kMovesEach; ++i) {
                input.MoveRelative(2, 1);
            }
        });
    }
    // All threads must be finished before the cursor is read, or moves would still be on their
    // way.
    for (std::thread& thread : threads) {
        thread.join();
    }
    const CursorPoint at = input.GetCursorPos();
    // 4 threads with 25 moves each make 100 moves of 2 and 1, so the cursor goes from 100, 100 to
    // 300, 200. The different steps would also reveal swapped axes.
    EXPECT_EQ(at.x, 100 + 2 * kThreads * kMovesEach);
    EXPECT_EQ(at.y, 100 + kThreads * kMovesEach);
}

TEST(Win32Input, PrimaryScreenSizeIsTheDesktopsSize) {
    Win32Input input;
    RECT desktop{};
    // The desktop window covers the primary screen, which gives a size to compare with that does
    // not come from Win32Input.
    GetWindowRect(GetDesktopWindow(), &desktop);
    const ScreenSize size = input.PrimaryScreenSize();
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(size.width, desktop.right - desktop.left);
    EXPECT_EQ(size.height, desktop.bottom - desktop.top);
}

TEST(Win32Input, FlagsAndKeyCodesOfTheWin32InputInterface) {
    // Each value is MOUSEEVENTF_ABSOLUTE, 0x8000, joined with the bit for one button going down or
    // up: 0x8000 | 0x0002 = 0x8002 for the left button down.
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Left, true), 0x8002u);
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Left, false), 0x8004u);
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Right, true), 0x8008u);
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Right, false), 0x8010u);
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Middle, true), 0x8020u);
    EXPECT_EQ(Win32Input::ButtonFlags(MouseButton::Middle, false), 0x8040u);
    EXPECT_EQ(Win32Input::KeyCode(NamedKey::BrowserBack), 0xA6);
    EXPECT_EQ(Win32Input::KeyCode(NamedKey::BrowserForward), 0xA7);
}

// Injected input reaches a window of the same Wine server where the cursor stands.
class InjectedInput : public ::testing::Test {
protected:
    static constexpr int kLeft = 100;
    static constexpr int kTop = 120;

    // The window is a member and so already exists when the cursor is placed. The cursor lands at
    // 250, 210 on the screen, which is 150, 90 in the window's client area.
    void SetUp() override { SettleCursor(input_, kLeft + 150, kTop + 90); }

    // Waits for at least this many messages. A test that must rule out extra ones compares the
    // exact number afterwards.
    bool WaitFor(std::size_t count) {
        return window_.PumpUntil([&] { return window_.Messages().size() >= count; });
    }

    Win32Input input_;
    TargetWindow window_{kLeft, kTop, 400, 300};
};

TEST_F(InjectedInput, ButtonsArriveAtTheCursorWithoutMovingIt) {
    input_.Button(MouseButton::Left, true);
    input_.Button(MouseButton::Left, false);
    input_.Button(MouseButton::Right, true);
    input_.Button(MouseButton::Right, false);
    ASSERT_TRUE(WaitFor(4));
    const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
    // Checked exactly, as the wait would also accept more: a mouse move among the messages would
    // mean that a button event had shifted the cursor.
    ASSERT_EQ(window_.Messages().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const ReceivedMessage& m = window_.Messages()[i];
        EXPECT_EQ(m.message, expected[i]) << i;
        // Client coordinates of the cursor's place.
        EXPECT_EQ(m.x, 150) << i;
        EXPECT_EQ(m.y, 90) << i;
    }
    // The buttons must leave the cursor where SetUp put it.
    const CursorPoint at = input_.GetCursorPos();
    EXPECT_EQ(at.x, kLeft + 150);
    EXPECT_EQ(at.y, kTop + 90);
}

TEST_F(InjectedInput, WheelTurnsByTheGivenAmountBothWays) {
    // 120 is one notch of a wheel, so this is one notch forward and then two back.
    input_.Wheel(120);
    input_.Wheel(-240);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(window_.Messages()[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
    // The macro takes the high word of wParam as a signed number, without which -240 would read as
    // 65296.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window_.Messages()[0].wParam), 120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window_.Messages()[1].wParam), -240);
    // The wheel message carries the cursor's screen position.
    EXPECT_EQ(window_.Messages()[1].x, kLeft + 150);
    EXPECT_EQ(window_.Messages()[1].y, kTop + 90);
}

TEST_F(InjectedInput, MiddleButtonAndHorizontalWheel) {
    input_.Button(MouseButton::Middle, true);
    input_.Button(MouseButton::Middle, false);
    input_.HorizontalWheel(120);
    input_.HorizontalWheel(-240);
    // Button and wheel messages are counted together, so the two wheel turns are expected at
    // places 2 and 3, after the button's pair.
    ASSERT_TRUE(WaitFor(4));
    ASSERT_EQ(window_.Messages().size(), 4u);
    EXPECT_EQ(window_.Messages()[0].message, static_cast<UINT>(WM_MBUTTONDOWN));
    EXPECT_EQ(window_.Messages()[1].message, static_cast<UINT>(WM_MBUTTONUP));
    EXPECT_EQ(window_.Messages()[1].x, 150);
    EXPECT_EQ(window_.Messages()[1].y, 90);
    EXPECT_EQ(window_.Messages()[2].message, static_cast<UINT>(WM_MOUSEHWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window_.Messages()[2].wParam), 120);
    EXPECT_EQ(window_.Messages()[3].message, static_cast<UINT>(WM_MOUSEHWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window_.Messages()[3].wParam), -240);
}

// Alt and F10 arrive as system keys; what matters is the key code going down and up.
TEST_F(InjectedInput, NamedKeysGoDownAndUpAsTheirKeyCodes) {
    const std::pair<NamedKey, WPARAM> cases[] = {
        {NamedKey::Enter, VK_RETURN},
        {NamedKey::Backspace, VK_BACK},
        {NamedKey::Tab, VK_TAB},
        {NamedKey::Escape, VK_ESCAPE},
        {NamedKey::Delete, VK_DELETE},
        {NamedKey::Insert, VK_INSERT},
        {NamedKey::Home, VK_HOME},
        {NamedKey::End, VK_END},
        {NamedKey::PageUp, VK_PRIOR},
        {NamedKey::PageDown, VK_NEXT},
        {NamedKey::Left, VK_LEFT},
        {NamedKey::Right, VK_RIGHT},
        {NamedKey::Up, VK_UP},
        {NamedKey::Down, VK_DOWN},
        {NamedKey::F1, VK_F1},
        {NamedKey::F5, VK_F5},
        {NamedKey::F10, VK_F10},
        {NamedKey::F12, VK_F12},
        {NamedKey::Space, VK_SPACE},
        {NamedKey::Menu, VK_APPS},
        {NamedKey::VolumeUp, VK_VOLUME_UP},
        {NamedKey::VolumeDown, VK_VOLUME_DOWN},
        {NamedKey::Mute, VK_VOLUME_MUTE},
        {NamedKey::PlayPause, VK_MEDIA_PLAY_PAUSE},
        {NamedKey::Next, VK_MEDIA_NEXT_TRACK},
        {NamedKey::Prev, VK_MEDIA_PREV_TRACK},
        {NamedKey::Ctrl, VK_CONTROL},
        {NamedKey::Shift, VK_SHIFT},
        {NamedKey::Alt, VK_MENU},
        {NamedKey::Super, VK_LWIN},
    };
    for (const auto& [key, vk] : cases) {
        SCOPED_TRACE(vk);
        // Drops the messages of the key before. Otherwise they would satisfy the wait at once and
        // be compared with the wrong key.
        window_.Clear();
        input_.Key(key, true);
        input_.Key(key, false);
        // Keeps only key messages, as a key such as Enter also brings a character message. The
        // plain and the system form count alike, with true for down and false for up.
        const auto keyMessages = [&] {
            std::vector<std::pair<bool, WPARAM>> seen;
            for (const ReceivedMessage& m : window_.Messages()) {
                if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
                    seen.emplace_back(true, m.wParam);
                } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
                    seen.emplace_back(false, m.wParam);
                }
            }
            return seen;
        };
        ASSERT_TRUE(window_.PumpUntil([&] { return keyMessages().size() >= 2; }));
        // The whole list is compared, so a repeated or an additional key fails as well as a wrong
        // order.
        EXPECT_EQ(keyMessages(), (std::vector<std::pair<bool, WPARAM>>{{true, vk}, {false, vk}}));
    }
}

TEST_F(InjectedInput, TextArrivesAsCharactersWithSurrogatePairsAndEnter) {
    EXPECT_EQ(input_.TypeText(U"A\u00F1\u20AC\u65E5\u672C\U0001F642\nx\t"), 0u);
    // Nine code points become ten characters. U+1F642 lies above 0xFFFF and is split: less 0x10000
    // it is 0xF642, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x242 give 0xDE42.
    // The line feed arrives as the carriage return that Enter produces.
    const std::vector<WPARAM> expected = {L'A',   0x00F1, 0x20AC, 0x65E5, 0x672C,
                                          0xD83D, 0xDE42, L'\r',  L'x',   L'\t'};
    // Only WM_CHAR is counted, so key messages that come with the characters don't disturb the
    // comparison.
    const auto chars = [&] {
        std::vector<WPARAM> seen;
        for (const ReceivedMessage& m : window_.Messages()) {
            if (m.message == WM_CHAR) {
                seen.push_back(m.wParam);
            }
        }
        return seen;
    };
    ASSERT_TRUE(window_.PumpUntil([&] { return chars().size() >= expected.size(); }))
        << chars().size() << " characters arrived";
    EXPECT_EQ(chars(), expected);
}

TEST_F(InjectedInput, BrowserKeysGoDownAndUp) {
    input_.Key(NamedKey::BrowserBack, true);
    input_.Key(NamedKey::BrowserBack, false);
    input_.Key(NamedKey::BrowserForward, true);
    input_.Key(NamedKey::BrowserForward, false);
    // Waiting for all four before looking keeps the indexing below within the list.
    ASSERT_TRUE(WaitFor(4));
    const std::pair<UINT, WPARAM> expected[] = {{WM_KEYDOWN, VK_BROWSER_BACK},
                                                {WM_KEYUP, VK_BROWSER_BACK},
                                                {WM_KEYDOWN, VK_BROWSER_FORWARD},
                                                {WM_KEYUP, VK_BROWSER_FORWARD}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(window_.Messages()[i].message, expected[i].first) << i;
        EXPECT_EQ(window_.Messages()[i].wParam, expected[i].second) << i;
    }
}

TEST(Win32LocalAddresses, DottedDecimalIPv4WithoutLoopback) {
    Win32LocalAddresses addresses;
    const std::vector<std::string> list = addresses.IPv4Addresses();
    // An empty list passes, since a machine may have no address besides loopback.
    for (const std::string& address : list) {
        int a = -1, b = -1, c = -1, d = -1;
        char tail = 0;
        EXPECT_EQ(std::sscanf(address.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail), 4)
            << address;
        EXPECT_NE(a, 127) << address;
    }
}

// Where the system has the calls (Windows 10 1809 on) the host name goes out as "<host>.local";
// where it lacks them (Wine 8's dnsapi.dll among others) nothing is announced and the one line
// says which call is missing. Either way, a made-up address is never announced.
TEST(Win32LocalName, AnnouncesTheHostNameOrSaysWhichCallIsMissing) {
    std::string whyNot;
    Win32LocalName name;
    const std::string announced = name.Announce(8080, "192.168.1.5", whyNot);
    // An empty result stands for a failed announcement, and only then is the reason in whyNot
    // looked at.
    if (announced.empty()) {
        EXPECT_NE(whyNot.find("DnsServiceRegister"), std::string::npos) << whyNot;
        EXPECT_EQ(whyNot.find('\n'), std::string::npos) << whyNot;
    } else {
        EXPECT_EQ(announced, LocalHostName() + ".local");
        Win32LocalName other;
        std::string whyNotOther;
        // A second object is used, so the refusal can't come from the name that the first has
        // already announced. The reason has to speak of the address.
        EXPECT_EQ(other.Announce(8080, "not an address", whyNotOther), "");
        EXPECT_NE(whyNotOther.find("IPv4"), std::string::npos) << whyNotOther;
    }
}

TEST(Win32PowerEvents, CallbackMapsSuspendStandbyResumeAndStopsAtStop) {
    Win32PowerEvents events;
    std::vector<PowerEvent> seen;
    // Wine accepts the registration but never calls back: the callback is driven directly.
    ASSERT_TRUE(events.Start([&seen](PowerEvent e, const PowerEventDone&) { seen.push_back(e); }));
    // 18 is the automatic resume, 10 a change of power status; neither is passed on.
    for (const std::uint32_t type : {4u, 5u, 7u, 18u, 10u, 0u}) {
        // The answer is 0 for the types that are dropped too.
        EXPECT_EQ(events.Notify(type), 0u);
    }
    // The callback refers to the list of events, which is destroyed before the object that calls
    // it, so it is stopped while the list still exists.
    events.Stop();
    // Would add a second Suspend to the list if events still came through after Stop.
    events.Notify(4);
    EXPECT_EQ(seen, (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Standby,
                                             PowerEvent::Resume}));
}

TEST(Win32SingleInstance, NamedMutexIsSeenAsTakenByTheSecondAsker) {
    Win32SingleInstance platform;
    // The process id keeps test programs that run at the same time from taking each other's mutex.
    const std::string name = "Velquor_test_" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(platform.CreateNamedMutex(name), NamedMutexResult::Created);
    // A named mutex disappears with its last handle, so this answer also shows that the first
    // call's handle is still held.
    EXPECT_EQ(platform.CreateNamedMutex(name), NamedMutexResult::AlreadyExists);
}

TEST(Win32SingleInstance, ExecutablePathAndFolderNameThisProgram) {
    Win32SingleInstance platform;
    const std::string path = platform.ExecutablePath();
    // A shorter path would make size() - 4 wrap round, and substr would throw instead of reporting
    // a failed check.
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    EXPECT_NE(path.find("win32_platform_tests"), std::string::npos);
    // The UTF-8 path is widened first, because a path built from a narrow string on Windows is
    // read in the system's code page and would garble other characters.
    EXPECT_EQ(ExecutableFolder(), std::filesystem::path(WideFromUtf8(path)).parent_path());
}

TEST(DdeServiceNameOf, FileNameCutBeforeTheFirstDot) {
    EXPECT_EQ(DdeServiceNameOf("C:\\Tools\\Velquor.exe"), "Velquor");
    // The cut is at the first dot, not at the extension: "my.velquor.exe" gives "my". Only the
    // file name counts, after a backslash or a slash, and a name without a dot stays whole.
    EXPECT_EQ(DdeServiceNameOf("C:\\Tools\\my.velquor.exe"), "my");
    EXPECT_EQ(DdeServiceNameOf("Velquor"), "Velquor");
    EXPECT_EQ(DdeServiceNameOf("/unix/like/tool.bin"), "tool");
}

TEST(LinesOfExecuteData, Utf16AndAnsiUpToTheNulWithinTheLimit) {
    // Lays the text out as UTF-16 with the low byte first, so 'o' becomes 6F 00, as it lies in
    // memory on Windows.
    const auto bytesOf = [](std::wstring_view text) {
        std::vector<unsigned char> bytes;
        for (const wchar_t unit : text) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            bytes.push_back(static_cast<unsigned char>((unit >> 8) & 0xFF));
        }
        return bytes;
    };
    // The length is given because a view of the bare literal would end at the NUL. Its 14 units
    // are ten of text, the NUL and three of what follows, which must not turn up in the result.
    const auto wide = bytesOf(std::wstring_view(L"one\r\ntw\u00f6\r\n\0junk", 14));
    EXPECT_EQ(LinesOfExecuteData(wide.data(), wide.size()),
              (std::vector<std::string>{"one", "tw\xc3\xb6"}));
    // A lone CR LF is one empty line, which differs from no lines at all.
    const auto empty = bytesOf(std::wstring_view(L"\r\n\0", 3));
    EXPECT_EQ(LinesOfExecuteData(empty.data(), empty.size()), (std::vector<std::string>{""}));
    // The explicit 5 keeps the NUL in the string, after the four characters of text.
    const std::string ansi("ab\r\n\0", 5);
    EXPECT_EQ(LinesOfExecuteData(reinterpret_cast<const unsigned char*>(ansi.data()), ansi.size()),
              (std::vector<std::string>{"ab"}));

    // The limit counts the units before the NUL, in either form.
    const std::wstring wideAtLimit = std::wstring(kMaxCommandText - 2, L'w') + L"\r\n";
    // The CR LF counts towards the limit, so kMaxCommandText - 2 characters and the line end fill
    // it exactly.
    const std::string ansiAtLimit = std::string(kMaxCommandText - 2, 'a') + "\r\n";
    struct LimitCase {
        const char* what;
        std::vector<unsigned char> data;
        bool taken;
    };
    const auto ansiBytes = [](const std::string& text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    // The cases that are too long put one more unit in front. The NUL itself is not counted, so
    // data at the limit is taken with or without it, and one over is refused either way.
    const LimitCase cases[] = {
        {"UTF-16 at the limit", bytesOf(wideAtLimit + L'\0'), true},
        {"UTF-16 without a NUL at the limit", bytesOf(wideAtLimit), true},
        {"UTF-16 one over", bytesOf(L'w' + wideAtLimit + L'\0'), false},
        {"ANSI at the limit", ansiBytes(ansiAtLimit + '\0'), true},
        {"ANSI one over", ansiBytes('a' + ansiAtLimit + '\0'), false},
        {"ANSI one over without a NUL", ansiBytes('a' + ansiAtLimit), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = LinesOfExecuteData(c.data.data(), c.data.size());
        EXPECT_EQ(lines.has_value(), c.taken);
        // A refusal is an optional without a value, so the lines are only looked at where there
        // are some.
        if (lines) {
            ASSERT_EQ(lines->size(), 1u);
            // The text is plain ASCII, so its length in UTF-8 equals the number of units, and the
            // line end is gone.
            EXPECT_EQ(lines->front().size(), kMaxCommandText - 2);
        }
    }
}

// A hand-off server on the topic "Velquor" that records what it receives. Both ends live in one
// process, each on its own thread, as DDE allows.
class Win32HandOff : public ::testing::Test {
protected:
    // The server runs before each test's body. Its handler is called on the server's thread while
    // the test reads the same list on its own, so both sides take the lock.
    void SetUp() override {
        std::string whyNot;
        ASSERT_TRUE(server_.Start(
            "Velquor",
            [this](std::vector<std::string> lines) {
                const std::lock_guard<std::mutex> guard(lock_);
                received_.push_back(std::move(lines));
            },
            whyNot))
            << whyNot;
    }

    // What arrived once `count` executes have, after the server has stopped.
    std::vector<std::vector<std::string>> ReceivedThenStop(std::size_t count) {
        // The lock is taken anew for each look and let go in between, so the handler can add to
        // the list while this thread pumps messages.
        test::PumpMessagesUntil([&] {
            const std::lock_guard<std::mutex> guard(lock_);
            return received_.size() >= count;
        });
        // Stopped without holding the lock, since a handler still at work may be waiting for it.
        // The list is copied only after that.
        server_.Stop();
        const std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

    Win32SingleInstance client_;

private:
    std::mutex lock_;
    std::vector<std::vector<std::string>> received_;
    // Declared last and therefore destroyed first, while the lock and the list that its handler
    // uses still exist.
    Win32HandOffServer server_;
};

TEST_F(Win32HandOff, TopicAloneReachesTheServerWhateverTheLetterCase) {
    // One empty line, which must arrive as such and not as an empty list.
    const std::vector<std::string> one{""};
    EXPECT_TRUE(client_.SendHandOff("Velquor", BuildCommandText(one)));
    const std::vector<std::string> two{"/port=8080", "x"};
    EXPECT_TRUE(client_.SendHandOff("VELQUOR", BuildCommandText(two)));
    // Nobody serves this topic, so sending fails and the list below holds only the two earlier
    // texts, in the order they were sent.
    EXPECT_FALSE(client_.SendHandOff("Other", BuildCommandText(one)));

    EXPECT_EQ(ReceivedThenStop(2), (std::vector<std::vector<std::string>>{one, two}));
    // Stopped: nobody answers the topic any more.
    EXPECT_FALSE(client_.SendHandOff("Velquor", BuildCommandText(one)));
}

// The same limit as the hand-off socket's: a longer execute is refused and delivers nothing, and
// the server goes on serving.
TEST_F(Win32HandOff, AnExecuteOverTheLimitIsRefusedWhole) {
    // Every line brings its CR LF.
    const std::vector<std::string> over{std::string(kMaxCommandText - 1, 'b')};
    // With its CR LF this line makes exactly kMaxCommandText characters, while the one above makes
    // one more.
    const std::vector<std::string> atLimit{std::string(kMaxCommandText - 2, 'a')};
    const std::vector<std::string> after{"after"};
    EXPECT_FALSE(client_.SendHandOff("Velquor", BuildCommandText(over)));
    EXPECT_TRUE(client_.SendHandOff("Velquor", BuildCommandText(atLimit)));
    // Sent after the refusal to show that the server still answers.
    EXPECT_TRUE(client_.SendHandOff("Velquor", BuildCommandText(after)));

    // The refused text was sent first, so any part of it that got through would stand at the front
    // of this list.
    EXPECT_EQ(ReceivedThenStop(2), (std::vector<std::vector<std::string>>{atLimit, after}));
}

TEST(GetExeFileVersion, ReadsTheFileVersionOfTheVersionResource) {
    // Compares with the version resource linked into the test program, so the two have to be
    // changed together.
    EXPECT_EQ(GetExeFileVersion(), "1.0.1.0");
}

// The roaming application data folder, as the user's APPDATA names it; the file's name is the
// one Linux uses.
TEST(UserSettingsFile, LiesInTheRoamingApplicationData) {
    // Read as wide characters, so a user name outside the system's code page comes through intact.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // A path can't be built from a null pointer, so the test has to end here if the variable is
    // not set.
    ASSERT_NE(appData, nullptr);
    const std::filesystem::path expected =
        std::filesystem::path(appData) / L"Velquor" / L"velquor.conf";
    // Both sides are normalised as text, which evens out separators and redundant parts. The disk
    // is not consulted, so the file need not exist.
    EXPECT_EQ(UserSettingsFile().lexically_normal().wstring(),
              expected.lexically_normal().wstring());
}

}  // namespace
}  // namespace velquor
