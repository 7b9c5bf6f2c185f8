// Starts the way the program does: the guard first; a second start hands one empty line to the
// running instance and ends, a first start receives hand-offs until its standard input closes.
// Every step is reported on standard output, one line each, for the test to read.
//
//   instance_driver start <mutex name, "" for the executable's> <topic> [program arguments...]

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/cmdline.h"
#include "platform/factory.h"
#include "platform/mutex_check.h"
#include "platform/single_instance.h"

namespace {

void Say(std::string text) {
    text += '\n';
    // One write per report, so that the receiver thread's lines never interleave with others.
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto written = write(STDOUT_FILENO, rest.data(), rest.size());
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velquor;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3 || args[0] != "start") {
        Say("usage: instance_driver start <mutex> <topic> [arguments...]");
        return 64;
    }
    SetProcessArguments(std::vector<std::string>(args.begin() + 3, args.end()));

    auto guard = std::make_unique<TMutexCheck>(args[1], CreatePlatformSingleInstance());
    if (guard->AlreadyExists()) {
        const bool posted = guard->PostStringDDE("Velquor", args[2], "");
        Say(std::string("second posted=") + (posted ? "1" : "0"));
        return 0;
    }
    Say("first mutex=" + guard->MutexName());

    auto server = CreatePlatformHandOffServer();
    std::string whyNot;
    const bool serving = server->Start(
        args[2],
        [](std::vector<std::string> lines) {
            std::string report = "handoff " + std::to_string(lines.size());
            for (const auto& line : lines) {
                report += "\nline [" + line + "]";
            }
            Say(report);
        },
        whyNot);
    if (!serving) {
        Say("no hand-off: " + whyNot);
        return 1;
    }
    Say("listening");

    char ignored = 0;
    while (read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    // The program's order at exit: the guard goes first, the receiver with the window after it.
    guard.reset();
    server->Stop();
    Say("stopped");
    return 0;
}
