// The per-user settings kept by the server: the XML routines every reader of
// them shares, the number display formats, and the options dialog (what it
// reads, what it stores, and what it tells the clerk when the server
// refuses).
#include "TestMain.h"
#include "broker/Brokers.h"
#include "controls/BitCheckBox.h"
#include "controls/ExtPageControl.h"
#include "forms/ProgramForm.h"
#include "forms/QVForm.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/data/DB.h"
#include "settings/OptionsDlg.h"
#include "settings/UserDefine.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>

#include <map>
#include <memory>
#include <set>

using namespace zentar;

namespace {

// Twenty asterisks: the program part of each write that applies to every program. The expected
// writes below use it for keep-on-add, focus-on-page-one and the number fragment; colour
// management and fast input use the program code instead.
const std::string kAll(20, '*');

// Builds the exact NumberFieldsSetting text the dialog sends, with quantity zero filling, quantity
// separators, money zero filling and money separators in that order. It is compared as text, so
// the two blanks between elements matter. With everything at its default True, clicking only money
// zero filling expects Fragment("True", "True", "False", "True").
std::string Fragment(const char* qz, const char* qt, const char* mz, const char* mt)
{
    return std::string("<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>") + qz +
           "</QuantityFieldAutoZero>  <QuantityFieldThousand>" + qt + "</QuantityFieldThousand>  <MoneyFieldAutoZero>" +
           mz + "</MoneyFieldAutoZero>  <MoneyFieldThousand>" + mt + "</MoneyFieldThousand></NumberFieldsSetting>";
}

// Makes AutoObject::Member public so FakeServer can register the GETCOUNTER handler on its
// counter.
class Service : public AutoObject {
public:
    using AutoObject::Member;
};

// The server's per-user settings: what GetUserDefine answers per section,
// every SetUserDefine as "program|path|value", and paths it refuses to store
// (as a server that lost its database would: an EOleError).
struct FakeServer {
    // Handed to each owner's broker as its Counter, wrapped in a dispatch pointer, so every server
    // call from the dialog lands in the handler below.
    std::shared_ptr<Service> counter = std::make_shared<Service>();
    // Answers to GetUserDefine, keyed by section name; a section not in the map is answered with
    // empty text.
    std::map<std::string, std::string> sections;
    std::vector<std::string> reads;   // "company|user|program|section"
    std::vector<std::string> writes;  // "program|path|value"
    // Paths (the fourth argument of SetUserDefine) for which the store fails with an EOleError
    // instead of recording the write.
    std::set<std::string> refused;

    FakeServer()
    {
        // Every call arrives as GETCOUNTER with the function name first and an argument array
        // second. The lambda captures this, so each test declares its server before the owner and
        // dialog, and the server is destroyed after them.
        counter->Member("GETCOUNTER", [this](VariantArgs& a) -> Variant {
            const std::string name = a[0].AsText();
            const Variant& p = a[1];
            // Reads argument i of the array as wide text and converts it to UTF-8, so records and
            // comparisons use plain std::string.
            auto at = [&](int32_t i) { return WideToUtf8(p[i].AsWide()); };
            if (name == "GetUserDefine") {
                reads.push_back(at(0) + "|" + at(1) + "|" + at(2) + "|" + at(3));
                // The section is the fourth argument. An unknown section gives an empty wide
                // string, which the dialog must take as nothing stored.
                auto it = sections.find(at(3));
                return Variant(Utf8ToWide(it == sections.end() ? std::string() : it->second));
            }
            if (name == "SetUserDefine") {
                // A write with another company or user fails, so a wrong broker setting shows up
                // as a refused save rather than a recorded one.
                if (at(0) != "DEMO" || at(1) != "U001")
                    throw EOleError("SetUserDefine: wrong company or user");
                // Checked before recording, so a refused path never appears in writes; the refusal
                // tests rely on this.
                if (refused.count(at(3)))
                    throw EOleError("SetUserDefine: the settings store is not available");
                writes.push_back(at(2) + "|" + at(3) + "|" + at(4));
                return Variant(std::u16string());
            }
            // Any other function name fails, so an unexpected server call from the dialog breaks
            // the test.
            throw EOleError("no server function " + name);
        });
    }
};

// A program form. As a document form it also reads the entry settings
// (recording what it was asked with) and knows the local money decimals.
class OwnerForm : public TQVForm, public IProgramForm {
public:
    // The company, user and program set here are the ones the fake's SetUserDefine insists on and
    // the ones reads are recorded with ("DEMO|U001|QTMI22|...").
    explicit OwnerForm(FakeServer& server)
    {
        setWindowTitle("QTMI22");
        broker = new TBrokers(this, nullptr);
        broker->CompanyID = "DEMO";
        broker->UserID = "U001";
        broker->ProgramID = "QTMI22";
        broker->Counter = Variant(DispatchPtr(server.counter));
    }
    // These IProgramForm answers are fixed. The dialog's constructor rejects an owner without this
    // interface (see ownerMustBeAProgramForm).
    TQVForm* ProgramWindow() override { return this; }
    TBrokers* ProgramBroker() const override { return broker; }
    int ProgramDateType() const override { return 1; }
    std::string ProgramDateSeparator() const override { return "/"; }
    std::string ProgramCode() const override { return "QTMI22"; }
    void ProgramF2Pressed(int&, QWidget*) override {}

