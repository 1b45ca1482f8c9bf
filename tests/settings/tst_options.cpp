// The per-user settings kept by the server: the XML routines every reader of
// them shares, the number display formats, and the options dialog (what it
// reads, what it stores, and what it tells the clerk when the server
// refuses).
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "settings/UserDefine.h"

using namespace zentar;

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void readXmlValue_data();
    void readXmlValue();
    void loadXmlTextThatDoesNotParseHasNoRoot();
    void readFlag_data();
    void readFlag();
    void numberFormats_data();
    void numberFormats();
};

// ---------------------------------------------------------------- XML routines

void TestOptions::readXmlValue_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("expected");

    const QString doc = "<Setting Enabled=\"True\"><Grid Width=\"120\">  wide </Grid>"
                        "<Grid Width=\"80\">narrow</Grid><Name>甲<b>乙</b></Name><Empty/></Setting>";
    QTest::newRow("element text, surrounding blanks dropped") << doc << "Grid" << "" << "wide";
    QTest::newRow("first of several matches") << doc << "Grid" << "  " << "wide";
    QTest::newRow("attribute of the first match") << doc << "Grid" << "Width" << "120";
    QTest::newRow("attribute name trimmed") << doc << "Grid" << " Width " << "120";
    QTest::newRow("attribute of the document element") << doc << "." << "Enabled" << "True";
    QTest::newRow("predicate selects the node") << doc << "Grid[@Width='80']" << "" << "narrow";
    QTest::newRow("text of nested elements, non-ASCII") << doc << "Name" << "" << "甲乙";
    QTest::newRow("present but empty: empty, not the default") << doc << "Empty" << "" << "";
    QTest::newRow("missing node") << doc << "Nothing" << "" << "dflt";
    QTest::newRow("missing attribute") << doc << "Grid" << "Height" << "dflt";
    QTest::newRow("malformed XML") << "<Setting><Grid>wide</Setting>" << "Grid" << "" << "dflt";
    QTest::newRow("truncated XML, the read part not used") << "<Setting><Grid>wide</Grid>" << "Grid" << ""
                                                           << "dflt";
    QTest::newRow("empty text") << "" << "Grid" << "" << "dflt";
    QTest::newRow("invalid path") << doc << "Grid[" << "" << "dflt";
}

void TestOptions::readXmlValue()
{
    QFETCH(QString, xml);
    QFETCH(QString, path);
    QFETCH(QString, attribute);
    QFETCH(QString, expected);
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

    auto answer = [](const char* value) { return QString("<S><Flag>%1</Flag><Other>True</Other></S>").arg(value); };
    for (bool d : {false, true}) {
        const char* tag = d ? " (default true)" : " (default false)";
        QTest::newRow(QByteArray("True") + tag) << answer("True") << d << true;
        QTest::newRow(QByteArray("TRUE") + tag) << answer("TRUE") << d << true;
        QTest::newRow(QByteArray("true with a blank") + tag) << answer("true ") << d << true;
        QTest::newRow(QByteArray("1 is not true") + tag) << answer("1") << d << false;
        QTest::newRow(QByteArray("False") + tag) << answer("False") << d << false;
        QTest::newRow(QByteArray("empty element") + tag) << answer("") << d << false;
        QTest::newRow(QByteArray("missing key") + tag) << "<S><Other>True</Other></S>" << d << d;
        QTest::newRow(QByteArray("key only as attribute") + tag) << "<S Flag=\"True\"/>" << d << d;
        QTest::newRow(QByteArray("key deeper down") + tag) << "<S><X><Flag>True</Flag></X></S>" << d << d;
        QTest::newRow(QByteArray("empty answer") + tag) << "" << d << d;
        QTest::newRow(QByteArray("blank answer") + tag) << "   " << d << d;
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

    QTest::newRow("quantity, separators and zeros") << true << true << 3 << "#,##0.000" << "9,999,999.900";
    QTest::newRow("quantity, neither") << false << false << 3 << "###0.###" << "9999999.9";
    QTest::newRow("money 2, both") << true << true << 2 << "#,##0.00" << "9,999,999.90";
    QTest::newRow("money 2, separators only") << true << false << 2 << "#,##0.##" << "9,999,999.9";
    QTest::newRow("money 2, zeros only") << false << true << 2 << "###0.00" << "9999999.90";
    QTest::newRow("money 2, neither") << false << false << 2 << "###0.##" << "9999999.9";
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

ZENTAR_TEST_MAIN(TestOptions)
#include "tst_options.moc"
