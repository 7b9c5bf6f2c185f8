// Load generator for one-request-per-connection HTTP, as a phone's browser sends to the
// program: every request opens its own connection, sends one GET and reads until the server
// closes. Runs N client threads against one or more targets in alternating rounds and prints
// requests per second and latency percentiles, each target's ratio to a reference target, and
// whether the goals against that reference are met.
//
// Other modes, for the benchmark script:
//   --idle N: during every round N connections from another local address (--idle-from) sit on
//             the target without sending a byte, and are opened again when the server closes
//             them, as a crowd of idle or stalled clients would.
//   --malformed N: N requests that the server must refuse or drop (bad request lines, oversized
//             heads, bad chunked bodies, garbage, heads cut off), with a count of how each ended.
//   --get PATH: one request; prints the status line; exits 0 on a 200.
//   --free-port: prints a loopback port that is free now.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string name;
    std::uint16_t port = 0;
};

// One set of values for all modes. main fills it from the options before any thread starts, and
// after that it is only read.
struct Settings {
    std::vector<Target> targets;
    std::string reference;  // the target the others are compared with; "nginx" when present
    std::vector<int> clients{1, 16};
    int rounds = 5;
    double seconds = 3.0;
    double warmupSeconds = 0.5;
    // A cap shared by all clients of one round, not a cap per client. The round ends at this count
    // or when its time is up, whichever comes first.
    long maxRequestsPerRound = 2'000'000;
    double timeoutSeconds = 10.0;
    std::string path = "/move.api?x=3&y=-2";
    int idle = 0;
    std::string idleFrom = "127.0.0.2";
    int idleReopenMs = 100;
    // A negative value means no absolute goal, so RunRounds prints no such lines.
    double goalP99Ms = -1;  // an absolute p99 goal for every non-reference target
    // Requests per second per client on a fixed schedule, as a finger's moves come, instead of
    // each right after the last; 0: back to back.
    double paceHz = 0;
    // Above 0 this selects the malformed mode, unless --get is given too, which main checks first.
    long malformed = 0;
    std::string get;
    bool freePort = false;
};

// What RunRound measured for one target in one round. RunRounds keeps these per target and takes
// medians over the rounds.
struct RoundResult {
    double rate = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    // Paced rounds: from each request's scheduled start to its end, so that a stall counts
    // for every move that waits behind it.
    double lateP99Ms = 0;
    // Successes only: a 200 followed by a clean close. Failed attempts are in errors, yet their
    // times are in the percentiles, so those cover requests plus errors.
    long requests = 0;
    long errors = 0;
    double idleHeld = 0;  // on average over the round
    // Counted from the moment the holder had its connections up, so losses during the setup are
    // left out.
    long idleReopened = 0;
};

// Port and address go in network byte order. Port 0 is useful as well: PrintFreePort binds to it
// to let the kernel choose.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Splits the seconds into whole seconds and microseconds: 2.5 becomes tv_sec 2 and tv_usec 500000.
// The limit applies to each blocking call, not to the whole request, so a reply that trickles in
// can take longer in total. A zero timeval would mean waiting without limit.
void SetTimeouts(int fd, double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    // On Linux the send timeout also bounds a blocking connect.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take only part of the data, so this advances and repeats until all is handed over. An
// error or timeout gives false, with an unknown part already sent. MSG_NOSIGNAL matters: without
// it, writing to a connection the server has closed would raise SIGPIPE and end the whole process.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// How a connection ended, read to the server's close.
struct Reply {
    bool ok = false;  // closed cleanly by the server
    int status = 0;   // 0: closed without an answer
    std::string statusLine;
};

// Reads until recv returns 0 and discards the bytes, apart from the status line of the first read.
// ok and status are independent: an answer followed by a reset keeps its status but leaves ok
// false, and a close without any answer gives ok true with status 0.
Reply ReadToClose(int fd) {
    Reply reply;
    char buffer[4096];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A timeout ends up here as well as a reset. Whatever status was parsed before is still
        // returned.
        if (n < 0) {
            return reply;
        }
        if (n == 0) {
            break;
        }
        // Looks at the first read only. In "HTTP/1.1 200 OK" the status takes bytes 9 to 11, so 12
        // bytes are the least that hold all of it, and atoi stops at the space after it.
        if (total == 0 && n >= 12 && std::memcmp(buffer, "HTTP/1.", 7) == 0) {
            reply.status = std::atoi(buffer + 9);
            const std::string_view head(buffer, static_cast<std::size_t>(n));
            // Without a '\r' in this read, find returns npos and substr takes everything that was
            // read.
            reply.statusLine = head.substr(0, head.find('\r'));
        }
        total += static_cast<std::size_t>(n);
    }
    reply.ok = true;
    return reply;
}

