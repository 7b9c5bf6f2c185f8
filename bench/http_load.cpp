// Load generator for one-request-per-connection HTTP, as a phone's browser sends to the
// program: every request opens its own connection, sends one GET and reads until the server
// closes. Runs N client threads against one or more targets in alternating rounds and prints
// requests per second and latency percentiles, and, for two targets, the median ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    std::string name;
    std::uint16_t port = 0;
};

struct Settings {
    std::vector<Target> targets;
    std::vector<int> clients{1, 16};
    int rounds = 5;
    double seconds = 3.0;
    double warmupSeconds = 0.5;
    long maxRequestsPerRound = 2'000'000;
    std::string path = "/move.api?x=3&y=-2";
};

struct RoundResult {
    double rate = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long requests = 0;
    long errors = 0;
};

// One full cycle: socket, connect, send, read to the server's close, close.
bool OneRequest(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
    char buffer[4096];
    std::size_t total = 0;
    bool status200 = false;
    while (ok) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            if (total == 0) {
                status200 = n >= 12 && std::memcmp(buffer + 8, " 200", 4) == 0;
            }
            total += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok && status200;
}

RoundResult RunRound(const Target& target, int clients, double seconds, long maxRequests,
                     const std::string& path) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) +
                                "\r\nConnection: close\r\n\r\n";
    std::atomic<long> started{0};
    std::atomic<long> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    Clock::time_point begin;
    Clock::time_point end;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = latencies[static_cast<std::size_t>(t)];
            mine.reserve(200000);
            while (!go.load()) {
                std::this_thread::yield();
            }
            const auto stopAt = begin + std::chrono::duration<double>(seconds);
            for (;;) {
                const auto t0 = Clock::now();
                if (t0 >= stopAt || started.fetch_add(1) >= maxRequests) {
                    break;
                }
                if (!OneRequest(target.port, request)) {
                    ++errors;
                    continue;
                }
                const auto ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
                mine.push_back(static_cast<std::uint32_t>(std::min<long long>(ns, UINT32_MAX)));
            }
        });
    }
    begin = Clock::now();
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    end = Clock::now();

    std::vector<std::uint32_t> all;
    for (auto& mine : latencies) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    RoundResult result;
    result.requests = static_cast<long>(all.size());
    result.errors = errors.load();
    const double elapsed = std::chrono::duration<double>(end - begin).count();
    result.rate = elapsed > 0 ? static_cast<double>(all.size()) / elapsed : 0;
    if (!all.empty()) {
        auto at = [&](double q) {
            const auto index = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
            std::nth_element(all.begin(), all.begin() + static_cast<long>(index), all.end());
            return static_cast<double>(all[index]) / 1e6;
        };
        result.p50Ms = at(0.50);
        result.p99Ms = at(0.99);
    }
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

int Usage() {
    std::fprintf(stderr,
                 "usage: http_load --target NAME=PORT [--target NAME=PORT] [--clients 1,16]\n"
                 "                 [--rounds N] [--seconds S] [--warmup S] [--max-requests N]\n"
                 "                 [--path /move.api?x=3&y=-2]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        if (option == "--target") {
            const char* eq = std::strchr(value, '=');
            if (eq == nullptr) {
                return Usage();
            }
            settings.targets.push_back(
                {std::string(value, eq), static_cast<std::uint16_t>(std::atoi(eq + 1))});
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
        } else if (option == "--path") {
            settings.path = value;
        } else {
            return Usage();
        }
    }
    if (settings.targets.empty()) {
        return Usage();
    }

    long totalErrors = 0;
    std::printf("%-8s %-10s %5s %10s %8s %8s %7s\n", "clients", "target", "round", "req/s",
                "p50 ms", "p99 ms", "errors");
    for (const int clients : settings.clients) {
        const std::size_t count = settings.targets.size();
        std::vector<std::vector<RoundResult>> results(count);
        for (const auto& target : settings.targets) {
            RunRound(target, clients, settings.warmupSeconds, settings.maxRequestsPerRound,
                     settings.path);
        }
        for (int round = 0; round < settings.rounds; ++round) {
            // Alternate the order so that neither target always runs on a warmer machine.
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t index = round % 2 == 0 ? k : count - 1 - k;
                const Target& target = settings.targets[index];
                const RoundResult r = RunRound(target, clients, settings.seconds,
                                               settings.maxRequestsPerRound, settings.path);
                results[index].push_back(r);
                totalErrors += r.errors;
                std::printf("%-8d %-10s %5d %10.0f %8.3f %8.3f %7ld\n", clients,
                            target.name.c_str(), round + 1, r.rate, r.p50Ms, r.p99Ms, r.errors);
                std::fflush(stdout);
            }
        }
        std::printf("-- %d client%s, medians of %d rounds:\n", clients, clients == 1 ? "" : "s",
                    settings.rounds);
        std::vector<double> medianP99(count);
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<double> rates, p50s, p99s;
            for (const auto& r : results[k]) {
                rates.push_back(r.rate);
                p50s.push_back(r.p50Ms);
                p99s.push_back(r.p99Ms);
            }
            medianP99[k] = Median(p99s);
            std::printf("   %-10s %10.0f req/s   p50 %.3f ms   p99 %.3f ms\n",
                        settings.targets[k].name.c_str(), Median(rates), Median(p50s),
                        medianP99[k]);
        }
        if (count == 2) {
            std::vector<double> ratios;
            for (int round = 0; round < settings.rounds; ++round) {
                const auto& a = results[0][static_cast<std::size_t>(round)];
                const auto& b = results[1][static_cast<std::size_t>(round)];
                if (b.rate > 0) {
                    ratios.push_back(a.rate / b.rate);
                }
            }
            std::printf("   rate ratio %s/%s (median of rounds): %.3f   p99 %.3f vs %.3f ms\n",
                        settings.targets[0].name.c_str(), settings.targets[1].name.c_str(),
                        Median(ratios), medianP99[0], medianP99[1]);
        }
        std::fflush(stdout);
    }
    return totalErrors == 0 ? 0 : 1;
}
