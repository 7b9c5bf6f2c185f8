#include "xtest_fixture.h"

namespace velquor {
namespace {

bool KeyIsDown(Display* display, unsigned keycode) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// A run ended outright (SIGKILL, a crash) runs no destructor: its bindings and the buttons and
// keys it held stay in the X server for as long as any other client is connected, as on every
// desktop. The next start puts back what is still as that run left it, and drops the record.
TEST_F(XTestInputTest, AStartPutsRightWhatAKilledRunLeftBehind) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    const unsigned shiftKeycode = observer_->KeycodeOf(XK_Shift_L);
    ASSERT_NE(shiftKeycode, 0u);
    velquor::testing::TemporaryFolder records;

    // The killed run, in a process of its own that ends without closing anything.
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        std::string whyNot;
        auto input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
        if (input == nullptr) {
            _exit(2);
        }
        input->TypeText(U"é€日ж");
        input->Button(MouseButton::Left, true);
        input->Button(MouseButton::Middle, true);
        input->Key(NamedKey::Shift, true);
        input->Flush();
        (void)input->GetCursorPos();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed run failed";
    ASSERT_FALSE(observer_->WholeKeymap() == keymapBefore) << "the run left no binding behind";
    ASSERT_TRUE(observer_->QueryPointer().leftDown && observer_->QueryPointer().middleDown);
    ASSERT_TRUE(KeyIsDown(observer_->Connection(), shiftKeycode));
    ASSERT_EQ(FilesIn(records.Path()).size(), 1u) << "no record of what the run held";

    // Meanwhile the user gave one of its keycodes a key of their own: that one stays theirs.
    const unsigned usersKeycode = observer_->KeycodeOf(0x10020AC);  // U+20AC, the euro sign
    ASSERT_NE(usersKeycode, 0u);
    observer_->SetKeysyms(usersKeycode, {XK_F20});

    std::string whyNot;
    auto input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
    ASSERT_TRUE(input) << whyNot;
    const std::string& note = input->CleanUpNote();
    EXPECT_NE(note.find("restored 3 of the 4"), std::string::npos) << note;
    EXPECT_NE(note.find("buttons 1 2"), std::string::npos) << note;
    EXPECT_NE(note.find("1 keys"), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << note;
    EXPECT_TRUE(FilesIn(records.Path()).empty()) << "the record is still there";
    const XObserver::Pointer pointer = observer_->QueryPointer();
    EXPECT_FALSE(pointer.leftDown);
    EXPECT_FALSE(pointer.middleDown);
    EXPECT_FALSE(KeyIsDown(observer_->Connection(), shiftKeycode));
    EXPECT_EQ(observer_->KeycodeOf(XK_F20), usersKeycode);
    observer_->SetKeysyms(usersKeycode, {});
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore) << "the run's other bindings remain";

    // A clean close leaves no record and nothing for the next start to do.
    input->Button(MouseButton::Right, true);
    input.reset();
    EXPECT_TRUE(FilesIn(records.Path()).empty());
    input = XTestInput::Open(xvfb_->DisplayName(), whyNot, records.Path().string());
    ASSERT_TRUE(input) << whyNot;
    EXPECT_EQ(input->CleanUpNote(), "");
}

// A stop signal's thread gives everything back while another thread may be typing; calls after
// it do nothing, so nothing is bound or held again behind it.
TEST_F(XTestInputTest, ReleaseAllGivesBackEverythingAndLaterCallsDoNothing) {
    observer_->CoverScreen();
    const std::vector<unsigned long> keymapBefore = observer_->WholeKeymap();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->TypeText(U"é€"), 0u);
    input->Button(MouseButton::Left, true);
    Settle(*input);
    ASSERT_TRUE(observer_->QueryPointer().leftDown);
    ASSERT_FALSE(observer_->WholeKeymap() == keymapBefore);

    input->ReleaseAll();
    EXPECT_FALSE(observer_->QueryPointer().leftDown);
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore);
    (void)observer_->TakeEvents();

    EXPECT_EQ(input->TypeText(U"日"), 1u);
    input->Button(MouseButton::Right, true);
    input->ReleaseAll();
    input->Flush();
    EXPECT_TRUE(observer_->WholeKeymap() == keymapBefore);
    EXPECT_FALSE(observer_->QueryPointer().rightDown);
    input.reset();
    EXPECT_EQ(observer_->TakeEvents(), Events{});
}

TEST_F(XTestInputTest, ClosingReleasesWhatItHoldsDown) {
    observer_->CoverScreen();
    auto input = OpenInput();
    ASSERT_TRUE(input);
    input->SetCursorPos(400, 300);
    input->Button(MouseButton::Left, true);
    input->Key(NamedKey::BrowserForward, true);
    Settle(*input);
    EXPECT_EQ(observer_->TakeEvents(), (Events{"press 1 at 400,300", "key press XF86Forward"}));

    input.reset();
    EXPECT_EQ(observer_->TakeEvents(), (Events{"key release XF86Forward", "release 1 at 400,300"}));
    EXPECT_FALSE(observer_->QueryPointer().leftDown);
}

// Reconfigures Xvfb's one output ("screen") for a test and restores it afterwards.

}  // namespace
}  // namespace velquor
