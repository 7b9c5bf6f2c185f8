/*
 * Tests how a second start finds the first one and hands its text over, in widening steps: the
 * command text alone, the guard over a recording fake, real folders, locks and sockets, and at
 * last separate driver processes. The PrivateSession fixture points VELQUOR_INSTANCE_DIR at a
 * fresh folder, which this process and the drivers it starts both use. Hand-offs are collected in
 * an Inbox, where a test waits for each with Next and reads Waiting after the server was stopped.
 * The cases that involve another user need root.
 */
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/cmdline.h"
#include "common/handoff_text.h"
#include "platform/factory.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/single_instance_paths.h"
#include "platform/linux/single_instance_server.h"
#include "platform/linux/single_instance_socket.h"
#include "platform/mutex_check.h"
#include "platform/single_instance.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::ChildProcess;

constexpr uid_t kOtherUser = 65534;  // nobody

// ---------------------------------------------------------------------------------------------
// The command text

struct SplitCase {
    // A std::string rather than a C string, because some texts carry NUL bytes inside.
    std::string text;
    Lines lines;
};

// A break ends a line rather than parting two, so "a\r\n" is one line, and a rest without a break
// counts as a line when it is not empty. The first NUL cuts the text: in "a\r\nb\0c\r\n" the "b"
// is such a rest, and nothing of "c" may show up.
TEST(CommandText, SplitsAtEveryKindOfLineBreakUpToTheFirstNul) {
    using namespace std::string_literals;
    // Rows with a NUL need the s suffix, which takes the literal's full length. Without it the
    // string would end at the first NUL and the row would test something else.
    const SplitCase cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\nd\r\n", {"a", "b", "c", "d"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n\n", {"", ""}},
        {"a\n\r", {"a", ""}},    // LF then CR: two breaks, not one
        {"a\r\r\n", {"a", ""}},  // CR then CR LF
        {"/port=8080\r\nzwei Wörter\r\n", {"/port=8080", "zwei Wörter"}},
        {"a\r\nb\0c\r\n"s, {"a", "b"}},
        {"\0a\r\n"s, {}},
        {"a\r\n\0"s, {"a"}},
    };
    // PrintToString writes line breaks and NULs as escapes, so a failing row can be recognised in
    // the message.
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandText(c.text), c.lines) << ::testing::PrintToString(c.text);
    }
}

TEST(CommandText, EveryLineEndsInCrLfAndTheTextInNul) {
    using namespace std::string_literals;
    // One empty string is still a line and brings its CR LF, while an empty list gives the NUL
    // alone. The receiver can thus tell an empty line from no line.
    EXPECT_EQ(BuildCommandText(Lines{""}), "\r\n\0"s);
    EXPECT_EQ(BuildCommandText(Lines{}), "\0"s);
    const Lines lines{"a", "", "b c", "ü"};
    const auto text = BuildCommandText(lines);
    EXPECT_EQ(text, "a\r\n\r\nb c\r\nü\r\n\0"s);
    // The way back has to give the same four lines, the empty one in the middle included.
    EXPECT_EQ(SplitCommandText(text), lines);
}

// ---------------------------------------------------------------------------------------------
// The guard over a recording stand-in for the system

struct Recorded {
    // The first three fields are the answers a test prepares; the two vectors collect what the
    // guard asked for, in the order of the calls.
    NamedMutexResult result = NamedMutexResult::Created;
    bool sendResult = true;
    std::string exe = "/usr/lib/velquor/velquor";
    std::vector<std::string> mutexNames;
    std::vector<std::pair<std::string, std::string>> sends;  // topic, command text
};

// Stands in for the system and answers from a Recorded. The object itself is handed over to the
// guard, so the record stays with the test and is held by reference; it has to outlive the guard.
class RecordingSingleInstance final : public ISingleInstance {
public:
    explicit RecordingSingleInstance(Recorded& r) : r_(r) {}
    NamedMutexResult CreateNamedMutex(const std::string& name) override {
        r_.mutexNames.push_back(name);
        return r_.result;
    }
    bool SendHandOff(const std::string& topic, std::string_view text) override {
        // The view is copied, since its bytes need not outlive the call.
        r_.sends.emplace_back(topic, std::string(text));
        return r_.sendResult;
    }
    std::string ExecutablePath() override { return r_.exe; }

private:
    Recorded& r_;
};

std::unique_ptr<ISingleInstance> Recording(Recorded& r) {
    return std::make_unique<RecordingSingleInstance>(r);
}

// The names are recorded although no method is called before the check, so the constructor itself
// asks for the mutex. The four slashes of "/usr/lib/velquor/velquor" become four underscores,
// while a name that is given goes through unchanged.
TEST(TMutexCheck, EmptyNameIsTheExecutablePathWithEverySlashTurnedIntoAnUnderscore) {
    Recorded r;
    TMutexCheck byPath("", Recording(r));
    TMutexCheck named("Morvantis_Velquor", Recording(r));
    EXPECT_EQ(r.mutexNames, (Lines{"_usr_lib_velquor_velquor", "Morvantis_Velquor"}));
    EXPECT_EQ(byPath.MutexName(), "_usr_lib_velquor_velquor");
}