    TBrokers* broker;
};

// Adds IUserSettingsOwner to a program form; only such an owner is asked for the entry settings
// and the money decimals.
class DocumentOwner : public OwnerForm, public IUserSettingsOwner {
public:
    using OwnerForm::OwnerForm;
    // Records each question as "section/key=default" so tests can check the keys and defaults the
    // dialog uses. It answers from inputs, or with the default when the key is absent; inputs
    // stays empty in these tests, so defaults always win.
    bool ReadInputSetting(const std::string& section, const std::string& key, bool defaultValue) override
    {
        asked.push_back(section + "/" + key + "=" + (defaultValue ? "True" : "False"));
        auto it = inputs.find(section + "/" + key);
        return it == inputs.end() ? defaultValue : it->second;
    }
    // examplesFollowTheBoxes sets this to 0, 4 and -1 to check how the money sample follows it.
    int LocalMoneyDecimals() override { return moneyDecimals; }

    std::map<std::string, bool> inputs;
    std::vector<std::string> asked;
    int moneyDecimals = 2;
};

// The dialog is released through Free, not delete.
struct Freer {
    void operator()(TQVForm* f) const { f->Free(); }
};
using DialogPtr = std::unique_ptr<TfrmOptions, Freer>;

// The dialog as the clerk meets it: created and shown.
DialogPtr Open(OwnerForm& owner)
{
    // Construction, AfterConstruction and show run in this order before a test looks at boxes or
    // server calls.
    DialogPtr d(new TfrmOptions(&owner));
    d->AfterConstruction();
    d->show();
    return d;
}

TBitCheckBox* Box(TfrmOptions& d, const QString& name)
{
    // A wrong name stops the whole run through qFatal, so a mistyped box name in a data row cannot
    // pass unnoticed.
    auto* b = d.findChild<TBitCheckBox*>(name);
    if (!b)
        qFatal("no box %s", qPrintable(name));
    return b;
}

// Turns the recorded calls into a QStringList so QCOMPARE prints both lists when they differ.
QStringList Q(const std::vector<std::string>& v)
{
    QStringList l;
    for (const std::string& s : v)
        l << QString::fromStdString(s);
    return l;
}

}  // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    // A Chinese desktop: the captions and messages are GB text.
    void initTestCase() { SetACP(936); }
    void readXmlValue_data();
    void readXmlValue();
    void loadXmlTextThatDoesNotParseHasNoRoot();
    void readFlag_data();
    void readFlag();
    void numberFormats_data();
    void numberFormats();

    // Each dialog test builds its own FakeServer and owner, so no calls or refusals carry over
    // between rows.
    void loadsStoredSettings_data();
    void loadsStoredSettings();
    void okSendsOnlyWhatChanged_data();
    void okSendsOnlyWhatChanged();
    void cancelSendsNothing();
    void refusedSaveNamesSettingsAndStaysOpen_data();
    void refusedSaveNamesSettingsAndStaysOpen();
    void examplesFollowTheBoxes_data();
    void examplesFollowTheBoxes();
    void typeListShowsItsPanel();
    void ownerMustBeAProgramForm();
};

// ---------------------------------------------------------------- XML routines

