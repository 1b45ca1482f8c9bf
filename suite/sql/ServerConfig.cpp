/*
 * Turns the server configuration into a DbConfig: the code page when it is a valid one (936
 * otherwise), then either a libpq connection string built from the host, port, database and
 * credentials settings, or an SQLite file path resolved against the server folder.
 */
#include "ServerConfig.h"

#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"
#include "runtime/MarshalINI.h"

namespace zentar::appserver {

DbConfig ConfigFromServerIni()
{
    TMarshalIniS ini;
    DbConfig c;
    int64_t cp = 936;
    // The code page is taken only when the text is set, parses as a number and names a valid code
    // page; anything else keeps 936.
    if (!ini.DBCodePage.empty() && TryStrToInt(ini.DBCodePage, cp) && IsValidCodePage(static_cast<unsigned>(cp)))
        c.codePage = static_cast<unsigned>(cp);
    std::string name = VarToStr(ini.DBSettings.At(0, 4));
    std::string server = VarToStr(ini.DBSettings.At(0, 5));
    switch (ini.DBKind) {
    case dbkPostgreSQL: {
        c.kind = DbKind::PostgreSQL;
        // A server setting holding "=" is used whole as the connection string, and the user and
        // password settings are then not added.
        if (server.find('=') != std::string::npos) {
            c.pgConnInfo = server;
        } else {
            std::string host = server, port;
            // The last colon splits host from port, so "dbhost:5433" gives host "dbhost" and port
            // "5433".
            size_t colon = server.rfind(':');
            if (colon != std::string::npos) {
                host = server.substr(0, colon);
                port = server.substr(colon + 1);
            }
            // Each value is wrapped in single quotes, with a backslash before any quote or
            // backslash, so "O'Brien" becomes 'O\'Brien'.
            auto quote = [](const std::string& v) {
                std::string q = "'";
                for (char ch : v) {
                    if (ch == '\'' || ch == '\\')
                        q += '\\';
                    q += ch;
                }
                return q + "'";
            };
            if (!host.empty())
                c.pgConnInfo += "host=" + quote(host) + " ";
            if (!port.empty())
                c.pgConnInfo += "port=" + quote(port) + " ";
            if (!name.empty())
                c.pgConnInfo += "dbname=" + quote(name) + " ";
            std::string user = VarToStr(ini.DBSettings.At(0, 1));
            if (!user.empty())
                c.pgConnInfo += "user=" + quote(user) + " ";
            std::string password = VarToStr(ini.DBSettings.At(0, 2));
            if (!password.empty())
                c.pgConnInfo += "password=" + quote(password) + " ";
            c.pgConnInfo += "connect_timeout=10";
        }
        break;
    }
    case dbkOracle:
    case dbkDB2:
        throw EOleError("the application server supports the database types SQLITE and POSTGRESQL only");
    default:
        // SQLite is the embedded default (also for an unset or MSSQL type).
        c.kind = DbKind::SQLite;
        if (name.empty())
            name = "zentar.db";
        // Backslashes become slashes, so "data\zentar.db" becomes "data/zentar.db".
        for (char& ch : name)
            if (ch == '\\')
                ch = '/';
        // An absolute path, or an unset server folder, keeps the name as it is; otherwise the
        // server folder is put directly in front of it.
        c.sqliteFile = (name[0] == '/' || ini.ServerPath.empty()) ? name : ini.ServerPath + name;
        break;
    }
    return c;
}

}  // namespace zentar::appserver