TEST(TMutexCheck, OnlyAnotherHolderCountsAsAlreadyExisting) {
    const std::pair<NamedMutexResult, bool> cases[] = {
        {NamedMutexResult::Created, false},
        {NamedMutexResult::AlreadyExists, true},
        {NamedMutexResult::Failed, false},  // the program then runs as the first instance
    };
    // Each row has a record of its own, and the guard is a temporary that ends with the statement,
    // before the record does.
    for (const auto& [result, expected] : cases) {
        Recorded r;
        r.result = result;
        EXPECT_EQ(TMutexCheck("m", Recording(r)).AlreadyExists(), expected);
    }
}

TEST(TMutexCheck, PostsNameTheTopicAloneAndCarryTheCommandText) {
    using namespace std::string_literals;
    Recorded r;
    TMutexCheck guard("m", Recording(r));
    EXPECT_TRUE(guard.PostStringDDE("Velquor", "Velquor", ""));
    // The service is the first argument and the topic the second. "AnyService" has no place in the
    // expected list, which holds just topic and text.
    EXPECT_TRUE(guard.PostListDDE("AnyService", "Topic", Lines{"a", "b"}));
    // The refused post is recorded like the others, so the false result must come from the
    // system's answer and not from a check made before asking it.
    r.sendResult = false;
    EXPECT_FALSE(guard.PostStringDDE("Velquor", "Velquor", "x"));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Velquor", "\r\n\0"s}, {"Topic", "a\r\nb\r\n\0"s}, {"Velquor", "x\r\n\0"s}};
    EXPECT_EQ(r.sends, expected);
}

TEST(TMutexCheck, PostParamSendsTheArgumentsAndWithoutAnyAsksNothingOfTheSystem) {
    using namespace std::string_literals;
    Recorded r;
    TMutexCheck guard("m", Recording(r));
    // The arguments belong to the whole process, so the test sets them itself instead of relying
    // on what ran before.
    SetProcessArguments({});
    EXPECT_FALSE(guard.PostParamDDE("Velquor", "Velquor"));
    EXPECT_TRUE(r.sends.empty());

    SetProcessArguments({"/port=8080", "two words"});
    EXPECT_TRUE(guard.PostParamDDE("Velquor", "Velquor"));
    // Cleared before the assertion below, which may leave the test early and would otherwise pass
    // the arguments on to the next test.
    SetProcessArguments({});
    ASSERT_EQ(r.sends.size(), 1U);
    EXPECT_EQ(r.sends[0].second, "/port=8080\r\ntwo words\r\n\0"s);
}

// ---------------------------------------------------------------------------------------------
// Real folders, locks and sockets

std::string MakeTempFolder(const char* pattern) {
    std::string path = fs::temp_directory_path() / pattern;
    // mkdtemp replaces the X's in the string's own buffer, so path holds the real name afterwards.
    // The folder is made with mode 0700, which the tests need for a private folder.
    if (mkdtemp(path.data()) == nullptr) {
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and the empty string tells the caller to stop.
        ADD_FAILURE() << "mkdtemp failed for " << path;
        return std::string();
    }
    return path;
}

// Restores an environment variable when the scope ends.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the pointer from getenv may go stale with the next change to
            // the environment.
            old_ = old;
        }
    }
    ~EnvironmentVariable() { Set(old_); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

    // No value removes the variable, which differs from setting it to an empty string. The
    // destructor depends on this to bring back a variable that was not set before.
    void Set(const std::optional<std::string>& value) const {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Just the pointer is kept, so the name has to outlive the object; the uses here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Instances of their own: $VELQUOR_INSTANCE_DIR names a fresh private folder for the test's
// life, inherited by the processes the test starts.
class PrivateSession : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder("velquor-instances-XXXXXX");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder of its own.
        ASSERT_FALSE(folder_.empty());
        chosen_.Set(folder_);
        // Arguments left over from an earlier test would be sent by PostParamDDE.
        SetProcessArguments({});
    }
    void TearDown() override {
        // With an error code a failed clean-up is ignored instead of thrown out of TearDown.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::string Folder() const { return folder_; }
    std::string Topic() const { return "Velquor"; }
    std::string SocketPath() const { return HandOffSocketPath(Folder(), Topic()); }

    std::string folder_;
    // Both variables are saved when the fixture is built and restored when it is destroyed, after
    // TearDown. runtime_ is there for the one test that changes XDG_RUNTIME_DIR.
    EnvironmentVariable chosen_{"VELQUOR_INSTANCE_DIR"};
    EnvironmentVariable runtime_{"XDG_RUNTIME_DIR"};
};

// Hand-offs as the receiver gets them, waited for across threads.
class Inbox {
public:
    // The returned function keeps a pointer to this Inbox, so the Inbox has to outlive the server
    // that calls it. The tests declare it before the server, which is therefore destroyed first.
    IHandOffServer::Receiver Receiver() {
        return [this](Lines lines) {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(lines));
            arrived_.notify_all();
        };
    }
    // The wait only guards against a hang; nothing here depends on how long anything takes.
    std::optional<Lines> Next() {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a hand-off that came before this call is
        // returned at once, and a spurious wake-up does not end the wait.
        if (!arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return !items_.empty(); })) {
            return std::nullopt;
        }
        auto lines = std::move(items_.front());
        items_.pop_front();
        return lines;
    }
    // Does not wait, so zero proves something only when nothing more can arrive. The tests stop
    // the server before they ask.
    std::size_t Waiting() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Lines> items_;
};

