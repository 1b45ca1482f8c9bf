// Late binding, object creation by name and the registry stand-in.
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/Registry.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

using namespace zentar;

namespace {

// An automation object whose members are looked up by name; Increment, the Value getter and the
// Value setter all share value.
class Counter : public AutoObject {
public:
    int value = 0;
    Counter()
    {
        // With no argument, RequireArgs makes the call fail with EOleError, as
        // unknownMembersAndNonObjects checks.
        Member("Increment", [this](VariantArgs& args) {
            RequireArgs(args, 1, "Increment");
            value += args[0].AsInteger();
            return Variant(value);
        });
        // by-reference results: the callee writes into its arguments
        Member("Split", [](VariantArgs& args) {
            RequireArgs(args, 3, "Split");
            std::string s = args[0].AsText();
            // "TJ001,TJ002" gives "TJ001" and "TJ002" and returns true; with no comma, substr(0,
            // npos) keeps the whole text as the head, the tail is empty, and the result is false.
            size_t comma = s.find(',');
            args[1] = Variant(s.substr(0, comma));
            args[2] = Variant(comma == std::string::npos ? std::string() : s.substr(comma + 1));
            return Variant(comma != std::string::npos);
        });
        Member("Value", [this](VariantArgs&) { return Variant(value); });
        // Only Value has a put member; Increment has none, so OlePut on it fails.
        PutMember("Value", [this](VariantArgs&, const Variant& v) { value = v.AsInteger(); });
    }
};

// Written in binary mode, so the text reaches the file byte for byte, replacing any earlier
// content.
void WriteFile(const QString& name, const std::string& text)
{
    std::ofstream f(name.toStdString(), std::ios::binary);
    f << text;
}

}  // namespace

class TstDispatch : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Saved in initTestCase and restored in cleanupTestCase, so the suite leaves ZENTAR_REGISTRY
    // as it found it.
    QByteArray oldRegistry;

    // Puts the variables back as they were (set or unset) and rereads the
    // registry, however the test ends.
    static auto RestoreEnvironment(std::initializer_list<const char*> names)
    {
        // An empty optional marks a variable that was unset, which is different from one set to an
        // empty value.
        std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
        for (const char* n : names)
            saved.emplace_back(n, qEnvironmentVariableIsSet(n) ? std::optional(qgetenv(n)) : std::nullopt);
        // saved is captured by value because the returned guard outlives this function's frame.
        return qScopeGuard([saved] {
            for (const auto& [n, v] : saved)
                v ? qputenv(n, *v) : qunsetenv(n);
            // Rereads the registry so its cached contents match the restored variables.
            Registry::Reload();
        });
    }

    // Writes the file, points ZENTAR_REGISTRY at it and reloads; without the reload the previous
    // contents would stay in effect.
    void UseRegistry(const std::string& text)
    {
        WriteFile(dir.filePath("registry.ini"), text);
        qputenv("ZENTAR_REGISTRY", dir.filePath("registry.ini").toUtf8());
        Registry::Reload();
    }

