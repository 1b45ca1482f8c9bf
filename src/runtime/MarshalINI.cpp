/*
 * Reads the suite's install settings from the registry key and from the client or server INI file
 * into plain fields, and provides the hex-and-rotate password coding used by the server file. Each
 * reader's Load first resets every field through SetBaseValues and then opens the registry.
 * LocateIniFile then picks the profile or install folder and loads the document. Load reads the
 * code pages, recomputes the conversion modes and finally fills the package folders.
 * ConfiguredClientServer builds a client reader and hands out its first host and port.
 */
#include "runtime/MarshalINI.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <algorithm>
#include <filesystem>

namespace zentar {
namespace {

// Both readers open this key under the local machine root; when it is missing, Load sets ErrorCode
// to "E;000015" and returns false.
const char kMarshalKey[] = "Software\\QVR\\Marshal";
// EncodePassword stores an empty password as the encoding of this text, and DecodePassword turns a
// decoded text equal to it back into "", so a password that is exactly this text also reads back
// as empty.
const char kEmptyPasswordMarker[] = "QV_Say_NoPassWord_ThePassWordIsEmpty";
const char kDBE[] = "DBE Setting";
const char kPasswordCtrl[] = "DBPasswordCtrl";

// Rotation within one byte: n is reduced to 0..7 and a zero rotation returns the byte unchanged,
// so callers may pass any count.
uint8_t RotateRight(uint8_t b, unsigned n)
{
    n &= 7;
    return n ? static_cast<uint8_t>((b >> n) | (b << (8 - n))) : b;
}

uint8_t RotateLeft(uint8_t b, unsigned n)
{
    n &= 7;
    return n ? static_cast<uint8_t>((b << n) | (b >> (8 - n))) : b;
}

// Gives the value 0..15 of one hexadecimal digit of either case, or -1 for any other character;
// DecodePassword treats -1 as a broken pair.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The name of the file in the folder, matched without regard to case when
// the exact spelling does not exist (installations copied from elsewhere).
std::string FindFile(const std::string& folder, const char* fileName)
{
    // The exact spelling is tried first, so the directory scan runs only when that file is absent.
    std::string exact = folder + fileName;
    if (FileExists(exact))
        return exact;
    std::error_code ec;
    // An empty folder means the working directory; a name found there is still returned without
    // any folder prefix.
    std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : ToFileSystemPath(folder);
    std::string wanted = UpperAnsi(fileName);
    // Any directory error ends the scan quietly; the exact name is then returned, and the caller's
    // FileExists check rejects it.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = Utf8ToAnsi(it->path().filename().string());
        // The first entry in iteration order whose upper-cased ANSI name matches and that is a
        // regular file wins.
        if (UpperAnsi(name) == wanted && it->is_regular_file(ec))
            return folder + name;
    }
    return exact;
}

bool IsTrueText(const std::string& value)
{
    // Only "1", "Y", "YES" and "TRUE", after trimming and upper-casing, count as true; an empty
    // text or any other text is false.
    std::string v = UpperAnsi(TrimText(value));
    return v == "1" || v == "Y" || v == "YES" || v == "TRUE";
}

std::string NormalisedSystemCodePage()
{
    unsigned acp = GetACP();
    // 936 and 950 are kept as they are; any other process code page becomes "437", which
    // UICodePage then defaults to.
    return acp == 936 || acp == 950 ? std::to_string(acp) : "437";
}

}  // namespace

// ------------------------------------------------------------------ passwords