// Connects without the guard, so that a test can stay silent, close early or act as another user.
// Gives -1 when no address can be made from the path or the connection fails; otherwise the caller
// closes the descriptor.
int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!MakeSocketAddress(path, address, length)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    // lstat looks at the path itself, so a link that leads to a socket does not count as one.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// --- the private folder ---

enum class Plant { Nothing, Symlink, ForeignOwner, OpenToOthers, RegularFile };

// Puts something unsuitable at the path before the folder is asked for. The decoy matters to
// Symlink alone, as the link's target; Nothing leaves the path free.
void PlantAt(const std::string& path, Plant plant, const std::string& decoy) {
    switch (plant) {
        case Plant::Nothing:
            return;
        case Plant::Symlink:
            ASSERT_EQ(symlink(decoy.c_str(), path.c_str()), 0);
            return;
        case Plant::ForeignOwner:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0) << "the test needs root";
            return;
        case Plant::OpenToOthers:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            // mkdir's mode is cut down by the umask, so the open mode needs a chmod of its own.
            ASSERT_EQ(chmod(path.c_str(), 0777), 0);
            return;
        case Plant::RegularFile: {
            std::FILE* file = std::fopen(path.c_str(), "w");
            ASSERT_TRUE(file != nullptr);
            std::fclose(file);
        }
            return;
    }
}

// Elsewhere points XDG_RUNTIME_DIR at a usable private folder, which must nevertheless stay empty.
enum class Xdg { Unset, Elsewhere };
// What VELQUOR_INSTANCE_DIR names. Only Valid and Missing lead to the chosen folder being taken;
// the other set values must be passed over.
enum class Chosen { Unset, Valid, Missing, OpenToOthers, ForeignOwner, Symlink, Relative };
// What lies at "<runtime base>/<uid>".
enum class Runtime { Present, Absent, ForeignOwner, OpenToOthers, Symlink };

struct FolderCase {
    const char* what;
    Xdg xdg;
    Chosen chosen;
    Runtime runtime;
    Plant fallbackPlant;  // what already lies at <parent>/velquor-<uid>
    // The place that must be taken, in falling order of preference, or Refused when none is fit.
    enum { ChosenFolder, RuntimeFolder, Fallback, Refused } expected;
};