void TestOptions::readXmlValue_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("expected");

    // Two Grid elements with different widths test first-match rules; Name holds nested text and
    // Empty is present but has no text.
    const QString doc = "<Setting Enabled=\"True\"><Grid Width=\"120\">  wide </Grid>"
                        "<Grid Width=\"80\">narrow</Grid><Name>甲<b>乙</b></Name><Empty/></Setting>";
    // An empty attribute name reads the element's text, with leading and trailing blanks trimmed.
    QTest::newRow("element text, surrounding blanks dropped") << doc << "Grid" << "" << "wide";
    // An attribute name of only blanks is trimmed to empty, so it too reads the element text.
    QTest::newRow("first of several matches") << doc << "Grid" << "  " << "wide";
    QTest::newRow("attribute of the first match") << doc << "Grid" << "Width" << "120";
    QTest::newRow("attribute name trimmed") << doc << "Grid" << " Width " << "120";
    // The path "." addresses the document element itself.
    QTest::newRow("attribute of the document element") << doc << "." << "Enabled" << "True";
    QTest::newRow("predicate selects the node") << doc << "Grid[@Width='80']" << "" << "narrow";
    QTest::newRow("text of nested elements, non-ASCII") << doc << "Name" << "" << "甲乙";
    // A present but empty node returns empty text; only a missing node or attribute returns the
    // default.
    QTest::newRow("present but empty: empty, not the default") << doc << "Empty" << "" << "";
    QTest::newRow("missing node") << doc << "Nothing" << "" << "dflt";
    QTest::newRow("missing attribute") << doc << "Grid" << "Height" << "dflt";
    QTest::newRow("malformed XML") << "<Setting><Grid>wide</Setting>" << "Grid" << "" << "dflt";
    // The parser could read Grid from this prefix, but an unfinished document must give the
    // default.
    QTest::newRow("truncated XML, the read part not used") << "<Setting><Grid>wide</Grid>" << "Grid" << ""
                                                           << "dflt";
    QTest::newRow("empty text") << "" << "Grid" << "" << "dflt";
    // An XPath that does not compile answers the default rather than failing.
    QTest::newRow("invalid path") << doc << "Grid[" << "" << "dflt";
}

void TestOptions::readXmlValue()
{
    QFETCH(QString, xml);
    QFETCH(QString, path);
    QFETCH(QString, attribute);
    QFETCH(QString, expected);
    // The default "dflt" is distinct from any value in the rows, so a missing value cannot be
    // confused with an empty one.
    QCOMPARE(QString::fromStdString(
                 ReadXMLValue(xml.toStdString(), path.toStdString(), attribute.toStdString(), "dflt")),
             expected);
}

void TestOptions::loadXmlTextThatDoesNotParseHasNoRoot()
{
    // A broken text must not pass for the part of it that parsed.
    QVERIFY(!LoadXMLText("<a><b>1</b>")->document_element());
    QVERIFY(!LoadXMLText("not xml")->document_element());
    QCOMPARE(std::string(LoadXMLText("<a><b>1</b></a>")->document_element().name()), std::string("a"));
    QVERIFY(!NewXMLDocument()->document_element());
}

void TestOptions::readFlag_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    // Flag has a sibling Other that is always True, so a row can only pass by reading Flag itself.
    auto answer = [](const char* value) { return QString("<S><Flag>%1</Flag><Other>True</Other></S>").arg(value); };
    // Each row runs with both defaults. Where expected is d, the default was used; where it is
    // fixed, the stored value won over the default.
    for (bool d : {false, true}) {
        const char* tag = d ? " (default true)" : " (default false)";
        QTest::newRow(QByteArray("True") + tag) << answer("True") << d << true;
        QTest::newRow(QByteArray("TRUE") + tag) << answer("TRUE") << d << true;
        QTest::newRow(QByteArray("true with a blank") + tag) << answer("true ") << d << true;
        // Only the word true counts, in any case and trimmed, so "1" and an empty element read as
        // false even with default true.
        QTest::newRow(QByteArray("1 is not true") + tag) << answer("1") << d << false;
        QTest::newRow(QByteArray("False") + tag) << answer("False") << d << false;
        QTest::newRow(QByteArray("empty element") + tag) << answer("") << d << false;
        QTest::newRow(QByteArray("missing key") + tag) << "<S><Other>True</Other></S>" << d << d;
        // Only a direct child element of the root is read; the key as an attribute or deeper down
        // falls back to the default.
        QTest::newRow(QByteArray("key only as attribute") + tag) << "<S Flag=\"True\"/>" << d << d;
        QTest::newRow(QByteArray("key deeper down") + tag) << "<S><X><Flag>True</Flag></X></S>" << d << d;
        QTest::newRow(QByteArray("empty answer") + tag) << "" << d << d;
        QTest::newRow(QByteArray("blank answer") + tag) << "   " << d << d;
        // A malformed answer gives the default even though its Flag says False.
        QTest::newRow(QByteArray("malformed answer") + tag) << "<S><Flag>False</Flag>" << d << d;
    }
}

