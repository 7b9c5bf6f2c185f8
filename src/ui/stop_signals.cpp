/*
 * Turns SIGTERM and SIGINT into an orderly stop by way of a pipe: the handler keeps to lock-free
 * atomics and async-signal-safe calls, and the Watch thread does the work a handler may not. Pipe,
 * timer and flags are globals because a handler is given no object, so one StopSignals can use
 * them at a time. The constructor has them and the thread ready before it installs the stop
 * handlers, and the destructor takes those handlers off first.
 */
#include "ui/stop_signals.h"

#include <QMetaObject>

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "common/program_message.h"

namespace velquor {
namespace {

constexpr char kSignalled = 1;
constexpr char kClosing = 0;
// From the signal: the rest of the 2 s goes to the process's own end.
constexpr long kDeadlineMs = 1500;

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
std::atomic<bool> g_released{false};
timer_t g_deadline{};
std::atomic<bool> g_haveDeadline{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from a signal handler");

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    // fetch_add gives the count before this signal: 0 for the first, which goes on to arm the
    // deadline, 1 or more for a repeat.
    if (g_signals.fetch_add(1) > 0) {
        // The user asks again: the stop under way takes too long for them.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // The raised signal is blocked while its own handler runs, so it takes its default action
        // only once this returns.
        errno = saved;
        return;
    }
    if (g_haveDeadline) {
        itimerspec when{};
        // 1500 ms becomes 1 s and 500,000,000 ns, as tv_nsec must stay below one second.
        when.it_value.tv_sec = kDeadlineMs / 1000;
        when.it_value.tv_nsec = (kDeadlineMs % 1000) * 1000000L;
        ::timer_settime(g_deadline, 0, &when, nullptr);
    }
    const char byte = kSignalled;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

extern "C" void OnStopDeadline(int /*signal*/) {
    static constexpr auto kLine =
        ProgramMessageLine("the stop took too long; ending without the rest");
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine.data(), kLine.size());
    // Given back, the held input was what outlives the process; the rest is the process's own
    // and ends with it.
    ::_exit(g_released.load() ? 0 : 1);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> releaseNow,
                         QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)), releaseNow_(std::move(releaseNow)) {
    // The thread waits on the read end; the handler must never block on the write end.
    if (::pipe2(g_pipe, O_CLOEXEC) != 0 || ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        return;
    }
    g_signals = 0;
    g_released = false;
    sigevent notify{};
    notify.sigev_notify = SIGEV_SIGNAL;
    notify.sigev_signo = SIGALRM;
    g_haveDeadline = ::timer_create(CLOCK_MONOTONIC, &notify, &g_deadline) == 0;
    // In place before a stop can arm the timer: the default action of SIGALRM would end the
    // process without the message or the chosen exit code.
    Handle(SIGALRM, OnStopDeadline);
    watcher_ = std::thread([this] { Watch(); });
    Handle(SIGTERM, OnStopSignal);
    Handle(SIGINT, OnStopSignal);
}

StopSignals::~StopSignals() {
    Handle(SIGTERM, SIG_DFL);
    Handle(SIGINT, SIG_DFL);
    if (watcher_.joinable()) {
        // The closing byte wakes the thread from its blocking read; the join has to come before
        // the pipe's ends are closed and reset.
        const char byte = kClosing;
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
        watcher_.join();
    }
    if (g_haveDeadline && g_signals.load() == 0) {
        ::timer_delete(g_deadline);
        g_haveDeadline = false;
    }
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void StopSignals::Watch() {
    for (;;) {
        char byte = kClosing;
        const ssize_t got = ::read(g_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == kClosing) {
            return;
        }
        if (releaseNow_) {
            releaseNow_();
        }
        // Set only after releaseNow_ has returned, so a deadline that strikes before this exits
        // with 1 and one that strikes after it with 0.
        g_released = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onStop_) {
                    onStop_();
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace velquor