private slots:
    void initTestCase()
    {
        SetACP(936);
        oldRegistry = qgetenv("ZENTAR_REGISTRY");
    }
    void cleanupTestCase() { qputenv("ZENTAR_REGISTRY", oldRegistry); }

    void callsByNameIgnoringCase()
    {
        Variant obj{DispatchPtr(std::make_shared<Counter>())};
        QCOMPARE(OleCall(obj, "Increment", {5}).AsInteger(), 5);
        // Member names match without regard to case, and an int16_t argument is accepted by
        // AsInteger; the count goes 5 + 2 = 7.
        QCOMPARE(OleCall(obj, "INCREMENT", {Variant(int16_t(2))}).AsInteger(), 7);
        QCOMPARE(OleGet(obj, "value").AsInteger(), 7);
        OlePut(obj, "Value", Variant(40));
        QCOMPARE(OleGet(obj, "Value").AsInteger(), 40);
    }

    void byReferenceArguments()
    {
        Variant obj{DispatchPtr(std::make_shared<Counter>())};
        Variant head, tail;
        Variant text("TJ001,TJ002");
        // ByRef lets the callee's writes to its second and third arguments reach head and tail.
        QVERIFY(OleCall(obj, "Split", {text, ByRef(head), ByRef(tail)}).AsBoolean());
        QCOMPARE(head.AsText(), std::string("TJ001"));
        QCOMPARE(tail.AsText(), std::string("TJ002"));
        // A value argument is a copy: the callee's writes do not reach the caller.
        Variant a, b;
        OleCall(obj, "Split", {Variant("x,y"), a, b});
        QVERIFY(a.IsEmpty() && b.IsEmpty());
    }

    void unknownMembersAndNonObjects()
    {
        Variant obj{DispatchPtr(std::make_shared<Counter>())};
        try {
            // The error message names the unknown member in quotes.
            OleCall(obj, "DependencyVersion");
            QFAIL("no error");
        } catch (const EOleError& e) {
            QVERIFY(e.Message().find("'DependencyVersion'") != std::string::npos);
        }
        QVERIFY_THROWS_EXCEPTION(EOleError, OlePut(obj, "Increment", Variant(1)));  // no put of that name
        QVERIFY_THROWS_EXCEPTION(EOleError, OleCall(obj, "Increment"));              // missing argument
        // An empty variant, a null dispatch pointer and a text value all raise EVariantError
        // instead of EOleError, because none of them is an object to look a member up on.
        QVERIFY_THROWS_EXCEPTION(EVariantError, OleCall(Variant(), "Anything"));
        QVERIFY_THROWS_EXCEPTION(EVariantError, OleCall(Variant(DispatchPtr()), "Anything"));
        QVERIFY_THROWS_EXCEPTION(EVariantError, OleCall(Variant("text"), "Anything"));
    }

    void createInProcessFactory()
    {
        int made = 0;
        RegisterOleFactory("Test.Counter", [&](const std::string&) {
            ++made;
            return std::make_shared<Counter>();
        });
        // Each creation calls the factory again, so made reaches 2 and the two objects are
        // separate.
        Variant a = CreateOleObject("test.counter");  // names compare without case
        Variant b = CreateOleObject("Test.Counter");
        QCOMPARE(made, 2);
        OleCall(a, "Increment", {1});
        // a was incremented to 1, but b still reads 0.
        QCOMPARE(OleGet(b, "Value").AsInteger(), 0);  // two independent objects
        UnregisterOleFactory("Test.Counter");
        // An empty registry means the name cannot be found there either once the factory is gone,
        // so creation raises EOleSysError.
        UseRegistry("");
        QVERIFY_THROWS_EXCEPTION(EOleSysError, CreateOleObject("Test.Counter"));
    }

    void createFromRegisteredLibrary()
    {
        // Five classes cover each outcome: one that works, one with no Library value, one whose
        // library file does not exist, one whose factory symbol is absent, and one whose factory
        // returns nullptr because MakeTestObject only makes "Test.Greeter".
        UseRegistry("[HKEY_CLASSES_ROOT\\Test.Greeter]\nLibrary=" + std::string(TEST_AUTOMATION_LIB) +
                    "\nFactory=MakeTestObject\n"
                    "[HKEY_CLASSES_ROOT\\Test.NoLibrary]\nFactory=MakeTestObject\n"
                    "[HKEY_CLASSES_ROOT\\Test.Missing]\nLibrary=nowhere/libnothing.so\n"
                    "[HKEY_CLASSES_ROOT\\Test.WrongFactory]\nLibrary=" + std::string(TEST_AUTOMATION_LIB) +
                    "\nFactory=NoSuchSymbol\n"
                    "[HKEY_CLASSES_ROOT\\Test.Other]\nLibrary=" + std::string(TEST_AUTOMATION_LIB) +
                    "\nFactory=MakeTestObject\n");
        Variant g = CreateOleObject("Test.Greeter");
        QCOMPARE(OleCall(g, "Hello", {"world"}).AsText(), std::string("hello world"));

        // Returns the EOleSysError message, or "created" if no error was raised.
        auto refusal = [](const char* name) {
            try {
                CreateOleObject(name);
                return std::string("created");
            } catch (const EOleSysError& e) {
                return e.Message();
            }
        };
        QVERIFY(refusal("Nobody.Knows").find("\"Nobody.Knows\" is not registered") != std::string::npos);
        QVERIFY(refusal("Test.NoLibrary").find("\"Library\"") != std::string::npos);
        QVERIFY(refusal("Test.Missing").find("Cannot load") != std::string::npos);
        QVERIFY(refusal("Test.WrongFactory").find("NoSuchSymbol") != std::string::npos);
        QVERIFY(refusal("Test.Other").find("does not make objects") != std::string::npos);
    }

    void registryReadsKeysAndValues()
    {
        // The file exercises a byte-order mark, a comment, spaces around a name and value, quoted
        // names and values, UTF-8 text, a hexadecimal dword (1a gives "26"), @ for the default
        // value, and a key written with HKLM, forward slashes and a trailing slash.
        UseRegistry("\xEF\xBB\xBF; a comment\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\n"
                    "ClientPath = /opt/zentar/client \n"
                    "\"UseKBIG5\"=\"0\"\n"
                    "Company=\xE5\x91\x98\xE5\xB7\xA5\n"  // UTF-8 in the file
                    "Count=dword:0000001a\n"
                    "@=default\n"
                    "[HKLM/Software/Other/]\n"
                    "x=1\n");
        // Key paths and value names match without regard to case.
        RegistryKey key = Registry::Open(RootKey::LocalMachine, "software\\qvr\\marshal");
        QVERIFY(key.Exists());
        QCOMPARE(key.ReadString("CLIENTPATH"), std::string("/opt/zentar/client"));
        QCOMPARE(key.ReadString("UseKBIG5"), std::string("0"));
        QCOMPARE(key.ReadString("Count"), std::string("26"));
        QCOMPARE(key.ReadString(""), std::string("default"));
        // UTF-8 in the file is returned in the process code page, which initTestCase set to 936.
        QCOMPARE(key.ReadString("Company"), std::string("\xD4\xB1\xB9\xA4"));  // ANSI in the process code page
        QVERIFY(!key.ValueExists("Missing"));
        QCOMPARE(key.ReadString("Missing"), std::string());
        // A key exists when it is the parent of a section, even with no section of its own.
        QVERIFY(Registry::Open(RootKey::LocalMachine, "Software\\QVR").Exists());  // a parent key
        QVERIFY(!Registry::Open(RootKey::LocalMachine, "Software\\Nothing").Exists());
        QVERIFY(!Registry::Open(RootKey::CurrentUser, "Software\\QVR\\Marshal").Exists());
        QCOMPARE(Registry::Open(RootKey::LocalMachine, "Software\\Other").ReadString("x"), std::string("1"));
        QVERIFY(Registry::Diagnostics().empty());
    }

    void malformedRegistryLinesAreReportedAndSkipped()
    {
        // Four faults are present: a value before any section, an unclosed bracket, a line with no
        // equals sign, and a dword that is not hexadecimal.
        UseRegistry("orphan=1\n[HKEY_LOCAL_MACHINE\\A\nno equals sign\n[HKEY_LOCAL_MACHINE\\B]\nok=yes\nbad=dword:xyz\n");
        auto diags = Registry::Diagnostics();
        QCOMPARE(diags.size(), size_t(4));
        QVERIFY(diags[0].find("line 1") != std::string::npos);
        QCOMPARE(Registry::Open(RootKey::LocalMachine, "B").ReadString("ok"), std::string("yes"));
        // The bad dword value is dropped while the rest of its section is kept.
        QVERIFY(!Registry::Open(RootKey::LocalMachine, "B").ValueExists("bad"));
    }

    void missingRegistryFileIsEmpty()
    {
        auto restore = RestoreEnvironment({"ZENTAR_REGISTRY"});
        qputenv("ZENTAR_REGISTRY", dir.filePath("absent.ini").toUtf8());
        Registry::Reload();
        QVERIFY(!Registry::Open(RootKey::LocalMachine, "Software\\QVR\\Marshal").Exists());
    }

    void loginNameAndTemporaryFolder()
    {
        auto restore = RestoreEnvironment({"LOGNAME", "USER", "TMPDIR"});
        // The account's name when the system knows the account, else the
        // environment's: whatever this machine's account is called.
        const passwd* pw = getpwuid(geteuid());
        // Empty when the system has no entry for the account.
        const std::string account = pw && pw->pw_name ? pw->pw_name : "";
        qputenv("LOGNAME", "clerk01");
        qputenv("USER", "clerk02");
        // Lookup order is the account's name, then LOGNAME, then USER; with no account known and
        // both variables unset, the result is empty.
        QCOMPARE(GetLoginName(), account.empty() ? std::string("clerk01") : account);
        qunsetenv("LOGNAME");
        QCOMPARE(GetLoginName(), account.empty() ? std::string("clerk02") : account);
        qunsetenv("USER");
        QCOMPARE(GetLoginName(), account);

        // The trailing slash given here must not appear in the result.
        qputenv("TMPDIR", dir.path().toUtf8() + "/");
        QCOMPARE(QString::fromStdString(GetTempFolder()), dir.path());  // no trailing separator
    }

    void registryFileLocation()
    {
        auto restore = RestoreEnvironment({"XDG_CONFIG_HOME", "ZENTAR_REGISTRY"});
        qunsetenv("ZENTAR_REGISTRY");
        qputenv("XDG_CONFIG_HOME", "/cfg");
        // Without ZENTAR_REGISTRY the file is zentar/registry.ini under XDG_CONFIG_HOME; once the
        // variable is set, it wins.
        QCOMPARE(Registry::FileName(), std::string("/cfg/zentar/registry.ini"));
        qputenv("ZENTAR_REGISTRY", "/x/r.ini");
        QCOMPARE(Registry::FileName(), std::string("/x/r.ini"));
    }
};

ZENTAR_TEST_MAIN(TstDispatch)
#include "tst_dispatch.moc"