// Every row builds a scratch tree, asks for the folder and looks at what was made. A chosen folder
// comes first, then "velquor" inside the user's runtime folder, then the fallback, and a candidate
// that is a link, another user's or open to others is skipped. In the last row the chosen folder
// is open, the runtime folder foreign and the fallback a link, so the result must be empty with a
// reason.
TEST(PrivateInstanceFolder, TheUsersRuntimeFolderUnlessChosenOtherwiseAndNeverAPlantedOne) {
    const FolderCase cases[] = {
        {"runtime folder", Xdg::Unset, Chosen::Unset, Runtime::Present, Plant::Nothing,
         FolderCase::RuntimeFolder},
        {"runtime folder, the session's points elsewhere", Xdg::Elsewhere, Chosen::Unset,
         Runtime::Present, Plant::Nothing, FolderCase::RuntimeFolder},
        {"no runtime folder", Xdg::Unset, Chosen::Unset, Runtime::Absent, Plant::Nothing,
         FolderCase::Fallback},
        {"no runtime folder, the session's points elsewhere", Xdg::Elsewhere, Chosen::Unset,
         Runtime::Absent, Plant::Nothing, FolderCase::Fallback},
        {"runtime folder is a link", Xdg::Unset, Chosen::Unset, Runtime::Symlink, Plant::Nothing,
         FolderCase::Fallback},
        {"runtime folder of another user", Xdg::Elsewhere, Chosen::Unset, Runtime::ForeignOwner,
         Plant::Nothing, FolderCase::Fallback},
        {"runtime folder open to all", Xdg::Unset, Chosen::Unset, Runtime::OpenToOthers,
         Plant::Nothing, FolderCase::Fallback},
        {"chosen folder", Xdg::Elsewhere, Chosen::Valid, Runtime::Present, Plant::Nothing,
         FolderCase::ChosenFolder},
        {"chosen folder made when missing", Xdg::Unset, Chosen::Missing, Runtime::Absent,
         Plant::Nothing, FolderCase::ChosenFolder},
        {"chosen folder open to all", Xdg::Unset, Chosen::OpenToOthers, Runtime::Present,
         Plant::Nothing, FolderCase::RuntimeFolder},
        {"chosen folder of another user", Xdg::Unset, Chosen::ForeignOwner, Runtime::Present,
         Plant::Nothing, FolderCase::RuntimeFolder},
        {"chosen folder is a link", Xdg::Unset, Chosen::Symlink, Runtime::Absent, Plant::Nothing,
         FolderCase::Fallback},
        {"chosen folder is relative", Xdg::Unset, Chosen::Relative, Runtime::Present,
         Plant::Nothing, FolderCase::RuntimeFolder},
        {"fallback planted as a link", Xdg::Elsewhere, Chosen::Unset, Runtime::Absent,
         Plant::Symlink, FolderCase::Refused},
        {"fallback made by another user", Xdg::Unset, Chosen::Unset, Runtime::Absent,
         Plant::ForeignOwner, FolderCase::Refused},
        {"fallback open to all", Xdg::Unset, Chosen::Unset, Runtime::Absent, Plant::OpenToOthers,
         FolderCase::Refused},
        {"fallback is a file", Xdg::Unset, Chosen::Unset, Runtime::Absent, Plant::RegularFile,
         FolderCase::Refused},
        {"bad chosen and runtime folders and a planted fallback", Xdg::Elsewhere,
         Chosen::OpenToOthers, Runtime::ForeignOwner, Plant::Symlink, FolderCase::Refused},
    };
    // Declared outside the loop, so that the values from before the test return at its end, even
    // when an assertion leaves it in the middle of a row.
    const EnvironmentVariable xdgRuntimeDir("XDG_RUNTIME_DIR");
    const EnvironmentVariable chosenDir("VELQUOR_INSTANCE_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scratch = MakeTempFolder("velquor-places-XXXXXX");
        ASSERT_FALSE(scratch.empty());
        // A folder of the user's own that a planted link points at: following it would be wrong.
        const auto decoy = scratch + "/decoy";
        ASSERT_EQ(mkdir(decoy.c_str(), 0700), 0);
        const auto parent = scratch + "/shared";
        ASSERT_EQ(mkdir(parent.c_str(), 01777), 0);
        // The shared parent imitates /tmp, writable for everyone and sticky. The chmod is needed
        // because the umask takes bits away from the mode given to mkdir.
        ASSERT_EQ(chmod(parent.c_str(), 01777), 0);
        const auto base = scratch + "/run-user";
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const auto uid = geteuid();

        // A private folder of the user that the old rule would have taken.
        const auto session = scratch + "/session";
        ASSERT_EQ(mkdir(session.c_str(), 0700), 0);
        // Set or removed in each row, so no row sees the value of the one before.
        xdgRuntimeDir.Set(c.xdg == Xdg::Elsewhere ? std::optional<std::string>(session)
                                                  : std::nullopt);

        const auto chosen = scratch + "/chosen";
        switch (c.chosen) {
            case Chosen::Unset:
                chosenDir.Set(std::nullopt);
                break;
            case Chosen::Valid:
                ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
                chosenDir.Set(chosen);
                break;
            case Chosen::Missing:
                // Nothing is created here, because the code under test has to make the folder. The
                // expected path has no trailing "/", so that has to be dropped too.
                chosenDir.Set(chosen + "/");
                break;
            case Chosen::OpenToOthers:
                PlantAt(chosen, Plant::OpenToOthers, decoy);
                chosenDir.Set(chosen);
                break;
            case Chosen::ForeignOwner:
                PlantAt(chosen, Plant::ForeignOwner, decoy);
                chosenDir.Set(chosen);
                break;
            case Chosen::Symlink:
                // With a trailing "/", which would make the system follow the link.
                PlantAt(chosen, Plant::Symlink, decoy);
                chosenDir.Set(chosen + "/");
                break;
            case Chosen::Relative:
                // A relative name means another folder for each working directory, so two starts
                // might never meet there.
                chosenDir.Set("velquor-relative");
                break;
        }

        // For root, whose uid is 0, this is "<base>/0", and the fallback below is
        // "<parent>/velquor-0".
        const auto runtime = base + "/" + std::to_string(uid);
        switch (c.runtime) {
            case Runtime::Present:
                ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
                break;
            case Runtime::Absent:
                break;
            case Runtime::ForeignOwner:
                PlantAt(runtime, Plant::ForeignOwner, decoy);
                break;
            case Runtime::OpenToOthers:
                PlantAt(runtime, Plant::OpenToOthers, decoy);
                break;
            case Runtime::Symlink:
                PlantAt(runtime, Plant::Symlink, decoy);
                break;
        }
        const auto fallback = parent + "/velquor-" + std::to_string(uid);
        PlantAt(fallback, c.fallbackPlant, decoy);

        // The process's own places, with the system's folders moved into the scratch folder.
        auto places = CurrentInstanceFolderPlaces();
        // The process's own values are checked before base and parent overwrite two of them.
        EXPECT_EQ(places.uid, uid);
        EXPECT_EQ(places.runtimeBase, "/run/user");
        EXPECT_EQ(places.fallbackParent, "/tmp");
        places.runtimeBase = base;
        places.fallbackParent = parent;

        std::string whyNot;
        const auto folder = PrivateInstanceFolder(places, whyNot);
        switch (c.expected) {
            case FolderCase::ChosenFolder:
                EXPECT_EQ(folder, chosen);
                break;
            case FolderCase::RuntimeFolder:
                // Other programs share the runtime folder, so a subfolder of it is expected,
                // whereas the chosen folder and the fallback are used as they are.
                EXPECT_EQ(folder, runtime + "/velquor");
                break;
            case FolderCase::Fallback:
                EXPECT_EQ(folder, fallback);
                break;
            case FolderCase::Refused:
                EXPECT_EQ(folder, "");
                // An empty path must come with its reason, since the caller has nothing else to
                // report.
                EXPECT_NE(whyNot, "");
                break;
        }
        // A chosen folder that is not taken is never passed over in silence.
        const bool chosenPassedOver =
            c.chosen != Chosen::Unset && c.expected != FolderCase::ChosenFolder;
        // Both sides are conditions, so the variable must be named exactly when a chosen folder
        // was passed over. The row "chosen folder is a link" therefore succeeds with the fallback
        // and still has text in whyNot.
        EXPECT_EQ(whyNot.find("VELQUOR_INSTANCE_DIR") != std::string::npos, chosenPassedOver)
            << whyNot;
        // An unfit runtime folder is no reason for a message: the row "runtime folder is a link"
        // takes the fallback and must leave whyNot empty.
        if (c.expected != FolderCase::Refused && !chosenPassedOver) {
            EXPECT_EQ(whyNot, "");
        }
        if (!folder.empty()) {
            struct stat st {};
            // lstat does not follow a link, so a result that is itself a link fails the directory
            // check below.
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700U);
            EXPECT_EQ(st.st_uid, places.uid);
        }
        EXPECT_TRUE(fs::is_empty(decoy)) << "something was made through a planted link";
        EXPECT_TRUE(fs::is_empty(session)) << "the session's folder was used";
        // A guard without a safe folder runs as the first instance and plants nothing either.
        if (c.expected == FolderCase::Refused) {
            TMutexCheck guard("m", std::make_unique<LinuxSingleInstance>(places));
            EXPECT_FALSE(guard.AlreadyExists());
            EXPECT_FALSE(guard.PostStringDDE("Velquor", "Velquor", ""));
        }
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
}

