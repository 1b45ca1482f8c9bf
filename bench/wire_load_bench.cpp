// The daemon under attack: zentar-appserver on loopback (with a shared
// secret), 8 honest clients saving and reading documents for 30 s, once alone
// and once beside 64 slow or hostile clients (bytes trickled into a Hello,
// nested-array frames before the sign-on, oversized frames, connect-and-close
// loops). Prints the honest throughput against the quiet run (goal: at least
// 0.5), the daemon's peak memory (VmHWM; goal: under 512 MB), whether it
// stayed up, and how an honest client fares behind hundreds to thousands of
// connections that never sign on.
//
//   wire_load_bench [--benchmark_filter=...]
// ZENTAR_WIRE_BENCH_SECONDS overrides the 30 s; ZENTAR_WIRE_BENCH_KEEP keeps
// the daemons' logs.
#include "BenchDocuments.h"
#include "RatioReporter.h"

#include "platform/TSocketConnection.h"
#include "platform/WireFormat.h"
#include "platform/data/DataPacket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// The daemon is spawned with this process's environment.
extern char** environ;

using namespace zentar;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using test::FreePort;
using bench::NewDocument;

constexpr int kHonest = 8;
constexpr int kHostile = 64;
// Written to each daemon's secret file and set on every honest connection; hostile clients never
// present it.
const char* const kSecret = "bench secret 7f3a";

int Seconds()
{
    const char* s = getenv("ZENTAR_WIRE_BENCH_SECONDS");
    // A missing, non-numeric or non-positive value falls back to 30 s.
    return s && atoi(s) > 0 ? atoi(s) : 30;
}