// One full cycle: socket, connect, send, read to the server's close, close.
Reply OneRequest(std::uint16_t port, const std::string& request, double timeoutSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return {};
    }
    // Must come before connect, or an unresponsive server could hold the client far longer than
    // the configured timeout.
    SetTimeouts(fd, timeoutSeconds);
    const sockaddr_in address = Loopback(port);
    Reply reply;
    // If connecting or sending fails, the reply keeps its defaults, ok false and status 0, which
    // callers count as an error.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(fd, request.data(), request.size())) {
        reply = ReadToClose(fd);
    }
    ::close(fd);
    return reply;
}

// As the phone's page sends it: the key header, which every input request needs, with the value
// of a program whose pairing is off.
std::string GetRequest(const std::string& path, std::uint16_t port) {
    // "Connection: close" is what makes the cycle end: ReadToClose waits for the server's close,
    // and with a kept-alive connection it would sit there until the timeout.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Velquor-Key: none\r\nConnection: close\r\n\r\n";
}

// Connections from another address that never send anything. Each is opened again (after a
// pause, so that a server that closes them at once is not flooded) when the server closes it.
class IdleHolder {
public:
    // slots_ gets its final size before the thread starts and is never resized, so the Slot
    // pointers that Run collects stay valid. From then until the join, the slots' contents belong
    // to that thread; other threads see only the atomics and the size.
    IdleHolder(std::uint16_t port, int count, const std::string& from, int reopenMs)
        : port_(port), from_(from), reopen_(std::chrono::milliseconds(reopenMs)) {
        slots_.resize(static_cast<std::size_t>(count));
        thread_ = std::thread([this] { Run(); });
    }
    // The thread has to be joined before the descriptors are closed, because Run still polls and
    // reads them. Its poll waits at most 10 ms, so the stop flag is noticed quickly.
    ~IdleHolder() {
        stop_.store(true);
        thread_.join();
        for (auto& slot : slots_) {
            if (slot.fd >= 0) {
                ::close(slot.fd);
            }
        }
    }
    // The running thread holds this object's address, so a copy could not take it over.
    IdleHolder(const IdleHolder&) = delete;
    IdleHolder& operator=(const IdleHolder&) = delete;

    int Held() const { return held_.load(); }
    // From here on, MeanHeld averages over time.
    void StartMean() {
        // Both values are reset together after the setup, so that the time spent on building up
        // the connections does not lower the mean.
        heldMicros_.store(0);
        meanSince_.store(Clock::now().time_since_epoch().count());
    }
    // Divides the accumulated connection-microseconds by the time since StartMean. 100 connections
    // held through 3 s add up to 300,000,000, and divided by 3,000,000 that gives 100; if half
    // were missing for the whole time, it would give 50.
    double MeanHeld() const {
        const auto since = Clock::time_point(Clock::duration(meanSince_.load()));
        const double micros =
            std::chrono::duration<double, std::micro>(Clock::now() - since).count();
        return micros > 0 ? static_cast<double>(heldMicros_.load()) / micros : 0;
    }
    long Reopened() const { return reopened_.load(); }
    bool Failed() const { return failed_.load(); }