TEST(InstanceFileName, KeepsDistinctNamesApartAndWithinTheLimit) {
    // The names would meet under simpler rules: "a/b" and "a_b" if a slash became an underscore,
    // "a/b" and "a%2Fb" if it were escaped while a percent sign stayed as it is. The two long ones
    // differ only after 300 characters, so cutting them to 255 would make them equal.
    const std::string names[] = {"a/b",
                                 "a_b",
                                 "a%2Fb",
                                 ".hidden",
                                 "..",
                                 "tab\there",
                                 std::string(300, 'x'),
                                 std::string(300, 'x') + "y"};
    std::vector<std::string> files;
    for (const auto& name : names) {
        const auto file = InstanceFileName(name, ".lock", 255);
        EXPECT_LE(file.size(), 255U) << name;
        EXPECT_EQ(file.find('/'), std::string::npos) << name;
        // This covers ".hidden" as well as "..", neither of which may begin a file name here.
        EXPECT_NE(file.front(), '.') << name;
        // Each file name is compared with all earlier ones, which makes 28 pairs for the eight
        // names.
        for (const auto& earlier : files) {
            EXPECT_NE(file, earlier) << name;
        }
        files.push_back(file);
    }
    // An ordinary name stays readable, so its lock file can be found by eye.
    EXPECT_EQ(InstanceFileName("Morvantis_Velquor", ".lock", 255), "Morvantis_Velquor.lock");
}

// --- the lock ---

