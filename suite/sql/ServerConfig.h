// Where the database is: read from the server configuration, for the
// application server and for the shell's work center alike.
#pragma once

#include "SqlDb.h"

namespace zentar::appserver {

// The database named by the server configuration ("MarshalS.ini" in the
// registry's ServerPath): "MainDBType" SQLITE (also the default) or
// POSTGRESQL. SQLite: "MainDBName" is the file (relative to the server
// folder; "zentar.db" when empty). PostgreSQL: "MainServerName" is
// "host[:port]" (or a whole libpq connection string), "MainDBName" the
// database, "MainUserName" and the main password the credentials.
DbConfig ConfigFromServerIni();

}  // namespace zentar::appserver