    // Until every connection is established (the kernel's side), within `bound`.
    bool WaitUntilHeld(std::chrono::milliseconds bound) const {
        const auto until = Clock::now() + bound;
        // Polls the counter every 5 ms, since the connections are made on the holder's own thread.
        // False means either the bound passed or the holder failed; RunRound then only warns and
        // measures with what there is.
        while (Held() < static_cast<int>(slots_.size()) && !Failed()) {
            if (Clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !Failed();
    }

private:
    // Only Open slots are counted in held_. Connecting covers the time between a non-blocking
    // connect and the kernel's verdict on it.
    enum class State { Closed, Connecting, Open };
    // fd is -1 whenever the state is Closed. openAt is the earliest time for the next attempt; its
    // default, the clock's epoch, means at once.
    struct Slot {
        int fd = -1;
        State state = State::Closed;
        Clock::time_point openAt{};
    };

    // Starts one connection and leaves the slot Open, Connecting or Closed. Failing to create or
    // bind the socket sets failed_ and ends Run, as a retry would meet the same trouble; a refused
    // connect only schedules another attempt.
    void Open(Slot& slot) {
        // Non-blocking, because one thread serves all slots and a slow connect on one would stall
        // the rest.
        slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (slot.fd < 0) {
            failed_.store(true);
            return;
        }
        // The port is chosen at connect, per destination, so hundreds of these do not use up
        // the ephemeral range.
        const int on = 1;
        ::setsockopt(slot.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        // Only the address is set. The port stays 0, so the kernel picks it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from_.c_str(), &local.sin_addr) != 1 ||
            ::bind(slot.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            std::fprintf(stderr, "http_load: cannot bind to %s: %s\n", from_.c_str(),
                         std::strerror(errno));
            failed_.store(true);
            ::close(slot.fd);
            slot.fd = -1;
            return;
        }
        const sockaddr_in address = Loopback(port_);
        // A non-blocking connect may also succeed at once. It has to be counted here, since the
        // Connecting branch in Run will not see this slot.
        if (::connect(slot.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            slot.state = State::Open;
            ++held_;
        } else if (errno == EINPROGRESS) {
            slot.state = State::Connecting;
        } else {
            // Not yet counted in held_, hence false: passing true would push the count below the
            // real number.
            Lost(slot, false);
        }
    }

    // Closes the slot and sets its next attempt. wasOpen tells whether held_ included it; a failed
    // connect changes neither held_ nor reopened_.
    void Lost(Slot& slot, bool wasOpen) {
        ::close(slot.fd);
        slot.fd = -1;
        slot.state = State::Closed;
        // With the default of 100 ms the slot is taken up by the first pass of Run after that
        // time, so the real pause is slightly longer.
        slot.openAt = Clock::now() + reopen_;
        if (wasOpen) {
            --held_;
            ++reopened_;
        }
    }

    // The holder's event loop. Each pass adds up the held time, opens slots that are due, polls
    // the live ones and handles what came in. It ends on stop_ or failed_ and leaves the
    // descriptors for the destructor.
    void Run() {
        std::vector<pollfd> fds;
        std::vector<Slot*> polled;
        char sink[4096];
        for (auto& slot : slots_) {
            Open(slot);
        }
        auto last = Clock::now();
        while (!stop_.load() && !failed_.load()) {
            const auto now = Clock::now();
            // Adds the count times the length of the last pass: 50 connections over 10 ms add
            // 500,000. This must run before the pass opens or closes anything, so that the new
            // count is not applied to time already gone.
            heldMicros_ +=
                held_.load() *
                std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
            last = now;
            fds.clear();
            polled.clear();
            for (auto& slot : slots_) {
                if (slot.state == State::Closed && now >= slot.openAt) {
                    Open(slot);
                }
                // A pending connect reports its end as writable, whether it worked or not. For an
                // open one, readable means data or a close by the server.
                if (slot.state != State::Closed) {
                    fds.push_back(
                        {slot.fd,
                         static_cast<short>(slot.state == State::Connecting ? POLLOUT : POLLIN),
                         0});
                    // Kept in step with fds. Closed slots are skipped, so an index into fds is not
                    // an index into slots_.
                    polled.push_back(&slot);
                }
            }
            // The 10 ms timeout keeps the loop turning when no socket has news, so that reopening
            // times and the stop flag are still looked at.
            if (::poll(fds.data(), fds.size(), 10) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                Slot& slot = *polled[i];
                if (fds[i].revents == 0) {
                    continue;
                }
                if (slot.state == State::Connecting) {
                    // Being writable does not say that the connect succeeded; SO_ERROR gives its
                    // actual result.
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error == 0 && (fds[i].revents & (POLLERR | POLLHUP)) == 0) {
                        slot.state = State::Open;
                        ++held_;
                    } else {
                        Lost(slot, false);
                    }
                    continue;
                }
                // The server answered (a 408 or 400, say) or closed: read to the close.
                const ssize_t n = ::recv(slot.fd, sink, sizeof sink, 0);
                // Any bytes are dropped and the slot stays open. If more are waiting, the next
                // poll reports them again, so one recv per pass is enough. EAGAIN only means there
                // was nothing to read after all.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    Lost(slot, true);
                }
            }
        }
    }

    const std::uint16_t port_;
    const std::string from_;
    const Clock::duration reopen_;
    std::vector<Slot> slots_;
    // The counters are atomic because the holder's thread writes them while the thread running the
    // round reads them.
    std::atomic<int> held_{0};
    // Connection-microseconds: the number held multiplied by the time it was held.
    std::atomic<long long> heldMicros_{0};
    // Steady clock ticks since its epoch, stored as a plain number so that it fits an atomic;
    // MeanHeld turns it back into a time point.
    std::atomic<Clock::rep> meanSince_{0};
    std::atomic<long> reopened_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Takes nanoseconds and returns milliseconds. The index is rounded down: for 1000 values and q
// 0.99, 0.99 * 999 = 989.01 selects index 989, and q 1.0 selects the largest value. nth_element
// reorders the vector without changing its contents, so the same vector can be passed again for
// another q. An empty vector gives 0.
double Percentile(std::vector<std::uint64_t>& all, double q) {
    if (all.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<long>(index), all.end());
    return static_cast<double>(all[index]) / 1e6;
}

// Measures one target for one round. Idle connections are set up first, then the client threads
// start and wait for a common signal, and their results are merged after they have all been
// joined.
RoundResult RunRound(const Target& target, int clients, double seconds, const Settings& settings) {
    const std::string request = GetRequest(settings.path, target.port);
    std::unique_ptr<IdleHolder> holder;
    RoundResult result;
    if (settings.idle > 0) {
        holder = std::make_unique<IdleHolder>(target.port, settings.idle, settings.idleFrom,
                                              settings.idleReopenMs);
        if (!holder->WaitUntilHeld(std::chrono::seconds(10))) {
            std::fprintf(stderr, "http_load: only %d of %d idle connections to %s established\n",
                         holder->Held(), settings.idle, target.name.c_str());
        }
        // Subtracts what was reopened so far; the total is added after the round. With 3 before
        // and 10 at the end, the result is 7.
        result.idleReopened = -holder->Reopened();
        holder->StartMean();
    }
    // Request slots handed out across all clients, checked against maxRequestsPerRound.
    std::atomic<long> started{0};
    std::atomic<long> errors{0};
    std::atomic<bool> go{false};
    // Every attempt's time, a failed one's up to its failure: what the user waited.
    std::vector<std::vector<std::uint64_t>> latencies(static_cast<std::size_t>(clients));
    // Like latencies and successes, one entry per client thread. Each thread writes its own entry
    // only, so no lock is needed, and the join makes the values visible to the merge below.
    std::vector<std::vector<std::uint64_t>> lateness(static_cast<std::size_t>(clients));
    // The time between two starts of one client: 50 Hz gives 20 ms. Zero means unpaced and
    // switches off all the scheduling in the loop.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings.paceHz > 0 ? 1.0 / settings.paceHz : 0.0));
    std::vector<long> successes(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    Clock::time_point begin;
    Clock::time_point end;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = latencies[static_cast<std::size_t>(t)];
            auto& late = lateness[static_cast<std::size_t>(t)];
            // Reserved ahead so that growing the vector rarely falls into the measured time.
            mine.reserve(200000);
            // Holds the clients back until all threads exist, so that thread creation is not part
            // of the round. Reading begin is valid only after this loop, because it is written
            // before go is set.
            while (!go.load()) {
                std::this_thread::yield();
            }
            const auto stopAt = begin + std::chrono::duration<double>(seconds);
            // All paced clients start from the same instant, so their requests come in step, one
            // per client at each interval.
            auto scheduled = begin;
            for (;;) {
                // Returns at once if the scheduled time has passed. After a stall the client
                // therefore catches up back to back instead of dropping the missed requests.
                if (interval.count() > 0) {
                    std::this_thread::sleep_until(scheduled);
                }
                const auto t0 = Clock::now();
                // Paced clients compare the scheduled time, not the current one, so a slow server
                // still gets the full schedule: at 50 Hz for 3 s about 150 requests per client,
                // even if the last ones run past the end. fetch_add returns the old value, so with
                // a cap of 100 the values 0 to 99 pass.
                if ((interval.count() > 0 ? scheduled : t0) >= stopAt ||
                    started.fetch_add(1) >= settings.maxRequestsPerRound) {
                    break;
                }
                const Reply reply = OneRequest(target.port, request, settings.timeoutSeconds);
                const auto t1 = Clock::now();
                mine.push_back(static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
                if (interval.count() > 0) {
                    // Measured from the schedule. A request due at 100 ms that starts at 130 ms
                    // behind a stall and ends at 131 ms has a latency of 1 ms but a lateness of 31
                    // ms.
                    late.push_back(static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - scheduled)
                            .count()));
                    scheduled += interval;
                }
                // Both are needed: a 200 whose connection is then reset or times out counts as an
                // error.
                if (reply.ok && reply.status == 200) {
                    ++successes[static_cast<std::size_t>(t)];
                } else {
                    ++errors;
                }
            }
        });
    }
    // Has to be set before go, since the clients read it as soon as they are released.
    begin = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    // Taken after the last client finished, so the rate is divided by the time really used,
    // including requests that ran past the nominal end.
    end = Clock::now();
    if (holder) {
        // Read before the merging and sorting below, which would otherwise stretch the averaged
        // time. The reset closes the idle connections so that they do not burden the next target's
        // round.
        result.idleHeld = holder->MeanHeld();
        result.idleReopened += holder->Reopened();
        holder.reset();
    }