void TestOptions::readFlag()
{
    QFETCH(QString, xml);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    QCOMPARE(ReadUserDefineFlag(xml.toStdString(), "Flag", defaultValue), expected);
    // The server answers a wide string; an older one ANSI text.
    QCOMPARE(ReadUserDefineFlag(Variant(xml.toStdU16String()), "Flag", defaultValue), expected);
    // ANSI text is converted with the process code page, which initTestCase sets to 936.
    QCOMPARE(ReadUserDefineFlag(Variant(Utf8ToAnsi(xml.toStdString())), "Flag", defaultValue), expected);
}

// ---------------------------------------------------------------- number formats

void TestOptions::numberFormats_data()
{
    QTest::addColumn<bool>("thousand");
    QTest::addColumn<bool>("autoZero");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("example");  // 9999999.9

    // Separators choose "#,##0" over "###0"; zero filling writes each decimal as "0" instead of
    // "#". Here 3 decimals give "#,##0.000", and 9999999.9 shows as "9,999,999.900".
    QTest::newRow("quantity, separators and zeros") << true << true << 3 << "#,##0.000" << "9,999,999.900";
    QTest::newRow("quantity, neither") << false << false << 3 << "###0.###" << "9999999.9";
    QTest::newRow("money 2, both") << true << true << 2 << "#,##0.00" << "9,999,999.90";
    QTest::newRow("money 2, separators only") << true << false << 2 << "#,##0.##" << "9,999,999.9";
    QTest::newRow("money 2, zeros only") << false << true << 2 << "###0.00" << "9999999.90";
    QTest::newRow("money 2, neither") << false << false << 2 << "###0.##" << "9999999.9";
    // With zero decimals the format keeps its trailing dot, and the example rounds 9999999.9 to
    // 10,000,000.
    QTest::newRow("money 0, separators") << true << true << 0 << "#,##0." << "10,000,000";
    QTest::newRow("money 0, neither") << false << false << 0 << "###0." << "10000000";
}

void TestOptions::numberFormats()
{
    QFETCH(bool, thousand);
    QFETCH(bool, autoZero);
    QFETCH(int, decimals);
    QFETCH(QString, format);
    QFETCH(QString, example);
    const std::string f = NumberDisplayFormat(thousand, autoZero, decimals);
    QCOMPARE(QString::fromStdString(f), format);
    QCOMPARE(QString::fromStdString(TNumericField::FormatNumber(f, 9999999.9)), example);
}

// ---------------------------------------------------------------- the dialog

void TestOptions::loadsStoredSettings_data()
{
    QTest::addColumn<QString>("numbers");  // the stored NumberFieldsSetting answer
    QTest::addColumn<bool>("documentForm");
    QTest::addColumn<QString>("expected");  // the eight boxes, 1 checked, in table order

    // order: KeepOnAdd FocusPageOne ColorManage FastInput NumberThousand NumberAutoZero MoneyThousand MoneyAutoZero
    QTest::newRow("nothing stored: the defaults") << "" << true << "11011111";
    QTest::newRow("nothing stored, not a document form") << "" << false << "11011111";
    // TRUE sets quantity zero filling; "1" clears quantity separators; false clears money zero
    // filling; the missing money separators keep the default. Boxes 5 to 8 therefore read 0110.
    QTest::newRow("stored numbers, any case; 1 is not true")
        << "<NumberFieldsSetting Enabled=\"True\"><QuantityFieldAutoZero>TRUE</QuantityFieldAutoZero>"
           "<QuantityFieldThousand>1</QuantityFieldThousand><MoneyFieldAutoZero>false</MoneyFieldAutoZero>"
           "</NumberFieldsSetting>"
        << true << "11010110";
    // An unclosed answer is ignored as a whole, so the parsed False does not clear money
    // separators.
    QTest::newRow("answer that does not parse: the defaults") << "<NumberFieldsSetting><MoneyFieldThousand>False"
                                                            << true << "11011111";
}