TEST_F(PrivateSession, TheNameStaysTakenAfterTheGuardIsFreedUntilTheProcessEnds) {
    {
        // This guard is destroyed at the end of the block, before the same name is asked for again
        // below.
        TMutexCheck first("Morvantis_Velquor", CreatePlatformSingleInstance());
        EXPECT_FALSE(first.AlreadyExists());
    }
    EXPECT_TRUE(TMutexCheck("Morvantis_Velquor", CreatePlatformSingleInstance()).AlreadyExists());
    EXPECT_FALSE(TMutexCheck("morvantis_velquor", CreatePlatformSingleInstance()).AlreadyExists())
        << "names keep their case";
    // With a slash in place of the underscore the name is free at first, so it does not share a
    // lock with the one above. The second request finds it taken by this process.
    EXPECT_FALSE(TMutexCheck("Morvantis/Velquor", CreatePlatformSingleInstance()).AlreadyExists());
    EXPECT_TRUE(TMutexCheck("Morvantis/Velquor", CreatePlatformSingleInstance()).AlreadyExists());
    EXPECT_TRUE(fs::is_regular_file(Folder() + "/Morvantis_Velquor.lock"));
}

TEST_F(PrivateSession, TheLockFileAndTheSocketAreStickySoThatNoCleanUpRemovesThem) {
    TMutexCheck guard("Morvantis_Velquor", CreatePlatformSingleInstance());
    ASSERT_FALSE(guard.AlreadyExists());
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start(
        Topic(), [](Lines) {}, whyNot))
        << whyNot;
    for (const auto& path : {Folder() + "/Morvantis_Velquor.lock", SocketPath()}) {
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        // The sticky bit marks a file that a periodic clean-up of the runtime folder should spare.
        // Losing the lock file would let a second instance lock a new file of the same name beside
        // the running one.
        EXPECT_NE(st.st_mode & S_ISVTX, 0U) << path;
        // The mask 0077 covers all rights of the group and of others.
        EXPECT_EQ(st.st_mode & 0077, 0U) << path;
    }
}

// --- the hand-off within one process ---

TEST_F(PrivateSession, AnEmptyStringArrivesAsOneEmptyLineWhateverTheTopicsLetterCase) {
    Inbox inbox;
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start("Velquor", inbox.Receiver(), whyNot)) << whyNot;
    EXPECT_EQ(server.SocketPath(), SocketPath());

    TMutexCheck guard("m", CreatePlatformSingleInstance());
    EXPECT_TRUE(guard.PostStringDDE("Velquor", "Velquor", ""));
    EXPECT_EQ(inbox.Next(), Lines{""});
    // The server was started as "Velquor", so "VELQUOR" reaches it only if letter case is ignored.
    // The unknown service name shows that this argument does not matter to the receiver.
    EXPECT_TRUE(guard.PostListDDE("SomeOtherService", "VELQUOR", Lines{"a", "b"}));
    EXPECT_EQ(inbox.Next(), (Lines{"a", "b"}));
    EXPECT_FALSE(guard.PostStringDDE("Velquor", "Velquor2", "")) << "no one answers that topic";

    // Waiting is read after Stop, so that a late delivery would be counted; the socket file has to
    // be gone as well.
    server.Stop();
    EXPECT_EQ(inbox.Waiting(), 0U);
    EXPECT_FALSE(fs::exists(SocketPath()));
    EXPECT_FALSE(guard.PostStringDDE("Velquor", "Velquor", "")) << "a stopped server answers";
}

TEST_F(PrivateSession, PostParamWithoutArgumentsOpensNoConnection) {
    // A bare listener at the topic's place sees every connection attempt, even an empty one.
    std::string whyNot;
    // Makes sure of the folder first, since bind creates the socket but not the folder around it.
    ASSERT_FALSE(PrivateInstanceFolder(CurrentInstanceFolderPlaces(), whyNot).empty()) << whyNot;
    sockaddr_un address{};
    socklen_t length = 0;
    ASSERT_TRUE(MakeSocketAddress(SocketPath(), address, length));
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // A connection that waits to be accepted makes the listener readable, so poll can notice it
    // without taking it.
    pollfd pending{listener, POLLIN, 0};

    TMutexCheck guard("m", CreatePlatformSingleInstance());
    EXPECT_FALSE(guard.PostParamDDE("Velquor", "Velquor"));
    // No time to wait is needed: a local connection is already queued when connect returns, and so
    // before PostParamDDE does.
    EXPECT_EQ(poll(&pending, 1, 0), 0) << "a connection was opened";

    SetProcessArguments({"/port=8080"});
    // The counter-check: with an argument the same listener must see a connection, or the zero
    // above would prove nothing. The post succeeds although nobody accepts, because the kernel
    // queues the connection and buffers the text.
    EXPECT_TRUE(guard.PostParamDDE("Velquor", "Velquor"));
    SetProcessArguments({});
    EXPECT_EQ(poll(&pending, 1, 0), 1) << "the listener cannot see connections";
    close(listener);
}

