// The rules of document links apart from the widgets: the set of link field
// names, the definition queries, which definition row applies to a record
// and the condition handed to the other program, quotes and Chinese values
// included.
#include "TestMain.h"
#include "forms/DocLinks.h"
#include "platform/CodePage.h"
#include "platform/Variant.h"

#include <algorithm>

using namespace zentar;

namespace {

// GB text from a UTF-8 literal (the process code page is 936 here).
std::string GB(const QString& utf8) { return Utf8ToAnsi(utf8.toStdString(), 936); }
// Turns code page 936 bytes back into UTF-8 so results compare with the literals in the rows.
QString Shown(const std::string& gb) { return QString::fromStdString(AnsiToUtf8(gb, 936)); }

// Rows of the link-field query: "first|second" per row, "~" for a null.
Variant FieldRows(const QStringList& rows)
{
    // Builds the query answer as an array of row arrays. "~" becomes a Null, so that value cannot
    // itself appear in a row.
    std::vector<Variant> out;
    for (const QString& r : rows) {
        std::vector<Variant> row;
        for (const QString& v : r.split('|'))
            row.push_back(v == "~" ? Variant::Null() : Variant(AnsiToWide(GB(v))));
        out.push_back(VarArrayOf(row));
    }
    return VarArrayOf(out);
}

// A definition row: MR002..MR011 from "|"-separated texts.
Variant DefinitionRow(const QString& columns)
{
    // Every column becomes a wide string; empty texts between bars stay empty strings rather than
    // nulls.
    std::vector<Variant> row;
    for (const QString& v : columns.split('|'))
        row.push_back(Variant(AnsiToWide(GB(v))));
    return VarArrayOf(row);
}

}  // namespace

class TstDocLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    // ---------------------------------------------------------------- the set of names

    void linkFieldsFromTheDefinitions_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("linkFields");  // byte 3 shown as ";"
        // A row whose two fields are the same gives the name once.
        QTest::newRow("one-field link") << QStringList{"TJ011|TJ011"} << "TJ011";
        QTest::newRow("two fields") << QStringList{"TK003|TK004"} << "TK003;TK004";
        // A name that contains an earlier one, or is contained in it, is a name of its own.
        QTest::newRow("longer name first") << QStringList{"TJ0011|TJ0011", "TJ001|TJ001"} << "TJ0011;TJ001";
        QTest::newRow("shorter name first") << QStringList{"TJ001|TJ002", "TJ0011|TJ0011"} << "TJ001;TJ002;TJ0011";
        // Names are compared without case and keep the spelling first seen. "TJ011" and "Tj011"
        // repeat "tj011", so only TK003 is added.
        QTest::newRow("case does not make another name") << QStringList{"tj011|TJ011", "Tj011|TK003"} << "tj011;TK003";
        // " TJ011 " is trimmed; the empty second column and the null first column add nothing.
        QTest::newRow("blanks trimmed, empty and null left out")
            << QStringList{" TJ011 |", "~|TK004"} << "TJ011;TK004";
        QTest::newRow("no rows") << QStringList{} << "";
    }
    void linkFieldsFromTheDefinitions()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, linkFields);
        const std::string built = BuildLinkFields(FieldRows(rows));
        // The separator byte is shown as ";" so the expected value stays readable.
        QCOMPARE(QString::fromStdString(built).replace(QChar(kLinkNameSeparator), ';'), linkFields);
        // Never a separator at either end.
        QVERIFY(built.empty() || (built.front() != kLinkNameSeparator && built.back() != kLinkNameSeparator));
    }

    void aFieldIsALinkOnlyByItsWholeName_data()
    {
        QTest::addColumn<QString>("linkFields");  // ";" stands for byte 3
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("link");
        // Matching ignores case and trailing blanks of the field name, but needs the whole name.
        QTest::newRow("exact") << "TJ001;TJ002" << "TJ002" << true;
        QTest::newRow("other case") << "TJ001;tj002" << "Tj002" << true;
        QTest::newRow("padded field name") << "TJ001" << "TJ001  " << true;
        QTest::newRow("longer name") << "TJ001;TJ002" << "TJ0011" << false;
        QTest::newRow("part of a name") << "TJ0011" << "TJ001" << false;
        QTest::newRow("tail of a name") << "TJ001" << "J001" << false;
        // A field name that contains the separator does not match two names at once.
        QTest::newRow("two names as one") << "TJ001;TJ002" << "TJ001;TJ002" << false;
        // An empty field name does not match the empty piece after a trailing separator.
        QTest::newRow("empty field name") << "TJ001;" << "" << false;
        QTest::newRow("no links") << "" << "TJ001" << false;
    }
    void aFieldIsALinkOnlyByItsWholeName()
    {
        QFETCH(QString, linkFields);
        QFETCH(QString, field);
        QFETCH(bool, link);
        std::string names = linkFields.toStdString();
        // Converts the readable ";" back to the separator byte before the call.
        std::replace(names.begin(), names.end(), ';', kLinkNameSeparator);
        QCOMPARE(IsLinkField(names, field.toStdString()), link);
    }

    // ---------------------------------------------------------------- the queries

    void definitionQueriesQuoteTheirValues_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("fieldsSql");
        QTest::addColumn<QString>("definitionsSql");
        // The definitions query uppercases the field value (tj011 becomes TJ011) and compares it
        // with UPPER of both MR004 and MR005.
        QTest::newRow("plain") << "QTMI22" << "tj011" << "SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'QTMI22'"
                               << "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='QTMI22' and (UPPER(MR004)='TJ011' or "
                                  "UPPER(MR005)='TJ011')  order by MR011";
        // Each quote in a value is doubled, so Q'1 becomes 'Q''1' and the literal stays closed
        // only where intended.
        QTest::newRow("quotes") << "Q'1" << "F'X" << "SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'Q''1'"
                                << "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='Q''1' and (UPPER(MR004)='F''X' or "
                                   "UPPER(MR005)='F''X')  order by MR011";
    }
    void definitionQueriesQuoteTheirValues()
    {
        QFETCH(QString, program);
        QFETCH(QString, field);
        QFETCH(QString, fieldsSql);
        QFETCH(QString, definitionsSql);
        QCOMPARE(QString::fromStdString(LinkFieldsSql(program.toStdString())), fieldsSql);
        QCOMPARE(QString::fromStdString(LinkDefinitionsSql(program.toStdString(), field.toStdString())), definitionsSql);
    }

    // ---------------------------------------------------------------- which row applies

    void selectorChoosesTheRow_data()
    {
        QTest::addColumn<QStringList>("rows");  // MR002|MR003|...|MR011, in the server's order
        QTest::addColumn<QString>("selector");  // the selector field's text in the record
        QTest::addColumn<QString>("program");   // the chosen row's MR006; empty: none applies
        // Columns MR002 to MR011: MR003 is blank here, so there is no selector field; MR006 is the
        // program and MR011 the last column.
        const QString plain1 = "|   |TJ011|TJ011|P1|TJ001|TJ001|||1";
        const QString plain2 = "|   |TJ011|TJ011|P2|TJ001|TJ001|||2";
        QTest::newRow("no selector: the first row") << QStringList{plain2, plain1} << "" << "P1";
        // MR003 names selector field TJ003, and MR010 holds the value that must match the record's
        // text.
        const QStringList bySelector{"|TJ003|TJ011|TJ011|P1|TJ001|TJ001||1|1", "|TJ003|TJ011|TJ011|P2|TJ001|TJ001||2|2",
                                     "|TJ003|TJ011|TJ011|P3|TJ001|TJ001|| 2 |3"};
        // Rows two and three could both answer "2", and the expected result is the second row.
        QTest::newRow("selector value of the second row") << bySelector << "2" << "P2";
        // The record's text " 1 " still matches "1", so it is trimmed before the comparison.
        QTest::newRow("selector text padded") << bySelector << " 1 " << "P1";
        QTest::newRow("no row for the selector text") << bySelector << "9" << "";
        // The first row's empty value does not match the record's empty text, so an empty selector
        // value never applies.
        QTest::newRow("rows without a selector value never apply")
            << QStringList{"|TJ003|TJ011|TJ011|P1|TJ001|TJ001|||1", "|TJ003|TJ011|TJ011|P2|TJ001|TJ001||1|2"} << ""
            << "";
        // The values are compared as code page 936 bytes, so "促销" does not match.
        QTest::newRow("Chinese selector value")
            << QStringList{"|TJ004|TJ011|TJ011|P1|TJ001|TJ001||促销|1", "|TJ004|TJ011|TJ011|P2|TJ001|TJ001||内部员工限购|2"}
            << "内部员工限购" << "P2";
    }
    void selectorChoosesTheRow()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, selector);
        QFETCH(QString, program);
        std::vector<Variant> answer;
        for (const QString& r : rows)
            answer.push_back(DefinitionRow(r));
        const std::vector<TLinkDefinition> definitions = LinkDefinitionsOf(VarArrayOf(answer));
        // One definition is made per answer row.
        QCOMPARE(definitions.size(), size_t(rows.size()));
        std::vector<std::string> asked;
        // The callback stands for reading a field of the current record. It logs each field asked
        // for so the loop below can check them.
        const TLinkDefinition* chosen = ChooseLinkDefinition(definitions, [&](const std::string& field) {
            asked.push_back(field);
            return GB(selector);
        });
        // No applicable row gives null, shown as an empty program.
        QCOMPARE(chosen ? QString::fromStdString(chosen->Program) : QString(), program);
        // Only a selector field is ever read, and it is the first row's.
        for (const std::string& field : asked)
            QCOMPARE(QString::fromStdString(field), QString::fromStdString(definitions.front().SelectorField));
    }

    // ---------------------------------------------------------------- the condition

    void conditionForTheOtherProgram_data()
    {
        QTest::addColumn<QString>("sources");  // MR004|MR005
        QTest::addColumn<QString>("targets");  // MR007|MR008
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("v1");
        QTest::addColumn<QString>("v2");
        // Type 1 builds the condition with "||" concatenation; type 0 uses "+" and SUBSTRING.
        QTest::addColumn<int>("sqlType");
        QTest::addColumn<QString>("condition");  // empty: nothing to follow
        // One field into one column.
        QTest::newRow("one field") << "TJ011|TJ011" << "TB001|TB001" << "" << "A1" << "A1" << 1 << "TB001='A1'";
        QTest::newRow("one field, quote in the value")
            << "TJ011|TJ011" << "TB001|TB001" << "" << "O'Neil" << "O'Neil" << 1 << "TB001='O''Neil'";
        // Doubling every quote keeps the injected text inside one literal.
        QTest::newRow("one field, closing the literal")
            << "TJ011|TJ011" << "TB001|TB001" << "" << "x' or '1'='1" << "" << 1 << "TB001='x'' or ''1''=''1'";
        QTest::newRow("one field, Chinese") << "TJ011|TJ011" << "TB001|TB001" << "" << "张三" << "张三" << 0
                                            << "TB001='张三'";
        // A non-blank value is compared exactly as given, blanks included.
        QTest::newRow("one field, kept as it is") << "TJ011|TJ011" << "TB001|TB001" << "" << " A1 " << "" << 1
                                                  << "TB001=' A1 '";
        // A blank value gives an empty condition, meaning there is nothing to follow.
        QTest::newRow("one field, blank") << "TJ011|TJ011" << "TB001|TB001" << "" << "  " << "  " << 1 << "";
        // Two fields into two columns.
        QTest::newRow("two fields, two columns")
            << "TK003|TK004" << "TB001|TB002" << "" << "A" << "B" << 1 << "TB001='A' and TB002='B'";
        // While one value is non-empty both columns are compared, the empty one as ''.
        QTest::newRow("two fields, one empty")
            << "TK003|TK004" << "TB001|TB002" << "" << "" << "B'" << 1 << "TB001='' and TB002='B'''";
        QTest::newRow("two fields, both empty") << "TK003|TK004" << "TB001|TB002" << "" << " " << "" << 1 << "";
        // Two fields into one column.
        QTest::newRow("two fields joined by the separator")
            << "TK003|TK004" << "TB001|TB001" << "-" << "A" << "B" << 1 << "TB001='A-B'";
        QTest::newRow("two fields joined directly") << "TK003|TK004" << "TB001|TB001" << "" << "A" << "B" << 0 << "TB001='AB'";
        // a' plus the separator ' plus b gives a''b, and doubling every quote turns that into
        // a''''b.
        QTest::newRow("two fields joined, quotes") << "TK003|TK004" << "TB001|TB001" << "'" << "a'" << "b" << 1
                                                   << "TB001='a''''b'";
        // One field split over two columns.
        QTest::newRow("split, concatenating server")
            << "TJ011|TJ011" << "TB001|TB002" << "-" << "A-BC" << "" << 1 << "TB001||'-'||TB002='A-BC'";
        // The SUBSTRING lengths come from the split parts: "A" is 1 and "BC" is 2.
        QTest::newRow("split, server with SUBSTRING")
            << "TJ011|TJ011" << "TB001|TB002" << "-" << "A-BC" << "" << 0
            << "SUBSTRING(TB001,1,1)+'-'+SUBSTRING(TB002,1,2)='A-BC'";
        // "张三" has length 2, counted in characters although it is 4 bytes.
        QTest::newRow("split, lengths in characters")
            << "TJ011|TJ011" << "TB001|TB002" << "-" << "张三-BC" << "" << 0
            << "SUBSTRING(TB001,1,2)+'-'+SUBSTRING(TB002,1,2)='张三-BC'";
        // The separator as a literal is '''' (a single quote), and the value becomes 'A''BC'.
        QTest::newRow("split at a quote") << "TJ011|TJ011" << "TB001|TB002" << "'" << "A'BC" << "" << 1
                                          << "TB001||''''||TB002='A''BC'";
        QTest::newRow("split, both parts blank") << "TJ011|TJ011" << "TB001|TB002" << "-" << " - " << "" << 1 << "";
        // Without a separator the value is cut to its first 15 characters: ABCDEFGHIJKLMNOPQRST
        // becomes ABCDEFGHIJKLMNO.
        QTest::newRow("split without separator, first 15 characters")
            << "TJ011|TJ011" << "TB001|TB002" << "" << "ABCDEFGHIJKLMNOPQRST" << "" << 1 << "TB001||TB002='ABCDEFGHIJKLMNO'";
        QTest::newRow("split without separator, server with +")
            << "TJ011|TJ011" << "TB001|TB002" << "" << "ABC'" << "" << 0 << "TB001+TB002='ABC'''";
        QTest::newRow("first 15 characters of Chinese")
            << "TJ011|TJ011" << "TB001|TB002" << "" << "一二三四五六七八九十甲乙丙丁戊己庚" << "" << 1
            << "TB001||TB002='一二三四五六七八九十甲乙丙丁戊'";
        // Fourteen letters plus 张 make 15 characters, so the cut keeps 张 whole instead of stopping
        // at its first byte.
        QTest::newRow("the cut after 14 letters keeps the character whole")
            << "TJ011|TJ011" << "TB001|TB002" << "" << "ABCDEFGHIJKLMN张三" << "" << 1 << "TB001||TB002='ABCDEFGHIJKLMN张'";
        QTest::newRow("split without separator, blank") << "TJ011|TJ011" << "TB001|TB002" << "" << "   " << "" << 1 << "";
    }
    void conditionForTheOtherProgram()
    {
        QFETCH(QString, sources);
        QFETCH(QString, targets);
        QFETCH(QString, separator);
        QFETCH(QString, v1);
        QFETCH(QString, v2);
        QFETCH(int, sqlType);
        QFETCH(QString, condition);
        TLinkDefinition link;
        link.Source1 = sources.section('|', 0, 0).toStdString();
        link.Source2 = sources.section('|', 1, 1).toStdString();
        link.Target1 = targets.section('|', 0, 0).toStdString();
        link.Target2 = targets.section('|', 1, 1).toStdString();
        // The separator goes through the same conversion to code page 936 as the values.
        link.Separator = GB(separator);
        link.Program = "QTMI22";
        // The builder returns code page 936 bytes, so they are shown as UTF-8 for the comparison.
        QCOMPARE(Shown(BuildLinkCondition(link, GB(v1), GB(v2), sqlType)), condition);
    }

    // A text cut in the middle of a double-byte character (a lone lead byte
    // at its end) is never cut there.
    void cutNeverSplitsACharacter()
    {
        const std::string chinese = GB("甲乙");
        QCOMPARE(LeftCharacters(chinese, 1), GB("甲"));
        // A count past the end returns the whole text.
        QCOMPARE(LeftCharacters(chinese, 5), chinese);
        // "AB" followed by only the lead byte of 甲: three bytes, with nothing after the lead byte.
        const std::string lone = "AB" + chinese.substr(0, 1);
        // With a count of 3 the lone lead byte is kept as the third character and the text comes
        // back unchanged.
        QCOMPARE(LeftCharacters(lone, 3), lone);
        // With a count of 2 the cut falls before the lone lead byte.
        QCOMPARE(LeftCharacters(lone, 2), std::string("AB"));
    }
};

ZENTAR_TEST_MAIN(TstDocLinks)
#include "tst_doclinks.moc"