void TestOptions::loadsStoredSettings()
{
    QFETCH(QString, numbers);
    QFETCH(bool, documentForm);
    QFETCH(QString, expected);
    FakeServer server;
    // A row with no numbers leaves the section out, so the fake answers empty text.
    if (!numbers.isEmpty())
        server.sections["NumberFieldsSetting"] = numbers.toStdString();
    // The owner is declared before the dialog, so the dialog is freed first.
    std::unique_ptr<OwnerForm> owner(documentForm ? new DocumentOwner(server) : new OwnerForm(server));
    DialogPtr d = Open(*owner);

    QString states;
    for (TBitCheckBox* b : {d->chkKeepOnAdd, d->chkFocusPageOne, d->chkColorManage, d->chkFastInput,
                            d->chkNumberThousand, d->chkNumberAutoZero, d->chkMoneyThousand, d->chkMoneyAutoZero})
        states += b->Checked() ? '1' : '0';
    QCOMPARE(states, expected);
    // Opening reads exactly one server section. The entry settings come from the owner, not the
    // server.
    QCOMPARE(Q(server.reads), QStringList{"DEMO|U001|QTMI22|NumberFieldsSetting"});
    // The four entry boxes are asked in this order, each with its own default; colour management
    // alone defaults to False.
    if (auto* doc = dynamic_cast<DocumentOwner*>(owner.get()))
        QCOMPARE(Q(doc->asked), (QStringList{"InputSettings002/IsKeepOnAdd=True", "InputSettings001/IsFocusPageOne=True",
                                             "InputSettings003/IsColorManage=False",
                                             "InputSettings004/FastInputEnabled=True"}));
    QVERIFY(server.writes.empty());
}

void TestOptions::okSendsOnlyWhatChanged_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");  // "program|path|value" in order

    QTest::newRow("no change") << QStringList{} << QStringList{};
    // Clicking a box twice sends nothing: the dialog compares each box with the stored value, not
    // with the number of clicks.
    QTest::newRow("changed and changed back") << QStringList{"chkKeepOnAdd", "chkKeepOnAdd", "chkMoneyAutoZero",
                                                             "chkMoneyAutoZero"}
                                              << QStringList{};
    QTest::newRow("money zero filling only: the whole fragment once")
        << QStringList{"chkMoneyAutoZero"}
        << QStringList{QString::fromStdString(kAll + "|.|" + Fragment("True", "True", "False", "True"))};
    // Clearing quantity and money separators still sends one fragment, with both thousand values
    // False.
    QTest::newRow("two number boxes: still one call")
        << QStringList{"chkNumberThousand", "chkMoneyThousand"}
        << QStringList{QString::fromStdString(kAll + "|.|" + Fragment("True", "False", "True", "False"))};
    // Keep-on-add goes from its default True to False, for all programs.
    QTest::newRow("keep on add: all programs") << QStringList{"chkKeepOnAdd"}
                                               << QStringList{QString::fromStdString(kAll) +
                                                              "|InputSettings002/IsKeepOnAdd|False"};
    QTest::newRow("colour management: this program") << QStringList{"chkColorManage"}
                                                     << QStringList{"QTMI22|InputSettings003/IsColorManage|True"};
    // Writes follow a fixed order whatever the click order: the entry keys 002, 001, 003, 004,
    // then the number fragment.
    QTest::newRow("everything, in the stored order")
        << QStringList{"chkMoneyAutoZero", "chkFastInput", "chkColorManage", "chkFocusPageOne", "chkKeepOnAdd",
                       "chkNumberAutoZero"}
        << QStringList{QString::fromStdString(kAll) + "|InputSettings002/IsKeepOnAdd|False",
                       QString::fromStdString(kAll) + "|InputSettings001/IsFocusPageOne|False",
                       "QTMI22|InputSettings003/IsColorManage|True", "QTMI22|InputSettings004/FastInputEnabled|False",
                       QString::fromStdString(kAll + "|.|" + Fragment("False", "True", "False", "True"))};
}

void TestOptions::okSendsOnlyWhatChanged()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);
    FakeServer server;
    DocumentOwner owner(server);
    DialogPtr d = Open(owner);
    for (const QString& name : clicks)
        Box(*d, name)->Click();
    d->btnOK->click();
    QCOMPARE(Q(server.writes), expected);
    // A save with no refusal closes the dialog with mrOk and leaves nothing unstored.
    QCOMPARE(d->ModalResult, int(mrOk));
    QVERIFY(d->NotStored().empty());
    // What was sent is now what the server holds.
    for (const QString& name : clicks)
        QCOMPARE(d->Stored(Box(*d, name)), Box(*d, name)->Checked());
}

