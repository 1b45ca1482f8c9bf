// zentar-appserver: hosts "COPIS01S.Class1" sessions for TCP clients, or
// creates a database with the schema and demo data (--help lists the options).
//
// Without --sqlite/--pg the database comes from "MarshalS.ini" (MainDBType).
// The port defaults to the server file's ServerPort (211). The shared secret
// comes from --secret-file, else ZENTAR_APPSERVER_SECRET, else the registry
// value SharedSecret under Software\QVR\Marshal.
#include "AppServer.h"
#include "AttachStore.h"
#include "DmsC.h"
#include "F2WindowS.h"
#include "Schema.h"
#include "WireServer.h"
#include "platform/Dates.h"
#include "platform/Registry.h"
#include "runtime/MarshalINI.h"

#include <QCommandLineParser>
#include <QStringList>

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

// Serializes writes from main, the worker threads and the session objects, which all receive
// LogLine, so lines never interleave.
std::mutex g_logLock;
// Starts as standard error and is replaced by the --log file once that opens; it is never closed.
FILE* g_log = stderr;

void LogLine(const std::string& line)
{
    // The timestamp is formatted before taking the lock, so the time spent holding it stays short.
    std::string stamp = FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", Now());
    std::lock_guard g(g_logLock);
    fprintf(g_log, "[%s] %s\n", stamp.c_str(), EscapeLogLine(line).c_str());
    // Flushed after every line, so each line has left the process's buffer before the next log
    // call.
    fflush(g_log);
}

// The options, as --help shows them. QtCore only: the daemon has no use for
// the widget toolkit.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption listen{"listen", "Address to listen on (127.0.0.1; another one needs a shared secret).", "ADDRESS"};
    QCommandLineOption port{"port", "TCP port (the server file's ServerPort, 211; 0: any free port).", "N"};
    QCommandLineOption sqlite{"sqlite", "Serve this SQLite database.", "FILE"};
    QCommandLineOption pg{"pg", "Serve this PostgreSQL database (a libpq connection string).", "CONNINFO"};
    QCommandLineOption codePage{"code-page", "Code page of the database's texts: 936, 950 or 437.", "N"};
    QCommandLineOption secretFile{"secret-file", "Read the shared secret from this file (first line).", "FILE"};
    QCommandLineOption tlsCert{"tls-cert", "Speak TLS with this certificate (PEM, chain after it).", "FILE"};
    QCommandLineOption tlsKey{"tls-key", "The certificate's private key (PEM).", "FILE"};
    QCommandLineOption log{"log", "Append the log to this file instead of standard error.", "FILE"};
    QCommandLineOption maxFrame{"max-frame", "Largest call or reply, in bytes (16 MiB).", "BYTES"};
    QCommandLineOption idleTimeout{"idle-timeout", "Close a signed-on connection silent this long (600).", "SECONDS"};
    QCommandLineOption signOnTimeout{"sign-on-timeout", "Time from connecting to a finished sign-on (10).", "SECONDS"};
    QCommandLineOption frameTimeout{"frame-timeout", "Time for one call to arrive, or one reply to leave (60).",
                                    "SECONDS"};
    QCommandLineOption maxConnections{"max-connections", "Connections at once (256).", "N"};
    QCommandLineOption maxPerAddress{"max-per-address", "Connections at once from one address (64; 0: no limit).", "N"};
    QCommandLineOption createDemo{"create-demo", "Create a new SQLite database with the schema and demo data.", "FILE"};
    QCommandLineOption createDemoPg{"create-demo-pg", "Create the schema and demo data in an empty PostgreSQL database.",
                                    "CONNINFO"};
    QCommandLineOption check{"check", "Check whether a SQLite database file can be served as it is.", "FILE"};
    QCommandLineOption help{QStringList{"h", "help"}, "Show this help and exit."};

    CommandLine()
    {
        parser.setApplicationDescription(
            "Hosts the application server \"COPIS01S.Class1\" for TCP clients, or creates a demo database.");
        parser.addOptions({listen, port, sqlite, pg, codePage, secretFile, tlsCert, tlsKey, log, maxFrame, idleTimeout,
                           signOnTimeout, frameTimeout, maxConnections, maxPerAddress, createDemo, createDemoPg, check,
                           help});
    }
    // An unset option gives an empty string, which main treats as not given.
    std::string Text(const QCommandLineOption& o) const { return parser.value(o).toStdString(); }
    // A whole number within [low, high], or an error naming the option.
    long long Number(const QCommandLineOption& o, long long low, long long high) const
    {
        // toLongLong fails on empty or non-numeric text, so a malformed value and an out-of-range
        // one get the same message, naming the option by its last name.
        bool ok = false;
        long long n = parser.value(o).toLongLong(&ok);
        if (!ok || n < low || n > high)
            throw Exception("--" + o.names().constLast().toStdString() + " needs a number from " + std::to_string(low) +
                            " to " + std::to_string(high) + ", not \"" + Text(o) + "\"");
        return n;
    }
    std::string Help() const
    {
        // The synopsis by hand: the parser would name the program by the path it was started with.
        return "Usage: zentar-appserver [options]\n" + parser.helpText().section('\n', 1).toStdString();
    }
};