    std::vector<std::uint64_t> all;
    for (auto& mine : latencies) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::vector<std::uint64_t> allLate;
    for (auto& late : lateness) {
        allLate.insert(allLate.end(), late.begin(), late.end());
    }
    long ok = 0;
    for (const long n : successes) {
        ok += n;
    }
    result.requests = ok;
    result.errors = errors.load();
    const double elapsed = std::chrono::duration<double>(end - begin).count();
    result.rate = elapsed > 0 ? static_cast<double>(ok) / elapsed : 0;
    result.p50Ms = Percentile(all, 0.50);
    result.p99Ms = Percentile(all, 0.99);
    result.maxMs = Percentile(all, 1.0);
    // Stays 0 in an unpaced round, where no lateness is recorded.
    result.lateP99Ms = Percentile(allLate, 0.99);
    return result;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: {1, 2, 3, 4}
// gives 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* MetOrMissed(bool met) {
    return met ? "met" : "MISSED";
}

// For each client count: an optional warm-up, the rounds over all targets, then medians and goals.
// Missed goals are only printed; the exit status depends on request errors, and not even on those
// when idle connections are held.
int RunRounds(const Settings& settings) {
    const std::size_t count = settings.targets.size();
    // Stays empty if no target has the reference name, and the comparison lines are then left out.
    // If two targets share the name, the later one is used.
    std::optional<std::size_t> reference;
    for (std::size_t k = 0; k < count; ++k) {
        if (settings.targets[k].name == settings.reference) {
            reference = k;
        }
    }
    long totalErrors = 0;
    if (settings.idle > 0) {
        std::printf("each round with %d idle connections from %s held on its target\n",
                    settings.idle, settings.idleFrom.c_str());
    }
    const bool paced = settings.paceHz > 0;
    if (paced) {
        std::printf(
            "each client paced at %.0f requests/s; \"late p99\": from each request's"
            " scheduled start to its end\n",
            settings.paceHz);
    }
    std::printf("%-8s %-10s %5s %10s %8s %10s %10s %10s %7s%s%s\n", "clients", "target", "round",
                "req/s", "requests", "p50 ms", "p99 ms", "max ms", "errors",
                paced ? "  late p99 ms" : "", settings.idle > 0 ? "   idle held reopened" : "");
    for (const int clients : settings.clients) {
        // Indexed by target, then by round, in the order of settings.targets whatever order the
        // rounds ran in.
        std::vector<std::vector<RoundResult>> results(count);
        if (settings.warmupSeconds > 0) {
            // Warm-up runs on a copy without idle connections. Its results are dropped and its
            // errors do not reach totalErrors.
            Settings warm = settings;
            warm.idle = 0;
            for (const auto& target : settings.targets) {
                RunRound(target, clients, settings.warmupSeconds, warm);
            }
        }
        for (int round = 0; round < settings.rounds; ++round) {
            // Alternate the order so that no target always runs on a warmer machine.
            for (std::size_t k = 0; k < count; ++k) {
                // With three targets, even rounds run 0, 1, 2 and odd rounds 2, 1, 0.
                const std::size_t index = round % 2 == 0 ? k : count - 1 - k;
                const Target& target = settings.targets[index];
                const RoundResult r = RunRound(target, clients, settings.seconds, settings);
                results[index].push_back(r);
                totalErrors += r.errors;
                std::printf("%-8d %-10s %5d %10.*f %8ld %10.3f %10.3f %10.3f %7ld", clients,
                            target.name.c_str(), round + 1, r.rate < 100 ? 2 : 0, r.rate,
                            r.requests, r.p50Ms, r.p99Ms, r.maxMs, r.errors);
                if (paced) {
                    std::printf("  %12.3f", r.lateP99Ms);
                }
                if (settings.idle > 0) {
                    std::printf("   %9.0f %8ld", r.idleHeld, r.idleReopened);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        std::printf("-- %d client%s, medians of %d rounds (latency: %s):\n", clients,
                    clients == 1 ? "" : "s", settings.rounds,
                    clients == 1 ? "the full cycle socket+connect+GET+read+close"
                                 : "socket to close, per request");
        std::vector<double> medianRate(count);
        std::vector<double> medianP99(count);
        std::vector<double> medianLateP99(count);
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<double> rates, p50s, p99s, maxes, lateP99s;
            for (const auto& r : results[k]) {
                rates.push_back(r.rate);
                p50s.push_back(r.p50Ms);
                p99s.push_back(r.p99Ms);
                maxes.push_back(r.maxMs);
                lateP99s.push_back(r.lateP99Ms);
            }
            medianRate[k] = Median(rates);
            medianP99[k] = Median(p99s);
            medianLateP99[k] = Median(lateP99s);
            std::printf("   %-10s %10.*f req/s   p50 %.3f ms   p99 %.3f ms   max %.3f ms",
                        settings.targets[k].name.c_str(), medianRate[k] < 100 ? 2 : 0,
                        medianRate[k], Median(p50s), medianP99[k], Median(maxes));
            if (paced) {
                std::printf("   late p99 %.3f ms", medianLateP99[k]);
            }
            std::printf("\n");
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::string& name = settings.targets[k].name;
            // An empty reference compares unequal to any index, so without a reference the goal is
            // applied to all targets.
            if (settings.goalP99Ms >= 0 && k != reference) {
                std::printf("   %-10s %d client%s: p99 %.3f ms   goal < %.0f ms: %s\n",
                            name.c_str(), clients, clients == 1 ? "" : "s", medianP99[k],
                            settings.goalP99Ms, MetOrMissed(medianP99[k] < settings.goalP99Ms));
                if (paced) {
                    std::printf("   %-10s %d client%s: late p99 %.3f ms   goal < %.0f ms: %s\n",
                                name.c_str(), clients, clients == 1 ? "" : "s", medianLateP99[k],
                                settings.goalP99Ms,
                                MetOrMissed(medianLateP99[k] < settings.goalP99Ms));
                }
            }
            if (!reference || k == *reference) {
                continue;
            }
            // Rates are compared within the same round first and the median is taken afterwards,
            // so a slowdown of the machine that hits both targets in a round largely cancels out.
            // Ratios of 1.1, 0.9 and 1.2 give 1.1.
            std::vector<double> ratios;
            for (int round = 0; round < settings.rounds; ++round) {
                const auto& a = results[k][static_cast<std::size_t>(round)];
                const auto& b = results[*reference][static_cast<std::size_t>(round)];
                // A round in which the reference had no success cannot give a ratio and is left
                // out. If that is true of all rounds, the median is 0 and the goal shows as
                // missed.
                if (b.rate > 0) {
                    ratios.push_back(a.rate / b.rate);
                }
            }
            const double ratio = Median(ratios);
            const std::string& ref = settings.targets[*reference].name;
            std::printf(
                "   %-10s %d client%s: rate %.2fx %s (median of rounds)   goal >= 1.0x: %s;"
                "   p99 %.3f vs %.3f ms   goal <= %s's: %s\n",
                name.c_str(), clients, clients == 1 ? "" : "s", ratio, ref.c_str(),
                MetOrMissed(ratio >= 1.0), medianP99[k], medianP99[*reference], ref.c_str(),
                MetOrMissed(medianP99[k] <= medianP99[*reference]));
        }
        std::fflush(stdout);
    }
    // With idle connections held, failures are part of what is measured.
    return totalErrors == 0 || settings.idle > 0 ? 0 : 1;
}

// --- malformed requests ---------------------------------------------------------------

struct Malformed {
    std::string bytes;
    std::vector<std::size_t> cuts;  // send in pieces at these offsets (the server sees each)
    // Such a request is counted by the client's own close; no answer is waited for.
    bool cutOff = false;            // close without reading: the head never completes
    bool reset = false;             // close with a reset instead of a FIN
    // Index into kKindNames and the second index of the counts in RunMalformed.
    int kind = 0;
};

constexpr const char* kKindNames[] = {"bad request line", "oversized head", "bad chunked body",
                                      "garbage bytes", "head cut off"};
// Must equal the number of names above and of the cases in MakeMalformed, since it sizes the
// counts and drives the choice of kind.
constexpr int kKinds = 5;

// Scrambles a number so that neighbouring inputs give unrelated outputs. It has no state, so equal
// inputs give equal results. 0 maps to 0.
std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Builds request number i purely from i and the port, so a run sends the same requests each time,
// whatever thread takes them. Kinds go round in turn: i = 7 is kind 2, a bad chunked body.
Malformed MakeMalformed(long i, std::uint16_t port) {
    static const char* const kBadLines[] = {
        "GET /move.api?x=1&y=1 HTTP/1.1x\r\nHost: 127.0.0.1\r\n\r\n",
        "GET  /move.api HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /move.api\r\nHost: 127.0.0.1\r\n\r\n",
        "G(T /move.api HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /move api HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /move.api HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
        "GET /move.api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n",
        "GET /move.api HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
        "GET /move.api HTTP/1.1\r\n Folded: line\r\n\r\n",
        "HTTP/1.1 200 OK\r\n\r\n",
    };
    // Among these are a size that is not hexadecimal, one with more digits than 64 bits can hold,
    // a size of 5 for "abc", whose line end then counts as data, and data not followed by a line
    // end.
    static const char* const kBadChunks[] = {
        "zz\r\nabc\r\n0\r\n\r\n",     "fffffffffffffffffffffff\r\n", "5\r\nabc\r\n0\r\n\r\n",
        "3;\x01\r\nabc\r\n0\r\n\r\n", "3\r\nabcXY0\r\n\r\n",         "-1\r\n\r\n",
    };
    // The 1 is added because Mix(0) is 0, which would give the first request no variation.
    const std::uint64_t r = Mix(static_cast<std::uint64_t>(i) + 1);
    Malformed m;
    m.kind = static_cast<int>(i % kKinds);
    switch (m.kind) {
        case 0:
            m.bytes = kBadLines[r % std::size(kBadLines)];
            break;
        case 1:
            if (r % 3 == 0) {
                // A target longer than the whole head may be.
                m.bytes = "GET /" + std::string(9000 + r % 8000, 'a') + " HTTP/1.1\r\n\r\n";
            } else if (r % 3 == 1) {
                m.bytes = "GET /move.api?x=1&y=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                          std::string(8200 + r % 32000, 'b') + "\r\n\r\n";
            } else {
                // Many small fields that add up beyond the limit.
                m.bytes = "GET /move.api HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                // Stops at the first size of 9000 to 12999 or more. The current size goes into the
                // field name, and as it grows with each field, no name comes twice.
                while (m.bytes.size() < 9000 + r % 4000) {
                    m.bytes += "X-Field-" + std::to_string(m.bytes.size()) + ": v\r\n";
                }
                m.bytes += "\r\n";
            }
            break;
        case 2:
            // The head itself is well formed, so that a refusal can only be about the body.
            m.bytes = "POST /move.api HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n";
            // Chunk sizes are hexadecimal: 20000 announces 131072 bytes, while only 70000 follow
            // before the next line end.
            if (r % 7 == 0) {
                // A chunk larger than any body may be.
                m.bytes += "20000\r\n" + std::string(70000, 'c') + "\r\n0\r\n\r\n";
            } else {
                m.bytes += kBadChunks[r % std::size(kBadChunks)];
            }
            break;
        case 3: {
            // From 1 to 2048 bytes, with any value possible, zero included, which std::string
            // carries like any other.
            const std::size_t size = 1 + r % 2048;
            std::uint64_t s = r;
            for (std::size_t k = 0; k < size; ++k) {
                s = Mix(s);
                m.bytes += static_cast<char>(s & 0xff);
            }
            break;
        }
        default: {
            const std::string full =
                "GET /move.api?x=1&y=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nConnection: close\r\n\r\n";
            // Keeps 1 to size - 2 bytes, so at least the final line end is missing and the head
            // can never be complete.
            m.bytes = full.substr(0, 1 + r % (full.size() - 2));
            // Some arrive a few bytes at a time, as a slow client's would.
            for (std::size_t k = 4; r % 4 == 0 && k < m.bytes.size(); k += 4 + (r >> 8) % 8) {
                // One request in four is split. The first piece has 4 bytes, and later cuts follow
                // at a fixed step of 4 to 11 bytes chosen per request.
                m.cuts.push_back(k);
            }
            m.cutOff = true;
            m.reset = (r >> 16) % 2 == 0;
            break;
        }
    }
    return m;
}

// The order matters: the values are the first index of the counts in RunMalformed, which prints
// them as the columns 400, other, closed and reset/fail.
enum class Outcome { Answered400, AnsweredOther, ClosedSilently, Failed };

// Sends one malformed request and classes how it ended. status is written only when the reply is
// read, so for cut-off heads and failed connects the caller's value stays.
Outcome SendMalformed(std::uint16_t port, const Malformed& m, double timeoutSeconds, int& status) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return Outcome::Failed;
    }
    SetTimeouts(fd, timeoutSeconds);
    // Without this the kernel could hold back small pieces and merge them, and the server would
    // not see the cuts.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return Outcome::Failed;
    }
    // The server may refuse before it has everything and stop reading: a failed send is
    // not a failure of the server.
    std::size_t from = 0;
    bool sent = true;
    for (const std::size_t cut : m.cuts) {
        // Once a send has failed the remaining ones are skipped. from marks the start of the
        // unsent part, so after the loop the rest goes out in one call; with no cuts that is the
        // whole request.
        sent = sent && SendAll(fd, m.bytes.data() + from, cut - from);
        from = cut;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sent = sent && SendAll(fd, m.bytes.data() + from, m.bytes.size() - from);
    // Cut-off heads keep this outcome, since their reply is never read.
    Outcome outcome = Outcome::ClosedSilently;
    if (m.cutOff) {
        if (m.reset) {
            // Lingering switched on with a time of 0 makes close send a reset instead of the
            // normal FIN.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
    } else {
        // Our side ends here, so that a head the parser still waits on ends too.
        ::shutdown(fd, SHUT_WR);
        const Reply reply = ReadToClose(fd);
        status = reply.status;
        // Decided by the status before ok is looked at, so a 400 followed by a reset still counts
        // as answered.
        if (reply.status == 400) {
            outcome = Outcome::Answered400;
        } else if (reply.status != 0) {
            outcome = Outcome::AnsweredOther;
        } else if (!reply.ok && !sent) {
            outcome = Outcome::Failed;
        } else if (!reply.ok) {
            // A reset after a refusal that left bytes unread: still refused, but rudely.
            outcome = Outcome::Failed;
        }
    }
    ::close(fd);
    return outcome;
}

// Uses the first target and the last client count, which is 16 for the default list "1,16". The
// result is a table to be read: the exit status is 0 whatever the counts are.
int RunMalformed(const Settings& settings) {
    const Target& target = settings.targets.front();
    const int clients = settings.clients.empty() ? 16 : std::max(1, settings.clients.back());
    std::atomic<long> next{0};
    // First index Outcome, second index the kind. The 4 has to follow the number of Outcome
    // values.
    std::atomic<long> counts[4][kKinds] = {};
    std::atomic<int> otherStatus{0};
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                // Gives each number to exactly one thread, so every request from 0 up to the limit
                // is sent once.
                const long i = next.fetch_add(1);
                if (i >= settings.malformed) {
                    break;
                }
                const Malformed m = MakeMalformed(i, target.port);
                int status = 0;
                const Outcome outcome =
                    SendMalformed(target.port, m, settings.timeoutSeconds, status);
                ++counts[static_cast<int>(outcome)][m.kind];
                if (outcome == Outcome::AnsweredOther) {
                    // The last thread to store wins, which is enough because it is printed only as
                    // an example.
                    otherStatus.store(status);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("%ld malformed requests to %s in %.1f s (%d clients):\n", settings.malformed,
                target.name.c_str(), elapsed, clients);
    std::printf("   %-18s %10s %10s %10s %10s\n", "kind", "400", "other", "closed", "reset/fail");
    for (int kind = 0; kind < kKinds; ++kind) {
        std::printf("   %-18s %10ld %10ld %10ld %10ld\n", kKindNames[kind], counts[0][kind].load(),
                    counts[1][kind].load(), counts[2][kind].load(), counts[3][kind].load());
    }
    if (otherStatus.load() != 0) {
        std::printf("   (one of the other answers: %d)\n", otherStatus.load());
    }
    return 0;
}

// --- small helpers for the script -------------------------------------------------------

int PrintFreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 makes the kernel choose a free port, and getsockname then writes the
    // chosen one back into address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    ::close(fd);
    return 0;
}

// Status 0 covers a failed connect as well as a close without an HTTP answer; both print "(no
// answer)".
int RunGet(const Settings& settings) {
    const Target& target = settings.targets.front();
    const Reply reply =
        OneRequest(target.port, GetRequest(settings.get, target.port), settings.timeoutSeconds);
    std::printf("%s\n", reply.status != 0 ? reply.statusLine.c_str() : "(no answer)");
    return reply.ok && reply.status == 200 ? 0 : 1;
}

// atoi reads up to the next comma and strchr finds it: "1,16" gives 1 and 16. A trailing comma
// adds nothing, and an empty text gives an empty list.
std::vector<int> ParseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p != '\0';) {
        values.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (p == nullptr) {
            break;
        }
        ++p;
    }
    return values;
}