void TestOptions::cancelSendsNothing()
{
    FakeServer server;
    DocumentOwner owner(server);
    DialogPtr d = Open(owner);
    d->chkKeepOnAdd->Click();
    d->chkMoneyThousand->Click();
    d->btnCancel->click();
    QVERIFY(server.writes.empty());
    QCOMPARE(d->ModalResult, int(mrCancel));
    // Cancel keeps the stored values, which were True for both boxes.
    QVERIFY(d->Stored(d->chkKeepOnAdd));
    QVERIFY(d->Stored(d->chkMoneyThousand));
}

void TestOptions::refusedSaveNamesSettingsAndStaysOpen_data()
{
    QTest::addColumn<QStringList>("refused");  // paths the server refuses
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("named");     // in the message
    QTest::addColumn<QStringList>("notNamed");  // stored: not in the message
    QTest::addColumn<QStringList>("storedFirst");

    // Keep-on-add is refused but the fragment goes through. The message names the keep-on-add
    // caption and leaves out the zero-filling caption that was stored.
    QTest::newRow("one key refused, the numbers stored")
        << QStringList{"InputSettings002/IsKeepOnAdd"} << QStringList{"chkKeepOnAdd", "chkMoneyAutoZero"}
        << QStringList{"保存后继续录入下一笔"} << QStringList{"小数位自动补零"}
        << QStringList{QString::fromStdString(kAll + "|.|" + Fragment("True", "True", "False", "True"))};
    // Refusing "." fails the fragment, so both thousand-separator captions are named while colour
    // management is stored.
    QTest::newRow("numbers refused, the keys stored")
        << QStringList{"."} << QStringList{"chkColorManage", "chkNumberThousand", "chkMoneyThousand"}
        << QStringList{"使用(,)千位分隔符", "使用千位分隔符(,)"} << QStringList{"启用颜色管理"}
        << QStringList{"QTMI22|InputSettings003/IsColorManage|True"};
    QTest::newRow("everything refused")
        << QStringList{"InputSettings001/IsFocusPageOne", "InputSettings004/FastInputEnabled", "."}
        << QStringList{"chkFocusPageOne", "chkFastInput", "chkNumberAutoZero"}
        << QStringList{"修改时转至第一页", "启用模糊输入", "小数位自动补零"} << QStringList{} << QStringList{};
}

void TestOptions::refusedSaveNamesSettingsAndStaysOpen()
{
    QFETCH(QStringList, refused);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, named);
    QFETCH(QStringList, notNamed);
    QFETCH(QStringList, storedFirst);
    // A scripted message service replaces the real one. The guard restores it even when a check
    // fails early.
    auto messages = std::make_shared<ScriptedMessageService>();
    auto previous = SetMessageService(messages);
    auto restore = qScopeGuard([&] { SetMessageService(previous); });
    FakeServer server;
    for (const QString& path : refused)
        server.refused.insert(path.toStdString());
    DocumentOwner owner(server);
    DialogPtr d = Open(owner);
    for (const QString& name : clicks)
        Box(*d, name)->Click();

    d->btnOK->click();
    QCOMPARE(Q(server.writes), storedFirst);
    // A refusal keeps the dialog open with mrNone, so the clerk can retry.
    QCOMPARE(d->ModalResult, int(mrNone));  // stays open
    QVERIFY(d->isVisible());
    // One error message covers every refused setting.
    QCOMPARE(int(messages->Count()), 1);
    const MessageRequest shown = messages->Shown().front();
    QCOMPARE(shown.type, TMsgDlgType::mtError);
    // The message is decoded in its own code page, or the process one (936 here) when it gives
    // none.
    const QString text = ToQString(shown.text, shown.codePage ? shown.codePage : CP_ACP);
    for (const QString& n : named)
        QVERIFY2(text.contains(n), qPrintable(text));
    for (const QString& n : notNamed)
        QVERIFY2(!text.contains(n), qPrintable(text));
    // The message also carries the server's own error text.
    QVERIFY2(text.contains("settings store is not available"), qPrintable(text));
    QVERIFY(!d->NotStored().empty());
    // Each unstored box still has its old stored value, the opposite of its check.
    for (TBitCheckBox* b : d->NotStored())
        QCOMPARE(d->Stored(b), !b->Checked());

    // The server is back: OK sends only what was not stored, then closes.
    server.refused.clear();
    server.writes.clear();
    d->btnOK->click();
    QCOMPARE(d->ModalResult, int(mrOk));
    QCOMPARE(int(messages->Count()), 1);
    QCOMPARE(int(server.writes.size()), int(refused.size()));
    for (const std::string& w : server.writes) {
        // The second field of "program|path|value" is the path.
        const QString path = QString::fromStdString(w).section('|', 1, 1);
        QVERIFY2(refused.contains(path), w.c_str());
    }
}

