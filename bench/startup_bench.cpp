// Start-up of the restricted-sale goods program as the clerk meets it: the
// whole zentar-shell process, from exec until the program's form shows its
// first packet of documents (the shell's --quit-when-shown), against a bare
// Qt program that reads 20 documents from the same SQLite file and shows them
// in a table in a window (bare_table_window). Each iteration is one process
// start; the two alternate in the same run. Goal: at most 2x the bare window.
#include "RatioReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kStarts = 7;

// A server folder of the benchmark's own with a fresh demo database, and a
// registry naming it, so that the build tree's database stays untouched.
struct Installation {
    fs::path dir;
    fs::path registry;
    fs::path database;

    Installation()
    {
        char tmpl[] = "/tmp/startup_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        database = dir / "zentar.db";
        std::ifstream in(ZENTAR_BUILD_DIR "/etc/registry.ini");
        if (!in)
            throw std::runtime_error("cannot read " ZENTAR_BUILD_DIR "/etc/registry.ini");
        std::ostringstream out;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ServerPath=", 0) == 0)
                line = "ServerPath=" + dir.string();
            const std::string rel = "Library=../lib/";
            if (line.rfind(rel, 0) == 0)
                line = "Library=" ZENTAR_BUILD_DIR "/lib/" + line.substr(rel.size());
            out << line << '\n';
        }
        registry = dir / "registry.ini";
        std::ofstream(registry) << out.str();
        const std::string create = std::string("'" APPSERVER_BIN "' --create-demo '") + database.string() + "' >/dev/null";
        if (std::system(create.c_str()) != 0)
            throw std::runtime_error("zentar-appserver --create-demo failed");
    }
    ~Installation() { fs::remove_all(dir); }
};

Installation& Inst()
{
    static Installation i;
    return i;
}

// Runs a program and returns the seconds until it printed a line starting
// with "shown"; waits for it to end. Throws when it never says so.
double SecondsUntilShown(const std::vector<std::string>& argv)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    double seconds = -1;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<size_t>(n));
        if (seconds < 0 && said.find("shown") != std::string::npos)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " did not show its rows: " + said);
    return seconds;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv)
{
    for (auto _ : state) {
        try {
            state.SetIterationTime(SecondsUntilShown(argv));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void BM_BareTableWindow(benchmark::State& state)
{
    Measure(state, {BARE_TABLE_WINDOW, Inst().database.string()});
}

void BM_ShellOpensProgram(benchmark::State& state)
{
    Measure(state, {SHELL_BIN, "--program", "QTMI22", "--quit-when-shown"});
}

}  // namespace

int main(int argc, char** argv)
{
    // Both programs draw offscreen unless a display is asked for, and the
    // shell signs on as the demo user on a GB machine.
    setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    setenv("ZENTAR_ACP", "936", 0);
    setenv("ZENTAR_REGISTRY", Inst().registry.c_str(), 1);
    // The two benchmarks' starts are interleaved in random order, so that
    // both meet the same load of the machine.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // One start of each first, untimed: the page cache then holds both
    // programs and their libraries, as it does on a clerk's second start.
    try {
        SecondsUntilShown({BARE_TABLE_WINDOW, Inst().database.string()});
        SecondsUntilShown({SHELL_BIN, "--program", "QTMI22", "--quit-when-shown"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Repetitions of one start each; the medians are compared.
    for (auto* b : {benchmark::RegisterBenchmark("BM_BareTableWindow", BM_BareTableWindow),
                    benchmark::RegisterBenchmark("BM_ShellOpensProgram", BM_ShellOpensProgram)})
        b->UseManualTime()->Iterations(1)->Repetitions(kStarts)->ReportAggregatesOnly(false)->Unit(
            benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.PrintRatio("start-up until the first packet shows, shell against bare window (goal <= 2)",
                                             "BM_ShellOpensProgram", "BM_BareTableWindow");
    std::printf("%s\n", ratio > 0 && ratio <= 2.0 ? "goal met" : "GOAL MISSED");
    benchmark::Shutdown();
    return 0;
}