// Warns but goes on when group or others hold any permission bit; when stat fails the warning is
// skipped and the open decides. Only the first line counts, with trailing carriage returns and
// spaces cut, so "secret \r" gives "secret". An empty file gives an empty secret.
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

// Works in two stages. The first parses the command line, and any error there exits with status 2.
// The second does one job: --check, creating a demo database, or serving until SIGTERM or SIGINT.
// Errors in that stage are logged and exit with status 1.
int main(int argc, char** argv)
{
    WireServerOptions options;
    DbConfig config;
    bool haveDb = false, portGiven = false;
    std::string demoFile, demoPg, secretFile, logFile;
    unsigned codePage = 0;
    std::string checkFile;
    CommandLine cl;
    QStringList arguments;
    // Arguments are read in the local 8-bit encoding, so file names outside ASCII reach the parser
    // intact.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    try {
        if (!cl.parser.parse(arguments))
            throw Exception(cl.parser.errorText().toStdString());
        if (cl.parser.isSet(cl.help)) {
            fputs(cl.Help().c_str(), stdout);
            return 0;
        }
        if (!cl.parser.positionalArguments().isEmpty())
            throw Exception("unexpected argument \"" + cl.parser.positionalArguments().first().toStdString() + "\"");
        using std::chrono::seconds;
        // Upper bound, in seconds, of the idle and frame timeouts: one day.
        constexpr long long kDay = 24 * 3600;
        if (cl.parser.isSet(cl.listen))
            options.address = cl.Text(cl.listen);
        if (cl.parser.isSet(cl.port)) {
            options.port = static_cast<int>(cl.Number(cl.port, 0, 65535));
            portGiven = true;
        }
        if (cl.parser.isSet(cl.sqlite) && cl.parser.isSet(cl.pg))
            throw Exception("--sqlite and --pg exclude each other");
        if (cl.parser.isSet(cl.sqlite)) {
            config.kind = DbKind::SQLite;
            config.sqliteFile = cl.Text(cl.sqlite);
            haveDb = true;
        }
        if (cl.parser.isSet(cl.pg)) {
            config.kind = DbKind::PostgreSQL;
            config.pgConnInfo = cl.Text(cl.pg);
            haveDb = true;
        }
        if (cl.parser.isSet(cl.codePage))
            codePage = static_cast<unsigned>(cl.Number(cl.codePage, 1, 65535));
        secretFile = cl.Text(cl.secretFile);
        options.tlsCertFile = cl.Text(cl.tlsCert);
        options.tlsKeyFile = cl.Text(cl.tlsKey);
        logFile = cl.Text(cl.log);
        if (cl.parser.isSet(cl.maxFrame))
            options.maxFrame = static_cast<size_t>(cl.Number(cl.maxFrame, 1024, 1ll << 31));
        if (cl.parser.isSet(cl.idleTimeout))
            options.idleTime = seconds(cl.Number(cl.idleTimeout, 1, kDay));
        if (cl.parser.isSet(cl.signOnTimeout))
            options.signOnTime = seconds(cl.Number(cl.signOnTimeout, 1, 3600));
        // One option sets both the time for a call to arrive and the time for a reply to leave.
        if (cl.parser.isSet(cl.frameTimeout))
            options.frameTime = options.sendTime = seconds(cl.Number(cl.frameTimeout, 1, kDay));
        if (cl.parser.isSet(cl.maxConnections))
            options.maxConnections = static_cast<int>(cl.Number(cl.maxConnections, 1, 100000));
        if (cl.parser.isSet(cl.maxPerAddress))
            options.maxPerAddress = static_cast<int>(cl.Number(cl.maxPerAddress, 0, 100000));
        demoFile = cl.Text(cl.createDemo);
        demoPg = cl.Text(cl.createDemoPg);
        checkFile = cl.Text(cl.check);
    } catch (const std::exception& e) {
        fprintf(stderr, "zentar-appserver: %s\n(zentar-appserver --help lists the options)\n", e.what());
        return 2;
    }

    try {
        // --check wins over the demo options and over serving; the version is printed only when
        // CheckSchemaVersion did not throw.
        if (!checkFile.empty()) {
            // Whether a database file can be served as it is.
            CheckSchemaVersion(*OpenSqlite(checkFile, false));
            printf("%s: layout version %d\n", checkFile.c_str(), kSchemaVersion);
            return 0;
        }
        if (!demoFile.empty() || !demoPg.empty()) {
            // The demo data uses code page 936 unless --code-page is given.
            unsigned cp = codePage ? codePage : 936;
            std::unique_ptr<SqlConnection> db;
            if (!demoFile.empty()) {
                struct stat st{};
                // An existing file is refused, so a demo run never writes into a database already
                // in use.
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
            DemoOptions demo;
            // The document store's files: next to the database file, or in the server folder.
            if (!demoFile.empty())
                demo.documentFolder = DemoDocumentFolder(demoFile);
            else if (std::string folder = TMarshalIniS().ServerPath; !folder.empty())
                demo.documentFolder = folder + "documents";
            CreateDemoData(*db, cp, demo);
            printf("created the demo database %s (code page %u)\n", (demoFile.empty() ? demoPg : demoFile).c_str(), cp);
            return 0;
        }

        // The log file opens only for serving; --check and the demo jobs print to standard output.
        // On failure g_log goes back to standard error before the throw, so the error below still
        // gets logged.
        if (!logFile.empty()) {
            g_log = fopen(logFile.c_str(), "a");
            if (!g_log) {
                g_log = stderr;
                throw Exception("cannot open the log file " + logFile);
            }
        }
        // The server file supplies the database only when neither --sqlite nor --pg was given;
        // --code-page overrides its code page either way.
        if (!haveDb)
            config = ConfigFromServerIni();
        if (codePage)
            config.codePage = codePage;
        if (!portGiven) {
            TMarshalIniS ini;
            // An empty cell, or a value of 0 or less, falls back to port 211.
            int port = ini.DBSettings.At(2, 1).IsEmptyOrNull() ? 211 : ini.DBSettings.At(2, 1).AsInteger();
            options.port = port > 0 ? port : 211;
        }
        // A set but empty environment variable still counts: the secret is then empty and the
        // registry is not read, so Start refuses a non-loopback address.
        if (!secretFile.empty())
            options.secret = ReadSecretFile(secretFile);
        else if (const char* env = getenv("ZENTAR_APPSERVER_SECRET"))
            options.secret = env;
        else
            options.secret = Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").ReadUtf8("SharedSecret");

        // The schema check that follows opens the database once and throws before any port is
        // bound.
        options.textCodePage = config.codePage ? config.codePage : 936;
        // Check the database before serving anyone.
        CheckSchemaVersion(*OpenDatabase(config));

        // The signals are blocked before any thread exists, so every thread inherits the mask and
        // only sigwait receives them. SIGPIPE is ignored so a write to a closed socket fails with
        // an error instead of ending the process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the worker threads inherit the mask
        signal(SIGPIPE, SIG_IGN);

        // Each factory captures config by value and builds a new object per connection; a Hello
        // naming none of the registered names gets the default object.
        WireServer server(options, [config] { return std::make_shared<AppServerObject>(config, LogLine); }, LogLine);
        // The lookup server shares the address, the port and the database.
        server.AddNamedObject("F2WindowS.Class1",
                              [config] { return std::make_shared<lookupserver::TF2WindowServer>(config, LogLine); });
        // So does the document store, for clients on other machines.
        server.AddNamedObject("DmsC.DMSClass1", [config] { return std::make_shared<dms::TDmsServer>(config, LogLine); });
        // And the attachments' store.
        server.AddNamedObject("AttachC.Store",
                              [config] { return std::make_shared<attach::TAttachStore>(config, LogLine); });
        // A failure to bind or to load the TLS files throws and ends the process through the
        // handler below.
        server.Start();
        // Prints the port actually bound, so with --port 0 the chosen port is visible.
        printf("zentar-appserver listening on %s:%d\n", options.address.c_str(), server.Port());
        fflush(stdout);
        int sig = 0;
        // Blocks until either signal arrives. Stop joins every thread, and the destructor's own
        // Stop then returns at once.
        sigwait(&set, &sig);
        LogLine(std::string("shutting down on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.Stop();
        return 0;
    } catch (const std::exception& e) {
        // The operator reads the log: the database's own text belongs there.
        auto* sql = dynamic_cast<const appserver::ESqlError*>(&e);
        LogLine(std::string("zentar-appserver: ") + e.what() +
                (sql && !sql->Detail().empty() ? " [" + sql->Detail() + "]" : ""));
        return 1;
    }
}
