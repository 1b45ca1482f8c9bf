// zentar-appserver: hosts "COPIS01S.Class1" sessions for TCP clients, or
// creates a database with the schema and demo data.
//
//   zentar-appserver [--listen ADDRESS] [--port N] [--sqlite FILE | --pg CONNINFO]
//                    [--code-page 936|950|437] [--secret-file FILE] [--log FILE]
//                    [--max-frame BYTES] [--idle-timeout SECONDS]
//   zentar-appserver --create-demo FILE [--code-page N]        a new SQLite database
//   zentar-appserver --create-demo-pg CONNINFO [--code-page N]  schema and data in an empty PostgreSQL database
//
// Without --sqlite/--pg the database comes from "MarshalS.ini" (MainDBType).
// The port defaults to the server file's ServerPort (211). The shared secret
// comes from --secret-file, else ZENTAR_APPSERVER_SECRET, else the registry
// value SharedSecret under Software\QVR\Marshal.
#include "AppServer.h"
#include "Schema.h"
#include "WireServer.h"
#include "platform/Registry.h"
#include "runtime/MarshalINI.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

using namespace zentar;
using namespace zentar::appserver;

namespace {

std::mutex g_logLock;
FILE* g_log = stderr;

void LogLine(const std::string& line)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm tmv{};
    localtime_r(&ts.tv_sec, &tmv);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tmv);
    std::lock_guard g(g_logLock);
    fprintf(g_log, "[%s:%03ld] %s\n", stamp, ts.tv_nsec / 1000000, EscapeLogLine(line).c_str());
    fflush(g_log);
}

int Usage()
{
    fprintf(stderr,
            "usage: zentar-appserver [--listen ADDRESS] [--port N] [--sqlite FILE | --pg CONNINFO]\n"
            "                        [--code-page N] [--secret-file FILE] [--log FILE]\n"
            "                        [--max-frame BYTES] [--idle-timeout SECONDS]\n"
            "       zentar-appserver --create-demo FILE [--code-page N]\n"
            "       zentar-appserver --check FILE\n"
            "       zentar-appserver --create-demo-pg CONNINFO [--code-page N]\n");
    return 2;
}

std::string ReadSecretFile(const std::string& file)
{
    struct stat st{};
    if (stat(file.c_str(), &st) == 0 && (st.st_mode & 077))
        LogLine("warning: the secret file " + file + " can be read by other users");
    std::ifstream in(file);
    if (!in)
        throw Exception("cannot read the secret file " + file);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    WireServerOptions options;
    DbConfig config;
    bool haveDb = false, portGiven = false;
    std::string demoFile, demoPg, secretFile, logFile;
    unsigned codePage = 0;
    std::string checkFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Exception(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--listen")
                options.address = value();
            else if (a == "--port") {
                options.port = std::stoi(value());
                portGiven = true;
            } else if (a == "--sqlite") {
                config.kind = DbKind::SQLite;
                config.sqliteFile = value();
                haveDb = true;
            } else if (a == "--pg") {
                config.kind = DbKind::PostgreSQL;
                config.pgConnInfo = value();
                haveDb = true;
            } else if (a == "--code-page")
                codePage = static_cast<unsigned>(std::stoi(value()));
            else if (a == "--secret-file")
                secretFile = value();
            else if (a == "--log")
                logFile = value();
            else if (a == "--max-frame")
                options.maxFrame = static_cast<size_t>(std::stoull(value()));
            else if (a == "--idle-timeout")
                options.idleSeconds = std::stoi(value());
            else if (a == "--create-demo")
                demoFile = value();
            else if (a == "--check")
                checkFile = value();
            else if (a == "--create-demo-pg")
                demoPg = value();
            else
                return Usage();
        } catch (const std::exception& e) {
            fprintf(stderr, "zentar-appserver: %s\n", e.what());
            return Usage();
        }
    }

    try {
        if (!checkFile.empty()) {
            // Whether a database file can be served as it is.
            CheckSchemaVersion(*OpenSqlite(checkFile, false));
            printf("%s: layout version %d\n", checkFile.c_str(), kSchemaVersion);
            return 0;
        }
        if (!demoFile.empty() || !demoPg.empty()) {
            unsigned cp = codePage ? codePage : 936;
            std::unique_ptr<SqlConnection> db;
            if (!demoFile.empty()) {
                struct stat st{};
                if (stat(demoFile.c_str(), &st) == 0)
                    throw Exception("the file " + demoFile + " exists already; the demo database needs a new file");
                db = OpenSqlite(demoFile, true);
            } else {
#ifdef ZENTAR_HAVE_POSTGRESQL
                db = OpenPostgres(demoPg, cp);
#else
                throw Exception("this build has no PostgreSQL support");
#endif
            }
            CreateSchema(*db);
            CreateDemoData(*db, cp);
            printf("created the demo database %s (code page %u)\n", (demoFile.empty() ? demoPg : demoFile).c_str(), cp);
            return 0;
        }

        if (!logFile.empty()) {
            g_log = fopen(logFile.c_str(), "a");
            if (!g_log) {
                g_log = stderr;
                throw Exception("cannot open the log file " + logFile);
            }
        }
        if (!haveDb)
            config = ConfigFromServerIni();
        if (codePage)
            config.codePage = codePage;
        if (!portGiven) {
            TMarshalIniS ini;
            int port = ini.DBSettings.At(2, 1).IsEmptyOrNull() ? 211 : ini.DBSettings.At(2, 1).AsInteger();
            options.port = port > 0 ? port : 211;
        }
        if (!secretFile.empty())
            options.secret = ReadSecretFile(secretFile);
        else if (const char* env = getenv("ZENTAR_APPSERVER_SECRET"))
            options.secret = env;
        else
            options.secret = Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8("SharedSecret");

        options.textCodePage = config.codePage ? config.codePage : 936;
        // Check the database before serving anyone.
        CheckSchemaVersion(*OpenDatabase(config));

        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the worker threads inherit the mask
        signal(SIGPIPE, SIG_IGN);

        WireServer server(options, [config] { return std::make_shared<AppServerObject>(config, LogLine); }, LogLine);
        server.Start();
        printf("zentar-appserver listening on %s:%d\n", options.address.c_str(), server.Port());
        fflush(stdout);
        int sig = 0;
        sigwait(&set, &sig);
        LogLine(std::string("shutting down on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.Stop();
        return 0;
    } catch (const std::exception& e) {
        LogLine(std::string("zentar-appserver: ") + e.what());
        return 1;
    }
}