TEST_F(PrivateSession, PostParamHandsTheArgumentsOverAsLines) {
    Inbox inbox;
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start(Topic(), inbox.Receiver(), whyNot)) << whyNot;
    // The empty last argument has to survive. It travels as a CR LF of its own: "/port=8080\r\ntwo
    // words\r\n\r\n" and the NUL.
    SetProcessArguments({"/port=8080", "two words", ""});
    EXPECT_TRUE(TMutexCheck("m", CreatePlatformSingleInstance()).PostParamDDE("Velquor", Topic()));
    SetProcessArguments({});
    EXPECT_EQ(inbox.Next(), (Lines{"/port=8080", "two words", ""}));
}

TEST_F(PrivateSession, SilentOrEmptyConnectionsHoldUpNoHandOffAndDeliverNothing) {
    Inbox inbox;
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start(Topic(), inbox.Receiver(), whyNot)) << whyNot;

    // Stays open without a byte sent during the first hand-off. A receiver that waited for each
    // connection in turn would hang on it.
    const int silent = ConnectTo(SocketPath());
    ASSERT_GE(silent, 0);
    const int empty = ConnectTo(SocketPath());
    ASSERT_GE(empty, 0);
    // Closed with nothing sent, which must deliver nothing, unlike an empty line.
    close(empty);
    TMutexCheck guard("m", CreatePlatformSingleInstance());
    EXPECT_TRUE(guard.PostStringDDE("Velquor", Topic(), "after"));
    EXPECT_EQ(inbox.Next(), Lines{"after"});
    close(silent);
    EXPECT_TRUE(guard.PostStringDDE("Velquor", Topic(), "last"));
    EXPECT_EQ(inbox.Next(), Lines{"last"});
    server.Stop();
    EXPECT_EQ(inbox.Waiting(), 0U);
}

// A text of up to the limit arrives whole; a longer one is dropped without a trace.
TEST_F(PrivateSession, ACommandTextOverTheLimitIsDroppedWhole) {
    Inbox inbox;
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start(Topic(), inbox.Receiver(), whyNot)) << whyNot;
    TMutexCheck guard("m", CreatePlatformSingleInstance());
    // The limit counts the bytes before the NUL; every line brings its CR LF.
    const std::string atLimit(kMaxCommandText - 2, 'a');
    // With CR LF this makes kMaxCommandText + 1 bytes, one too many, while atLimit comes to
    // exactly kMaxCommandText.
    const std::string overLimit(kMaxCommandText - 1, 'b');
    // The sender is told of success although the text is dropped. It goes first, so if it were
    // handed on, Next would return it in place of atLimit.
    EXPECT_TRUE(guard.PostStringDDE("Velquor", Topic(), overLimit));
    EXPECT_TRUE(guard.PostStringDDE("Velquor", Topic(), atLimit));
    EXPECT_EQ(inbox.Next(), Lines{atLimit});
    EXPECT_TRUE(guard.PostStringDDE("Velquor", Topic(), "after"));
    EXPECT_EQ(inbox.Next(), Lines{"after"});
    server.Stop();
    EXPECT_EQ(inbox.Waiting(), 0U) << "the text over the limit was handed on";
}

TEST_F(PrivateSession, AHandOffFromAnotherUserIsIgnored) {
    Inbox inbox;
    LinuxHandOffServer server;
    std::string whyNot;
    ASSERT_TRUE(server.Start(Topic(), inbox.Receiver(), whyNot)) << whyNot;
    // The private folder is the first barrier; opened here so that the peer check alone
    // stands between the other user and the receiver.
    ASSERT_EQ(chmod(Folder().c_str(), 0711), 0);
    // Connecting needs write permission on the socket and search permission on its folder, hence
    // 0777 here and 0711 above.
    ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);

    // A forked child can change its user for good without touching the test process, which must
    // stay the owner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The groups go first, because after the change of user the process would no longer be
        // allowed to change them. Setting the real, effective and saved ids leaves no way back.
        if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
            // _exit skips the exit handlers and the buffered output that the fork copied from the
            // test. The code names the failed step: 3 for the change of user, 4 for the
            // connection.
            _exit(3);
        }
        const int fd = ConnectTo(SocketPath());
        if (fd < 0) {
            _exit(4);
        }
        // A refused connection may already be closed when the text goes out: only the
        // connection itself has to succeed for the test to mean anything.
        static const char kText[] = "intruder\r\n";  // with its NUL
        // Without MSG_NOSIGNAL a connection that is already closed would end the child by SIGPIPE,
        // and the WIFEXITED check below would fail.
        [[maybe_unused]] const auto sent = send(fd, kText, sizeof kText, MSG_NOSIGNAL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's connection was not made (3: not root)";

    // Closed again, or this user's own client would refuse the folder.
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
    EXPECT_TRUE(TMutexCheck("m", CreatePlatformSingleInstance())
                    .PostStringDDE("Velquor", Topic(), "owner"));
    // The other user's text was sent earlier, so it would come out first here if it had been
    // accepted.
    EXPECT_EQ(inbox.Next(), Lines{"owner"});
    server.Stop();
    EXPECT_EQ(inbox.Waiting(), 0U) << "the other user's text was delivered";
}