std::string EncodePassword(std::string_view password)
{
    // Example: "A" is byte 0x41; at i = 0 it rotates right by 1 to 0xA0 and is written "a0". Every
    // eighth byte (i = 7, 15, ...) gets a rotation of 0 and is written unchanged.
    std::string_view text = password.empty() ? std::string_view(kEmptyPasswordMarker) : password;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // The count is (i + 1) % 8, not i % 8, so the first byte already rotates by one bit.
        uint8_t b = RotateRight(static_cast<uint8_t>(text[i]), static_cast<unsigned>((i + 1) % 8));
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string DecodePassword(std::string_view encoded)
{
    std::string out;
    out.reserve(encoded.size() / 2);
    // Characters are read two at a time; with an odd length the last digit has no partner and the
    // loop ends before it.
    for (size_t i = 0; i + 1 < encoded.size(); i += 2) {
        int hi = HexDigit(encoded[i]), lo = HexDigit(encoded[i + 1]);
        if (hi < 0 || lo < 0) {
            // Positions are reported 1-based: a bad pair at i = 4 is named as characters 5-6.
            EConvertError error("The stored password cannot be decoded: characters " + std::to_string(i + 1) + "-" +
                                std::to_string(i + 2) + " are not a hexadecimal pair");
            // The report is written to the exception report file before the throw, so it exists
            // even when a caller catches the error; its context is passed in encoded form.
            ReportException(&error, EncodePassword("DecodeSQLSa"), Utf8ToAnsi("解析 Sa 时发生错误!"));
            throw error;
        }
        // The rotation count (i / 2 + 1) % 8 equals EncodePassword's count for the same byte, so
        // "a0" at the start rotates left by 1 back to 0x41, "A".
        out += static_cast<char>(RotateLeft(static_cast<uint8_t>(hi * 16 + lo), static_cast<unsigned>((i / 2 + 1) % 8)));
    }
    return out == kEmptyPasswordMarker ? std::string() : out;
}

// ------------------------------------------------------------------ shared values

std::string ProfileNameOf(std::string_view loginName)
{
    // The name comes from a 32-byte buffer: at most 31 bytes, and a
    // double-byte character that does not fit is left out whole.
    size_t end = 0;
    // Bytes are taken one character at a time so a lead byte and its trail byte stay together.
    // Example: 30 single bytes followed by a double-byte character give end = 30, since 30 + 2
    // exceeds 31.
    while (end < loginName.size()) {
        size_t width = IsDoubleByteLead(static_cast<unsigned char>(loginName[end])) ? 2 : 1;
        if (end + width > kMaxProfileName)
            break;
        end += width;
    }
    // A lead byte as the very last byte of the text can push end one past the size, so the length
    // is capped at the text's size.
    return std::string(loginName.substr(0, std::min(end, loginName.size())));
}

// Every Load starts from these values, so a Load that stops early leaves them rather than values
// from an earlier read.
void TMarshalIni::SetBaseValues()
{
    ProfileType = "0";
    ProfileName = "Default";
    SystemCodePage = NormalisedSystemCodePage();
    UICodePage = SystemCodePage;
    DBCodePage = "936";
    SupportCallBack = false;
    ConfigDir.clear();
    IniFileName.clear();
    ErrorCode.clear();
    WorkDLLPaths.clear();
    ProductVersion.clear();
    Diagnostics.clear();
    // The modes depend only on the three code pages, so they are recomputed whenever those change.
    ComputeConvertModes();
}

void TMarshalIni::ComputeConvertModes()
{
    // For the UI, 950 gives mode 2, and 936 gives 4 only on a 950 system (else 0); any other UI
    // page gives 0. On the database side, UI 950 with DB 936 gives 2 and UI 936 with DB 950 gives
    // 1. All other pairs give 0; for example, UI 950 with DB 950 gives 0.
    if (UICodePage == "950")
        UIConvertMode = 2;
    else if (UICodePage != "936")
        UIConvertMode = 0;
    else
        UIConvertMode = SystemCodePage == "950" ? 4 : 0;

    if (UICodePage == "950" && DBCodePage == "936")
        DBConvertMode = 2;
    else if (UICodePage != "936")
        DBConvertMode = 0;
    else
        DBConvertMode = DBCodePage == "950" ? 1 : 0;
}

void TMarshalIni::LocateIniFile(const std::string& installPath, const char* fileName,
                                const std::string& profileType, TIniDocument& ini)
{
    // ProfileType is normalised here as well, because the server reader passes the raw registry
    // text; any value other than "0" turns profiles on.
    ProfileType = profileType.empty() ? "0" : profileType;
    ConfigDir = installPath;
    if (ProfileType != "0") {
        // ProfileName is replaced only when profiles are on; otherwise it keeps "Default" from
        // SetBaseValues.
        ProfileName = ProfileNameOf(Utf8ToAnsi(GetLoginName()));
        ConfigDir = installPath + "Profile/" + ProfileName + "/";
    }
    IniFileName = FindFile(ConfigDir, fileName);
    // When the profile folder has no such file, the install folder is used, and ConfigDir is reset
    // so that it names the folder actually read.
    if (!FileExists(IniFileName)) {
        ConfigDir = installPath;
        IniFileName = FindFile(ConfigDir, fileName);
    }
    // A missing file still goes to LoadFromFile; the diagnostics are copied with the file name
    // prefixed, so they remain in this object after ini is gone.
    ini.LoadFromFile(IniFileName);
    for (const auto& d : ini.Diagnostics())
        Diagnostics.push_back(IniFileName + ": " + d);
}

// Callers must run ComputeConvertModes afterwards, since the modes are derived from the pages read
// here.
void TMarshalIni::ReadCodePages(const TIniDocument& ini)
{
    ProductVersion = ini.ReadString("ProductVersion", "Version", "");
    UICodePage = ini.ReadString("CodePage", "UICodePage", SystemCodePage);
    DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
}

void TMarshalIni::ReadPackageFolders(const TIniDocument& ini, const std::string& installPath,
                                     const char* defaultFolder)
{
    WorkDLLPaths.clear();
    // Keys of the WorkDLLPath section are ignored; each value, in section order, is made absolute
    // against the install folder.
    for (const auto& [key, value] : ini.ReadSectionValues("WorkDLLPath"))
        WorkDLLPaths.push_back(MakeAbsoluteFolder(value, installPath));
    // With no entries, the default package folder under the install folder is used, so the list is
    // never empty after this call.
    if (WorkDLLPaths.empty())
        WorkDLLPaths.push_back(installPath + defaultFolder);
}

// ------------------------------------------------------------------ client

TMarshalIniC::TMarshalIniC() { Load(); }

bool TMarshalIniC::Load()
{
    // Everything is reset first, so a failed Load still leaves a complete set of defaults and an
    // Empty Servers.
    SetBaseValues();
    ClientPath.clear();
    Servers = Variant();
    LangType = "ENG";
    CreateGifBeforeSendVL = "Y";
    AutoCheckNewMsg = "1";
    CheckInterval = "1";
    PopupMsg = "1";
    LoginCheck = "0";

    RegistryKey key = Registry::Open(RootKey::LocalMachine, kMarshalKey);
    if (!key.Exists()) {
        ErrorCode = "E;000015";
        return false;
    }
    std::string path = TrimText(key.ReadString("ClientPath"));
    std::string profileType = TrimText(key.ReadString("ProfileType"));
    // ProfileType is set before the path check, so it is kept even when the method stops at an
    // empty path.
    ProfileType = profileType.empty() ? "0" : profileType;
    // An empty ClientPath returns false with ErrorCode still empty.
    if (path.empty())
        return false;
    ClientPath = IncludeTrailingSlash(path);

    TIniDocument ini;
    LocateIniFile(ClientPath, "MarshalC.ini", profileType, ini);
    LangType = ini.ReadString("Client Components", "LangType", "ENG");
    CreateGifBeforeSendVL = ini.ReadString("UserDefine", "CreateGifBeforeSendVL", "Y");
    ReadCodePages(ini);
    SupportCallBack = IsTrueText(ini.ReadString("Server Information", "SupportCallBack", "0"));
    const char* task = "TaskMessageCenter Setting";
    AutoCheckNewMsg = ini.ReadString(task, "AutoCheckNewMsg", "1");
    CheckInterval = ini.ReadString(task, "CheckInterval", "1");
    PopupMsg = ini.ReadString(task, "PopupMsg", "1");
    LoginCheck = ini.ReadString(task, "LoginCheck", "0");
    // Recomputed because ReadCodePages has replaced the base code pages.
    ComputeConvertModes();

    // Hosts separated by ";" (one trailing ";" allowed); empty entries name no server.
    std::string hosts = TrimText(ini.ReadString("Server Information", "ComputerName", "127.0.0.1"));
    // Example: "a; ;b;" loses its final ";" and yields the hosts "a" and "b"; the blank middle
    // entry is dropped after trimming.
    if (!hosts.empty() && hosts.back() == ';')
        hosts.pop_back();
    std::vector<std::string> names;
    // The loop relies on SplitFirst taking each piece off the front of hosts until nothing is
    // left.
    while (!hosts.empty()) {
        std::string host = TrimText(SplitFirst(hosts, ";"));
        if (!host.empty())
            names.push_back(host);
    }
    int port = ini.ReadInteger("Server Information", "ServerPort", 211);
    // A value outside 1..65535 is recorded in Diagnostics and replaced by 211; that one port is
    // then given to every host.
    if (port < 1 || port > 65535) {
        Diagnostics.push_back(IniFileName + ": ServerPort " + std::to_string(port) + " is not a port; 211 is used");
        port = 211;
    }
    bool ok = true;
    if (names.empty()) {
        ErrorCode = "E;000016";
        ok = false;
    } else {
        // The array has rows 0..1 and columns 0..n-1; column i holds the i-th listed host in row 0
        // and its port in row 1.
        Servers = VarArrayCreate({0, 1, 0, static_cast<int32_t>(names.size()) - 1});
        for (size_t i = 0; i < names.size(); ++i) {
            Servers.Put(0, static_cast<int32_t>(i), Variant(names[i]));
            Servers.Put(1, static_cast<int32_t>(i), Variant(int32_t{port}));
        }
    }
    // Package folders are filled even when no host was found, so they are valid whatever Load
    // returns.
    ReadPackageFolders(ini, ClientPath, "C_PKG/");
    return ok;
}

// ------------------------------------------------------------------ server

TMarshalIniS::TMarshalIniS() { Load(); }

bool TMarshalIniS::Load()
{
    SetBaseValues();
    ServerPath.clear();
    // The settings array is created with all 32 cells Empty; only the cells filled below get
    // values.
    DBSettings = VarArrayCreate({0, 3, 0, 7});
    DBKind = dbkMSSQL;
    SystemControlAddress.clear();
    OtherSystemControlAddress.clear();

    RegistryKey key = Registry::Open(RootKey::LocalMachine, kMarshalKey);
    if (!key.Exists()) {
        ErrorCode = "E;000015";
        return false;
    }
    std::string path = TrimText(key.ReadString("ServerPath"));
    std::string profileType = TrimText(key.ReadString("ProfileType"));
    // An empty server path is allowed: the file is then looked for by its bare name.
    ServerPath = path.empty() ? std::string() : IncludeTrailingSlash(path);

    TIniDocument ini;
    LocateIniFile(ServerPath, "MarshalS.ini", profileType, ini);
    ReadCodePages(ini);
    // Unlike the client, this flag comes from the password control section; an absent value reads
    // as "" and so gives false.
    SupportCallBack = IsTrueText(ini.ReadString(kPasswordCtrl, "SupportCallBack", ""));
    ComputeConvertModes();

    auto text = [&](int row, int col, const char* section, const char* name, const char* def) {
        DBSettings.Put(row, col, Variant(ini.ReadString(section, name, def)));
    };
    auto number = [&](int row, int col, const char* section, const char* name, int def) {
        DBSettings.Put(row, col, Variant(int32_t{ini.ReadInteger(section, name, def)}));
    };
    // A decoding failure is rethrown with the file name, section and key added, so the caller sees
    // which stored password is bad; it also leaves the constructor.
    auto password = [&](int row, const char* name) {
        try {
            DBSettings.Put(row, 2, Variant(DecodePassword(ini.ReadString(kDBE, name, ""))));
        } catch (const EConvertError& e) {
            throw EConvertError(IniFileName + " [" + kDBE + "] " + name + ": " + e.Message());
        }
    };
    text(0, 0, kDBE, "MainAlias", "Corvin");
    text(0, 1, kDBE, "MainUserName", "sa");
    password(0, "MainPassword");
    text(0, 3, kDBE, "MainDBType", "MSSQL");
    text(0, 4, kDBE, "MainDBName", "");
    text(0, 5, kDBE, "MainServerName", "");
    number(0, 6, kDBE, "MainConnectionTimeOut", 300);
    number(0, 7, kDBE, "MainCommandTimeOut", 3000);
    text(1, 0, kDBE, "TempAlias", "CorvinTemp");
    text(1, 1, kDBE, "TempUserName", "sa");
    password(1, "TempPassword");
    text(1, 3, kDBE, "TempDBType", "PARADOX");
    text(1, 4, kDBE, "TempDBName", "");
    text(1, 5, kDBE, "TempDriverName", "PostgreSQL");
    number(1, 6, kDBE, "TempConnectionTimeOut", 300);
    number(1, 7, kDBE, "TempCommandTimeOut", 3000);
    // The control host is trimmed, while the other texts are stored as read.
    DBSettings.Put(2, 0, Variant(TrimText(ini.ReadString(kPasswordCtrl, "ComputerName", ""))));
    number(2, 1, kPasswordCtrl, "ServerPort", 211);
    number(2, 2, kPasswordCtrl, "ClientSocketPort", 1024);
    text(2, 3, kDBE, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN");
    text(3, 0, kDBE, "EctAlias", "EDIDATA");
    text(3, 1, kDBE, "EctUserName", "sa");
    text(3, 2, kDBE, "EctPassword", "");  // stored as it is, never encoded

    // Both control addresses fall back to the main server name read into cell (0, 5) when they are
    // blank.
    std::string mainServer = DBSettings.At(0, 5).AsText();
    SystemControlAddress = TrimText(ini.ReadString(kDBE, "SystemControlAddress", ""));
    if (SystemControlAddress.empty())
        SystemControlAddress = mainServer;
    OtherSystemControlAddress = TrimText(ini.ReadString(kDBE, "OtherSystemControlAddress", ""));
    if (OtherSystemControlAddress.empty())
        OtherSystemControlAddress = mainServer;

    // The type is matched after trimming and upper-casing; any unlisted text, including an empty
    // one, selects MSSQL.
    std::string dbType = UpperAnsi(TrimText(DBSettings.At(0, 3).AsText()));
    DBKind = dbType == "ORACLE" ? dbkOracle
             : dbType == "DB2" ? dbkDB2
             : dbType == "SQLITE" ? dbkSQLite
             : dbType == "POSTGRESQL" ? dbkPostgreSQL
                                      : dbkMSSQL;

    ReadPackageFolders(ini, ServerPath, "S_PKG/");
    // Once the registry key is found this reader always reports success; a missing file only
    // yields defaults and Diagnostics.
    return true;
}

TClientServer ConfiguredClientServer()
{
    TMarshalIniC config;
    config.Load();
    // An empty client path leaves ErrorCode empty but Servers Empty, so the array check catches it
    // and the message then carries no code.
    if (!config.ErrorCode.empty() || !config.Servers.IsArray())
        throw EOleError("no application server is configured for this client" +
                        (config.ErrorCode.empty() ? std::string() : " (" + config.ErrorCode + ")"));
    // Dimension 2 is the host index, so its low bound names the first listed host.
    int32_t first = VarArrayLowBound(config.Servers, 2);
    TClientServer server;
    server.address = VarToStr(config.Servers.At(0, first));
    Variant port = config.Servers.At(1, first);
    // The port stays at the struct's 211 when the cell is empty or null.
    if (!port.IsEmptyOrNull())
        server.port = port.AsInteger();
    return server;
}

}  // namespace zentar