// Returns 2, so that a script can tell wrong options from a failed run, which returns 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: http_load --target NAME=PORT [--target NAME=PORT...] [--reference NAME]\n"
                 "                 [--clients 1,16] [--rounds N] [--seconds S] [--warmup S]\n"
                 "                 [--max-requests N] [--timeout S] [--path /move.api?x=3&y=-2]\n"
                 "                 [--idle N [--idle-from 127.0.0.2] [--idle-reopen-ms 100]]\n"
                 "                 [--pace HZ] [--goal-p99-ms MS]\n"
                 "       http_load --target NAME=PORT --malformed N [--clients 16]\n"
                 "       http_load --target NAME=PORT --get PATH\n"
                 "       http_load --free-port\n");
    return 2;
}

// Each idle connection and each running request takes a descriptor, so many of them can exceed the
// usual soft limit. A process may raise that up to the hard limit without privileges. If it fails,
// the run goes on with the old limit.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// Reads the options into settings and then picks one mode. If several are given, the order of the
// checks decides: --free-port, --get, --malformed, then the timed rounds.
int main(int argc, char** argv) {
    Settings settings;
    settings.reference = "nginx";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The only option without a value, so it is handled before the check that one follows.
        if (option == "--free-port") {
            settings.freePort = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        if (option == "--target") {
            // Splits at the first '=': "nginx=8080" gives the name "nginx" and port 8080.
            const char* eq = std::strchr(value, '=');
            if (eq == nullptr) {
                return Usage();
            }
            settings.targets.push_back(
                {std::string(value, eq), static_cast<std::uint16_t>(std::atoi(eq + 1))});
        } else if (option == "--reference") {
            settings.reference = value;
        } else if (option == "--clients") {
            settings.clients = ParseList(value);
        } else if (option == "--rounds") {
            settings.rounds = std::max(1, std::atoi(value));
        } else if (option == "--seconds") {
            settings.seconds = std::atof(value);
        } else if (option == "--warmup") {
            settings.warmupSeconds = std::atof(value);
        } else if (option == "--max-requests") {
            settings.maxRequestsPerRound = std::atol(value);
        } else if (option == "--timeout") {
            // Kept above zero because SetTimeouts would turn 0 into no timeout at all.
            settings.timeoutSeconds = std::max(0.001, std::atof(value));
        } else if (option == "--path") {
            settings.path = value;
        } else if (option == "--idle") {
            settings.idle = std::max(0, std::atoi(value));
        } else if (option == "--idle-from") {
            settings.idleFrom = value;
        } else if (option == "--idle-reopen-ms") {
            settings.idleReopenMs = std::max(0, std::atoi(value));
        } else if (option == "--pace") {
            settings.paceHz = std::max(0.0, std::atof(value));
        } else if (option == "--goal-p99-ms") {
            settings.goalP99Ms = std::atof(value);
        } else if (option == "--malformed") {
            settings.malformed = std::max(0L, std::atol(value));
        } else if (option == "--get") {
            settings.get = value;
        } else {
            return Usage();
        }
    }
    // Comes before the check for targets, as this mode needs none.
    if (settings.freePort) {
        return PrintFreePort();
    }
    if (settings.targets.empty()) {
        return Usage();
    }
    RaiseDescriptorLimit();
    if (!settings.get.empty()) {
        return RunGet(settings);
    }
    if (settings.malformed > 0) {
        return RunMalformed(settings);
    }
    return RunRounds(settings);
}