// --- two real processes ---

std::vector<std::string> Driver(std::string mutex, std::string topic) {
    // The first element is both argv[0] and the path that is run; posix_spawn does not search PATH
    // for it.
    return {VELQUOR_INSTANCE_DRIVER, "start", std::move(mutex), std::move(topic)};
}

// Returns once the driver has reported "listening", so a second start made after this call finds a
// receiver. Without that wait the hand-off could come too early.
void ExpectFirstStart(ChildProcess& instance) {
    ASSERT_TRUE(instance.Started());
    const auto first = instance.ReadLine();
    ASSERT_TRUE(first.has_value());
    // rfind from position 0 can match at the start only, which makes this a prefix test; the name
    // itself is left to the tests that care.
    EXPECT_EQ(first->rfind("first mutex=", 0), 0U) << *first;
    EXPECT_EQ(instance.ReadLine(), "listening");
}

TEST_F(PrivateSession, SecondStartHandsOffToTheRunningInstanceAndEnds) {
    // The first start runs without XDG_RUNTIME_DIR and the second with a foreign one, yet both
    // must meet in the folder of VELQUOR_INSTANCE_DIR.
    runtime_.Set(std::nullopt);
    ChildProcess first(Driver("Morvantis_Velquor", "Velquor"));
    ExpectFirstStart(first);

    // Another session's folder (su, sudo -u) does not hide the running instance.
    const auto otherSession = MakeTempFolder("velquor-session-XXXXXX");
    runtime_.Set(otherSession);
    ChildProcess second(Driver("Morvantis_Velquor", "Velquor"));
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.ReadLine(), "second posted=1");
    EXPECT_EQ(second.ReadLine(), std::nullopt) << "the second start went on";
    EXPECT_EQ(second.Wait(), 0);

    // The driver reports the number of lines first and then each line in brackets, so one empty
    // line reads "handoff 1" and "line []".
    EXPECT_EQ(first.ReadLine(), "handoff 1");
    EXPECT_EQ(first.ReadLine(), "line []");
    // The end of its input ends the driver's read loop, after which it frees the guard, stops the
    // server and reports "stopped".
    first.CloseInput();
    EXPECT_EQ(first.ReadLine(), "stopped");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(fs::exists(SocketPath()));
    EXPECT_TRUE(fs::is_empty(otherSession));
    // remove deletes a folder only when it is empty, as the line above expects.
    fs::remove(otherSession);
}

TEST_F(PrivateSession, AKilledInstanceBlocksNeitherTheNextStartNorItsHandOffs) {
    {
        ChildProcess crashed(Driver("Morvantis_Velquor", "Velquor"));
        ExpectFirstStart(crashed);
        crashed.Kill(SIGKILL);
        // Waiting here makes sure that the process is gone, and what it held open is closed,
        // before the next start tries the name.
        EXPECT_EQ(crashed.Wait(), 128 + SIGKILL);
    }
    // Sets the scene for the rest: the next start has to listen at a path where a dead socket file
    // lies, which a plain bind refuses.
    EXPECT_TRUE(IsSocket(SocketPath())) << "a crash leaves its socket behind";

    ChildProcess next(Driver("Morvantis_Velquor", "Velquor"));
    ExpectFirstStart(next);
    ChildProcess second(Driver("Morvantis_Velquor", "Velquor"));
    EXPECT_EQ(second.ReadLine(), "second posted=1");
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(next.ReadLine(), "handoff 1");
    // The instance is still running here; the destructor of ChildProcess kills and reaps it.
    EXPECT_EQ(next.ReadLine(), "line []");
}

TEST_F(PrivateSession, WithoutANameTheExecutablesPathIsTheName) {
    // canonical resolves links, since the name has to come from the executable's real path. With
    // the slashes replaced, "/opt/driver" would become "_opt_driver".
    std::string expected = fs::canonical(VELQUOR_INSTANCE_DRIVER).string();
    std::replace(expected.begin(), expected.end(), '/', '_');

    ChildProcess first(Driver("", "Velquor"));
    ASSERT_TRUE(first.Started());
    EXPECT_EQ(first.ReadLine(), "first mutex=" + expected);
    EXPECT_EQ(first.ReadLine(), "listening");
    EXPECT_TRUE(fs::is_regular_file(Folder() + "/" + expected + ".lock"));

    // The second process works out the name by itself and must arrive at the same one to find the
    // first.
    ChildProcess second(Driver("", "Velquor"));
    EXPECT_EQ(second.ReadLine(), "second posted=1");
    EXPECT_EQ(first.ReadLine(), "handoff 1");
}

}  // namespace
}  // namespace velquor