void TestOptions::examplesFollowTheBoxes_data()
{
    QTest::addColumn<bool>("documentForm");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("money");

    // Quantity always shows three decimals; only money follows the owner's decimals.
    QTest::newRow("defaults, 2 decimals") << true << 2 << QStringList{} << "9,999,999.900" << "9,999,999.90";
    QTest::newRow("no separators, no zeros")
        << true << 2 << QStringList{"chkMoneyThousand", "chkMoneyAutoZero", "chkNumberThousand", "chkNumberAutoZero"}
        << "9999999.9" << "9999999.9";
    // With zero money decimals the sample rounds to 10,000,000.
    QTest::newRow("local currency without decimals") << true << 0 << QStringList{} << "9,999,999.900"
                                                     << "10,000,000";
    // Four decimals without zero filling show only the significant decimal.
    QTest::newRow("four decimals, no zeros") << true << 4 << QStringList{"chkMoneyAutoZero"} << "9,999,999.900"
                                             << "9,999,999.9";
    // An unknown currency (-1 decimals) falls back to two.
    QTest::newRow("unknown currency: 2") << true << -1 << QStringList{} << "9,999,999.900" << "9,999,999.90";
    // An owner that is not a document form gets two decimals, whatever the 5 in the row.
    QTest::newRow("not a document form: 2") << false << 5 << QStringList{} << "9,999,999.900" << "9,999,999.90";
}

void TestOptions::examplesFollowTheBoxes()
{
    QFETCH(bool, documentForm);
    QFETCH(int, decimals);
    QFETCH(QStringList, clicks);
    QFETCH(QString, quantity);
    QFETCH(QString, money);
    FakeServer server;
    std::unique_ptr<OwnerForm> owner;
    if (documentForm) {
        auto* doc = new DocumentOwner(server);
        doc->moneyDecimals = decimals;
        owner.reset(doc);
    } else {
        owner = std::make_unique<OwnerForm>(server);
    }
    DialogPtr d = Open(*owner);
    for (const QString& name : clicks)
        Box(*d, name)->Click();
    QCOMPARE(d->lblNumberSample->text(), quantity);
    QCOMPARE(d->lblMoneySample->text(), money);
}

void TestOptions::typeListShowsItsPanel()
{
    FakeServer server;
    DocumentOwner owner(server);
    DialogPtr d = Open(owner);
    // The dialog opens on its general page.
    QCOMPARE(d->pgcOptions->currentWidget(), static_cast<QWidget*>(d->tbsGeneral));
    QCOMPARE(d->lstType->count(), 2);
    QCOMPARE(d->lstType->item(0)->text(), QString("数值"));
    QCOMPARE(d->lstType->item(1)->text(), QString("金额"));
    QCOMPARE(d->windowTitle(), QString("选项"));
    // The first list row starts selected and shows only the quantity panel; choosing row 1 swaps
    // in the money panel.
    QCOMPARE(d->lstType->currentRow(), 0);
    QVERIFY(!d->pnlNumber->isHidden());
    QVERIFY(d->pnlMoney->isHidden());
    d->lstType->setCurrentRow(1);
    QVERIFY(d->pnlNumber->isHidden());
    QVERIFY(!d->pnlMoney->isHidden());
}

void TestOptions::ownerMustBeAProgramForm()
{
    TQVForm plain;
    // A form without IProgramForm cannot own the dialog; the constructor throws before anything is
    // read.
    QVERIFY_THROWS_EXCEPTION(EDialogOwnerError, TfrmOptions{&plain});
}

ZENTAR_TEST_MAIN(TestOptions)
#include "tst_options.moc"