// A plain socket to the daemon, from `from` when given; -1 when refused.
int Dial(int port, const char* from = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (from) {
        inet_pton(AF_INET, from, &a.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // Two-second send and receive timeouts bound how long a hostile thread can sit in Drain or
    // send after its end time has passed.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// zentar-appserver in a process of its own, on a copy of the demo database.
class Daemon {
public:
    // Each daemon works on its own copy of the demo database and its own log, named after the run,
    // and takes the secret from a file readable and writable by the owner only.
    Daemon(const std::string& dir, const std::string& demo, const char* name)
    {
        db_ = dir + "/" + name + ".db";
        std::filesystem::copy_file(demo, db_);
        std::string secretFile = dir + "/secret";
        std::ofstream(secretFile) << kSecret << "\n";
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        port_ = FreePort();
        std::string port = std::to_string(port_), log = dir + "/" + name + ".log";
        std::vector<std::string> args = {APPSERVER_BIN, "--sqlite", db_,         "--port", port,
                                         "--secret-file", secretFile, "--log", log};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon's standard output goes to /dev/null; its log goes to the --log file.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Nothing of this process's (the build lock among them) outlives it in the daemon.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (posix_spawn(&pid_, APPSERVER_BIN, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the daemon");
        posix_spawn_file_actions_destroy(&actions);
        // The constructor returns only once a connection succeeds, polling up to 100 times 50 ms,
        // about 5 s, and otherwise throws.
        for (int i = 0; i < 100; ++i) {
            int fd = Dial(port_);
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("the daemon did not start listening");
    }
    ~Daemon()
    {
        // Stop sets pid_ to -1, so a daemon already stopped is not killed again here.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    // waitpid with WNOHANG returns 0 only while the child is still alive and not yet reaped.
    bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Peak resident memory so far, in MB.
    double PeakMb() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        // -1 when the status file has no VmHWM line or cannot be read, for example once the
        // process has been reaped.
        return -1;
    }
    // SIGTERM, and whether it stopped cleanly.
    bool Stop()
    {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Clean means the daemon exited on its own with status 0 after SIGTERM.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string db_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// ------------------------------------------------------------------ honest clients

Variant SignOn(TSocketConnection& conn, int port)
{
    conn.Address = "localhost";
    conn.Port = port;
    conn.Secret = kSecret;
    conn.Open();
    // AppServer returns the remote server object that the Connect call and every later call go
    // through.
    Variant s = conn.AppServer();
    OleCall(s, "Connect", {VarArrayOf({Variant(u"QTMI22"), Variant(u"U001"), Variant(u"DEMO"), Variant(u"DEMO"),
                                       Variant(u"True"), Variant(u"False")})});
    return s;
}


struct HonestResult {
    // A round counts only when both its save and its page read succeeded.
    int64_t operations = 0;  // one save and one page read
    int64_t signOnFailures = 0;
    int64_t callFailures = 0;
};

// 8 clients until the end: save a document, read a page, sign on again every 25 rounds.
HonestResult RunHonest(int port, Clock::time_point end, const std::string& tag)
{
    // Shared by all eight threads; the counters are atomic because each thread adds to them.
    std::atomic<int64_t> ops{0}, signOnFailures{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kHonest; ++t)
        threads.emplace_back([&, t] {
            // n keeps counting across reconnects, so keys such as "Q3-17" or "A3-17" (tag, thread,
            // round) stay unique for the whole run.
            int n = 0;
            while (Clock::now() < end) {
                TSocketConnection conn;
                Variant server;
                try {
                    server = SignOn(conn, port);
                } catch (const std::exception& e) {
                    // The counter is shared, so only the first three sign-on failures of the run
                    // are printed; the thread then retries at once.
                    if (signOnFailures++ < 3)
                        fprintf(stderr, "honest client %d signing on: %s\n", t, e.what());
                    continue;
                }
                try {
                    // The filter "1=2" matches no rows; the empty answer is fetched only for the
                    // packet layout that NewDocument builds documents from.
                    Variant empty = OleCall(server, "AS_GetRecords", {"pvdMain", 0, 0, VarArrayOf({"1=2", ""})});
                    TLayoutPtr layout = PacketFromVariant(empty[0]).layout;
                    // After 25 rounds the connection goes out of scope and the outer loop signs on
                    // again.
                    for (int i = 0; i < 25 && Clock::now() < end; ++i, ++n) {
                        std::string key = tag + std::to_string(t) + "-" + std::to_string(n);
                        Variant saved = OleCall(server, "AS_ApplyUpdates", {"pvdMain", NewDocument(layout, key), 0});
                        Variant page = OleCall(server, "AS_GetRecords",
                                               {"pvdMain", 20, 0, VarArrayOf({"", "GSPTJ.TJ001"})});
                        // A save must answer 0 in its second element and the page read must report
                        // 20 there; anything else counts as a call failure.
                        if (saved[1].AsInteger() != 0 || page[1].AsInteger() != 20)
                            ++failures;
                        else
                            ++ops;
                    }
                } catch (const std::exception& e) {
                    // An exception abandons the remaining rounds on this connection and leads to a
                    // fresh sign-on; it shares the counter with the failures counted above.
                    if (failures++ < 3)
                        fprintf(stderr, "honest client %d calling: %s\n", t, e.what());
                }
            }
        });
    for (auto& th : threads)
        th.join();
    return {ops.load(), signOnFailures.load(), failures.load()};
}

// ------------------------------------------------------------------ hostile clients

template <class T>
void Put(std::string& out, T v)
{
    // Appends v's bytes in host byte order.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string Header(uint32_t length)
{
    // Four fixed bytes followed by the 4-byte length, 8 bytes in all.
    std::string h = "ZV\x01";
    h.push_back('\0');
    Put(h, length);
    return h;
}

// Arrays six deep, each announcing as many elements as there are bytes left.
std::string NestedArrays(size_t size)
{
    // Each level takes 10 bytes (2 tag bytes and two int32s), so six levels take 60, and size - 60
    // is what is left after them; for size 4000 each level announces 3940 elements.
    std::string p;
    for (int i = 0; i < 6; ++i) {
        p += "\x80\x01";
        Put<int32_t>(p, 0);
        Put<int32_t>(p, static_cast<int32_t>(size - 60));
    }
    p.resize(size, '\0');
    return p;
}

void Drain(int fd)
{
    // Reads and discards until the peer closes, an error, or the two-second receive timeout.
    char buf[4096];
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
}

// One hostile client of the given kind, until the end.
void Hostile(int kind, int port, Clock::time_point end, std::atomic<int64_t>& connections)
{
    WireCall hello;
    hello.member = "Hello";
    hello.args = {Variant("COPIS01S.Class1"), VarByteArray(std::string(32, 'n'))};
    // A real Hello frame, encoded as a client would, so that kind 0 trickles a valid message.
    const std::string helloFrame = EncodeFrame(CallToVariant(hello));
    const std::string smallBomb = Header(4000) + NestedArrays(4000);
    // 1 MiB of arrays, later sent behind a header announcing 16 MiB (16u << 20), so the daemon
    // sees a frame that never completes.
    const std::string bigBomb = NestedArrays(1 << 20);
    while (Clock::now() < end) {
        int fd = Dial(port);
        if (fd < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ++connections;
        switch (kind) {
        case 0:  // a Hello a byte a second: holds a connection as long as the server lets it
            // One byte per second, so one connection lasts as many seconds as the frame has bytes,
            // or until the end time or a failed send.
            for (size_t i = 0; i < helloFrame.size() && Clock::now() < end; ++i) {
                if (send(fd, helloFrame.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(1s);
            }
            break;
        case 1:  // nested arrays before the sign-on: within the sign-on size, then announced as 16 MiB
            send(fd, smallBomb.data(), smallBomb.size(), MSG_NOSIGNAL);
            Drain(fd);
            close(fd);
            // A second connection for the large frame; when it is refused, fd is -1 and the close
            // below is skipped.
            fd = Dial(port);
            if (fd < 0)
                break;
            ++connections;
            send(fd, Header(16u << 20).data(), kFrameHeaderSize, MSG_NOSIGNAL);
            send(fd, bigBomb.data(), bigBomb.size(), MSG_NOSIGNAL);
            Drain(fd);
            std::this_thread::sleep_for(10ms);
            break;
        case 2: {  // oversized frames, and a frame that is all header
            // A length of 0xFFFFFFF0 followed by only 64 KiB of payload.
            std::string huge = Header(0xFFFFFFF0u) + std::string(65536, 'x');
            send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
            Drain(fd);
            std::this_thread::sleep_for(10ms);
            break;
        }
        default:  // connect and close
            std::this_thread::sleep_for(10ms);
            break;
        }
        // The check covers case 1, whose second dial may have failed.
        if (fd >= 0)
            close(fd);
    }
}

// ------------------------------------------------------------------ the runs

struct Run {
    double opsPerSecond = 0;
    int64_t signOnFailures = 0, callFailures = 0;
    double peakMb = 0;
    bool stayedUp = false;
    int64_t hostileConnections = 0;
};

struct Shared {
    std::string dir, demo;
    Run quiet, attacked;
    Shared()
    {
        char tmpl[] = "/tmp/wire_load_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        demo = dir + "/demo.db";
        std::string cmd = std::string(APPSERVER_BIN) + " --create-demo " + demo + " > /dev/null";
        if (system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot create the demo database");
    }
    ~Shared()
    {
        if (getenv("ZENTAR_WIRE_BENCH_KEEP"))
            std::printf("the daemons' logs are in %s\n", dir.c_str());
        else
            std::filesystem::remove_all(dir);
    }
};

Shared& S()
{
    static Shared s;
    return s;
}

Run Measure(bool hostile, const char* name)
{
    Daemon daemon(S().dir, S().demo, name);
    Run run;
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(Seconds());
    std::atomic<int64_t> connections{0};
    std::vector<std::thread> attackers;
    if (hostile)
        for (int i = 0; i < kHostile; ++i)
            attackers.emplace_back([&, i] { Hostile(i % 4, daemon.Port(), end, connections); });
    HonestResult r = RunHonest(daemon.Port(), end, hostile ? "A" : "Q");
    // Elapsed time is taken after the honest threads finish, so the last round running past the
    // end time is counted in the rate.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Hostile threads are joined only after the honest time is taken; they can stay up to a few
    // seconds in sleeps or socket timeouts.
    for (auto& t : attackers)
        t.join();
    run.opsPerSecond = static_cast<double>(r.operations) / seconds;
    run.signOnFailures = r.signOnFailures;
    run.callFailures = r.callFailures;
    // Read before Stop, since the /proc entry disappears once the daemon is reaped.
    run.peakMb = daemon.PeakMb();
    run.hostileConnections = connections.load();
    // Stop runs only when the daemon is still alive; a daemon that died counts as not staying up.
    run.stayedUp = daemon.Running() && daemon.Stop();
    return run;
}

void HonestQuiet(benchmark::State& state)
{
    // The result is kept in Shared so the closing summary can compare the quiet and hostile runs.
    for (auto _ : state)
        S().quiet = Measure(false, "quiet");
    state.counters["rounds/s"] = S().quiet.opsPerSecond;
    state.counters["peak_MB"] = S().quiet.peakMb;
}

void HonestUnderAttack(benchmark::State& state)
{
    for (auto _ : state)
        S().attacked = Measure(true, "attacked");
    state.counters["rounds/s"] = S().attacked.opsPerSecond;
    state.counters["peak_MB"] = S().attacked.peakMb;
    state.counters["hostile_connections"] = static_cast<double>(S().attacked.hostileConnections);
    if (!S().attacked.stayedUp)
        state.SkipWithError("the daemon did not stay up");
}

// An honest sign-on and call behind n connections that never sign on, from
// 250 addresses of the loopback network.
void HonestBehindSilentClients(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Daemon daemon(S().dir, S().demo, ("silent" + std::to_string(n)).c_str());
    std::vector<int> silent;
    for (int i = 0; i < n; ++i) {
        std::string from = "127.2.0." + std::to_string(1 + i % 250);
        int fd = Dial(daemon.Port(), from.c_str());
        if (fd >= 0)
            silent.push_back(fd);
    }
    // Gives the daemon time to accept the silent connections before the timed sign-ons start.
    std::this_thread::sleep_for(200ms);
    int served = 0;
    // Each iteration is one fresh sign-on behind the silent connections; a failure is printed and
    // not counted in served.
    for (auto _ : state) {
        TSocketConnection conn;
        try {
            SignOn(conn, daemon.Port());
            ++served;
        } catch (const std::exception& e) {
            fprintf(stderr, "behind %d silent clients: %s\n", n, e.what());
        }
    }
    state.counters["served"] = served;
    // Only the connections that were accepted are counted and held open.
    state.counters["silent_open"] = static_cast<double>(silent.size());
    state.counters["peak_MB"] = daemon.PeakMb();
    for (int fd : silent)
        close(fd);
}

}  // namespace

BENCHMARK(HonestQuiet)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(HonestUnderAttack)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// One run each behind 255, 1000 and 4000 silent connections, five sign-ons per run.
BENCHMARK(HonestBehindSilentClients)->Arg(255)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the comparison only when both runs produced a positive rate, so a filter that leaves one
// of them out prints nothing.
RATIO_BENCHMARK_MAIN({
    const Run& q = S().quiet;
    const Run& a = S().attacked;
    if (q.opsPerSecond > 0 && a.opsPerSecond > 0) {
        std::printf("honest rounds per second: quiet %.1f, beside %d hostile clients %.1f (%lld hostile connections)\n",
                    q.opsPerSecond, kHostile, a.opsPerSecond, static_cast<long long>(a.hostileConnections));
        std::printf("honest throughput under attack / quiet = %.3f (goal: at least 0.5)\n",
                    a.opsPerSecond / q.opsPerSecond);
        std::printf("daemon peak memory (VmHWM): quiet %.1f MB, under attack %.1f MB (goal: under 512 MB)\n",
                    q.peakMb, a.peakMb);
        std::printf("daemon stayed up and stopped cleanly: quiet %s, under attack %s\n", q.stayedUp ? "yes" : "NO",
                    a.stayedUp ? "yes" : "NO");
        std::printf("honest failures (sign-on / call): quiet %lld / %lld, under attack %lld / %lld\n",
                    static_cast<long long>(q.signOnFailures), static_cast<long long>(q.callFailures),
                    static_cast<long long>(a.signOnFailures), static_cast<long long>(a.callFailures));
    }
})
