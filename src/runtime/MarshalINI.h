// Readers of the suite's installation settings: the registry key
// "Software\QVR\Marshal" (install folders, profile type) and the client and
// server INI files "MarshalC.ini" and "MarshalS.ini". A reader reads
// everything in its constructor and holds no file or registry handle
// afterwards; create one where a setting is needed and let it go.
//
// Folders are ANSI texts written with "/" and ending in "/"; configuration
// values may use "\" or "/" (see MakeAbsoluteFolder in LibStrs.h).
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TIniDocument;

// Main database kinds (the server file's "MainDBType", compared without
// regard to case).
enum : uint8_t {
    dbkMSSQL = 0,       // "MSSQL" and anything not listed below
    dbkOracle = 1,      // "ORACLE"
    dbkDB2 = 2,         // "DB2"
    dbkSQLite = 3,      // "SQLITE"
    dbkPostgreSQL = 4,  // "POSTGRESQL"
};

// The keyless obfuscation of passwords in the server file: byte i (1-based) is
// rotated right by i mod 8 bits and written as two lower-case hexadecimal
// digits; the empty password is stored as the encoding of a marker text.
std::string EncodePassword(std::string_view password);
// The reverse. A stored text that is not made of hexadecimal pairs raises
// EConvertError (after an exception report is written); an odd last digit is
// ignored.
std::string DecodePassword(std::string_view encoded);

// The profile folder name of a login name (ANSI): the original read the user
// name into a 32-byte buffer, so at most 31 bytes are kept, without cutting a
// double-byte character in half.
constexpr size_t kMaxProfileName = 31;
std::string ProfileNameOf(std::string_view loginName);

// The values both readers share.
class TMarshalIni {
public:
    std::string ConfigDir;       // folder of the INI file actually read
    std::string ProfileType;     // "0": one configuration for all users
    std::string ProfileName;     // "Default", or the login name with profiles on (ProfileNameOf)
    std::string UICodePage;      // "936", "950" or "437"
    std::string DBCodePage;
    std::string SystemCodePage;  // the process code page: "936", "950", else "437"
    uint8_t UIConvertMode = 0;
    uint8_t DBConvertMode = 0;
    bool SupportCallBack = false;
    std::string IniFileName;
    std::string ErrorCode;       // "" or a message kind and code, "E;000015"
    std::vector<std::string> WorkDLLPaths;
    std::string ProductVersion;
    // Problems found in the INI file (malformed lines, unreadable file).
    std::vector<std::string> Diagnostics;

protected:
    TMarshalIni() = default;
    ~TMarshalIni() = default;

    void SetBaseValues();
    void ComputeConvertModes();
    // Picks the profile or install folder and loads the INI file found there
    // (an empty document when there is none).
    void LocateIniFile(const std::string& installPath, const char* fileName, const std::string& profileType,
                       TIniDocument& ini);
    void ReadCodePages(const TIniDocument& ini);
    void ReadPackageFolders(const TIniDocument& ini, const std::string& installPath, const char* defaultFolder);
};

// The client configuration.
class TMarshalIniC : public TMarshalIni {
public:
    TMarshalIniC();
    // Reads everything again; false when the registry key, the client path or
    // the server host list is missing (ErrorCode tells the first and last).
    bool Load();

    std::string ClientPath;
    // [0..1, 0..n]: row 0 host texts, row 1 ports (integers); Empty when no host.
    Variant Servers;
    std::string LangType;
    std::string CreateGifBeforeSendVL;
    std::string AutoCheckNewMsg;
    std::string CheckInterval;
    std::string PopupMsg;
    std::string LoginCheck;
};

// The application server a client talks to: the first host of the client
// configuration and its port (211 when none is given). The data module and
// the objects that reach the same server on its behalf (status transactions,
// the document store) all take it from here. Raises EOleError when the
// client has no server configured.
struct TClientServer {
    std::string address;
    int port = 211;
};
TClientServer ConfiguredClientServer();

// The server configuration.
class TMarshalIniS : public TMarshalIni {
public:
    // Raises EConvertError when a stored password cannot be decoded.
    TMarshalIniS();
    bool Load();

    std::string ServerPath;
    // [0..3, 0..7]: row 0 main database (alias, user, password, type, name,
    // server, connection and command time-outs), row 1 temporary database
    // (alias, user, password, type, name, driver, time-outs), row 2 server
    // control (host, port, client socket port, collation), row 3 data exchange
    // (alias, user, password). Cells not set stay Empty.
    Variant DBSettings;
    uint8_t DBKind = dbkMSSQL;
    std::string SystemControlAddress;
    std::string OtherSystemControlAddress;
};

}  // namespace zentar
