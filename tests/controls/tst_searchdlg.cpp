// The find window of a grid: the search itself (direction, origin, case,
// whole text, the cursor moved once or not at all, packets not yet read),
// the field box, the refusal of a closed data set, and the window's Next
// (messages, the origin switching back to the cursor, the events, the text
// offered again).
#include "TestMain.h"

#include "controls/FDBGrid.h"
#include "controls/QvControls.h"
#include "controls/QvSearchDlg.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <memory>

using namespace zentar;

namespace {

// Builds the layout every packet shares: three text fields, with CODE marked as the key. The
// fixture later hides NOTE, so the field box offers only CODE and NAME.
TLayoutPtr Layout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"CODE", ftString, 10, pfKey, nullptr},
                 {"NAME", ftString, 30, 0, nullptr},
                 {"NOTE", ftString, 30, 0, nullptr}};
    return l;
}

// NAME of records 1..7; CODE "C1".."C7" except record 7, whose CODE is one
// double-byte character of the code page whose trail byte is the letter "a".
const char* const kNames[] = {"abc", "xABCy", "ab  ", "Ab", "zzz", "abc", "end"};

// Builds rows first..first+count-1, where a row's number is its record number, so NAME comes from
// kNames[i - 1] (record 1 reads "abc"). With namesFromTable false, CODE is "C" plus the number in
// every row and NAME is "Doc " plus the number, so record 12 reads "Doc 12". NOTE holds "hidden
// abc" in each row, so a search that looked past the chosen field would hit the first row it
// reached.
TDataPacket Records(int first, int count, bool namesFromTable = true)
{
    TDataPacket p;
    p.layout = Layout();
    p.rows = std::make_shared<TRowSet>();
    for (int i = first; i < first + count; ++i) {
        auto r = std::make_unique<TDataRow>();
        r->values.Reset(3);
        // Only the table set gives record 7 the raw two bytes; paged rows keep "C7".
        r->values.SetText(0, i == 7 && namesFromTable ? std::string("\x81\x61") : "C" + std::to_string(i));
        r->values.SetText(1, namesFromTable ? std::string(kNames[i - 1]) : "Doc " + std::to_string(i));
        r->values.SetText(2, "hidden abc");
        p.rows->rows.push_back(std::move(r));
    }
    return p;
}

// Serves `total` records "Doc n" in the packets the data set asks for.
class PagedProvider : public TProvider {
public:
    explicit PagedProvider(int total) : total_(total) {}
    // Goes up by one for each GetRecords call, that is, for each packet the data set asks for.
    int fetches = 0;
    // req.position is the number of records already delivered, so the packet starts at record
    // position+1. With 23 records, position 20 and count 5: first is 21, left is 3, n is 3, and
    // rows 21..23 come back. A negative count asks for all that are left. A position at or past
    // the end gives left 0 and an empty packet.
    Variant GetRecords(const TFetchRequest& req, int& recsOut) override
    {
        ++fetches;
        int first = static_cast<int>(req.position) + 1;
        int left = std::max(0, total_ - static_cast<int>(req.position));
        int n = req.count < 0 ? left : std::min(left, req.count);
        recsOut = n;
        return PacketToVariant(Records(first, n, false));
    }
    // Reports zero errors and returns an empty result.
    Variant ApplyUpdates(const Variant&, int, int& errorCount) override
    {
        errorCount = 0;
        return Variant();
    }

private:
    int total_;
};

// Wires data set, source, grid and finder together; the finder reaches the data only through the
// grid it is given.
struct Fixture {
    TClientDataSet ds;
    TDataSource source;
    TFDBGrid grid;
    TqvSearchDialog finder;
    int scrolls = 0;

    // Without a provider all seven table records are loaded at once. With one, Open reads only the
    // first packet of five, and FetchOnDemand off keeps the grid from pulling more, so any further
    // packet read is the search's doing.
    explicit Fixture(std::shared_ptr<PagedProvider> provider = nullptr)
    {
        ds.setObjectName("cdsDocs");
        if (provider) {
            ds.SetProvider(provider);
            ds.PacketRecords = 5;
            ds.FetchOnDemand = false;  // as the document lists keep it
            ds.Open();
        } else {
            ds.SetData(PacketToVariant(Records(1, 7)));
        }
        // These labels are what the field box shows; hiding NOTE keeps it out of the box.
        ds.FieldByName("CODE").SetDisplayLabel("Code");
        ds.FieldByName("NAME").SetDisplayLabel("Article name");
        ds.FieldByName("NOTE").SetVisible(false);
        // Each cursor move raises AfterScroll, so scrolls counts moves; tests zero it after
        // placing the cursor.
        ds.AfterScroll = [this](TDataSet&) { ++scrolls; };
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
        grid.resize(400, 200);
        finder.SearchGrid = &grid;
    }

    // Runs Execute with `drive` acting on the window once it shows; the
    // window is closed afterwards when `drive` left it open.
    bool Run(const std::function<void(TfrmSearchDlg&)>& drive)
    {
        // The window runs modally inside Execute, so drive cannot simply run before or after the
        // call. The zero-delay timer, tied to the window, runs drive once the window's event loop
        // is going; drive is copied into the timer's lambda.
        finder.OnInitDialog = [&](TfrmSearchDlg* d) {
            QTimer::singleShot(0, d, [d, drive] {
                drive(*d);
                // Clicking btnClose ends the modal loop; without it Execute would not return.
                if (d->isVisible())
                    d->btnClose->click();
            });
        };
        return finder.Execute();
    }
};

// Returns the i-th message shown, or an empty text when fewer were shown, so a missing message
// fails the comparison instead of reading past the end.
QString Shown(const ScriptedMessageService& box, size_t i)
{
    return i < box.Count() ? ToQString(box.Shown()[i].text) : QString();
}

}  // namespace

class TstSearchDlg : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedMessageService> box;

private slots:
    void init()
    {
        // Every test runs under the same process code page, which the double-byte CODE of record 7
        // and the byte texts in search_data rely on.
        SetACP(936);
        // A new scripted service for each test, so box->Count() counts only this test's messages.
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
    }
    // Installs a fresh service, so the box of the finished test no longer receives messages.
    void cleanup() { SetMessageService(std::make_shared<ScriptedMessageService>()); }

    void search_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("cursor");  // record number before the search
        QTest::addColumn<QByteArray>("text");  // in the process code page
        QTest::addColumn<bool>("fromBeginning");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<int>("found");  // record number of the hit; 0 none

        // Traced over kNames (1 "abc", 2 "xABCy", 3 "ab  ", 4 "Ab", 5 "zzz", 6 "abc", 7 "end").
        // From the cursor, the search starts with the next record, so record 1's own "abc" is
        // skipped, and "xABCy" matches with case ignored.
        QTest::newRow("forward: the next record, not the current one")
            << "NAME" << 1 << QByteArray("abc") << false << false << false << false << 2;
        QTest::newRow("forward: case ignored, inside a longer text")
            << "NAME" << 1 << QByteArray("bc") << false << false << false << false << 2;
        QTest::newRow("forward: case counts") << "NAME" << 1 << QByteArray("AB") << false << false << false << true << 2;
        QTest::newRow("forward: case counts, lower") << "NAME" << 2 << QByteArray("ab") << false << false << false << true << 3;
        // Whole text from record 1: "xABCy" holds more than "AB", but record 3 "ab  " matches once
        // its trailing blanks are dropped.
        QTest::newRow("forward: whole text, trailing blanks of the cell ignored")
            << "NAME" << 1 << QByteArray("AB") << false << false << true << false << 3;
        // With case counted, record 3 "ab" differs from "Ab", so record 4 is the first exact
        // match.
        QTest::newRow("forward: whole text with case") << "NAME" << 1 << QByteArray("Ab") << false << false << true << true << 4;
        QTest::newRow("forward: whole text is no part of a longer one")
            << "NAME" << 4 << QByteArray("zz") << false << false << true << false << 0;
        QTest::newRow("forward from the last record: not found")
            << "NAME" << 7 << QByteArray("abc") << false << false << false << false << 0;
        // From the beginning, the first record itself is tested, so record 1 wins although the
        // cursor sits on 4.
        QTest::newRow("forward from the beginning: the first record counts")
            << "NAME" << 4 << QByteArray("abc") << true << false << true << false << 1;
        // Backward from 4: record 3 "ab  " has no "abc", and record 2 "xABCy" has it with case
        // ignored. With case counted (next row), record 2 fails on "ABC" and record 1 is found.
        QTest::newRow("backward: the previous record") << "NAME" << 4 << QByteArray("abc") << false << true << false << false << 2;
        QTest::newRow("backward with case") << "NAME" << 4 << QByteArray("abc") << false << true << false << true << 1;
        QTest::newRow("backward from the first record: not found")
            << "NAME" << 1 << QByteArray("abc") << false << true << false << false << 0;
        // Backward from the beginning starts at the last record and tests it, so "end" in record 7
        // is found with the cursor on 1. With the cursor on 7 (next row), record 7 misses and
        // record 6 is the nearest hit.
        QTest::newRow("backward from the beginning starts at the last record")
            << "NAME" << 1 << QByteArray("end") << true << true << true << false << 7;
        QTest::newRow("backward from the beginning: the nearest to the end")
            << "NAME" << 7 << QByteArray("abc") << true << true << true << false << 6;
        QTest::newRow("the other field") << "CODE" << 1 << QByteArray("c5") << false << false << true << false << 5;
        // Record 7's CODE ends in the byte of "a", but the search treats the double-byte character
        // as one unit, so neither "a" nor "A" matches it.
        QTest::newRow("a letter never matches the trail byte of a double-byte character")
            << "CODE" << 1 << QByteArray("a") << true << false << false << true << 0;
        QTest::newRow("nor when case is ignored (the trail byte is never folded)")
            << "CODE" << 1 << QByteArray("A") << true << false << false << false << 0;
        QTest::newRow("the double-byte character itself")
            << "CODE" << 1 << QByteArray("\x81\x61") << false << false << true << true << 7;
        QTest::newRow("an empty text finds nothing")
            << "NAME" << 1 << QByteArray() << false << false << false << false << 0;
    }

    // The cursor lands on the hit with one scroll, or stays without any.
    void search()
    {
        QFETCH(QString, field);
        QFETCH(int, cursor);
        QFETCH(QByteArray, text);
        QFETCH(bool, fromBeginning);
        QFETCH(bool, backward);
        QFETCH(bool, whole);
        QFETCH(bool, caseSensitive);
        QFETCH(int, found);
        Fixture f;
        f.ds.SetRecNo(cursor);
        // Zeroed after SetRecNo so the move that placed the cursor is not counted.
        f.scrolls = 0;
        const bool hit = TqvSearchDialog::Search(&f.grid, FromQString(field), text.toStdString(), fromBeginning,
                                                 backward, whole, caseSensitive);
        QCOMPARE(hit, found > 0);
        QCOMPARE(f.ds.RecNo(), found > 0 ? found : cursor);
        // A hit on another record costs exactly one scroll; a miss, or a hit on the record already
        // current, costs none.
        QCOMPARE(f.scrolls, found > 0 && found != cursor ? 1 : 0);
        // The grid model counts rows from 0, record numbers from 1.
        QCOMPARE(f.grid.DataModel()->CursorRow(), f.ds.RecNo() - 1);
    }

    // A record being edited is posted before the search reads the rows.
    void searchPostsTheRecordBeingEdited()
    {
        Fixture f;
        f.ds.SetRecNo(1);
        f.ds.Edit();
        f.ds.FieldByName("NAME").SetAsString("qqq");
        // Record 2 "xABCy" holds "abc", so the search succeeds. Afterwards the data set is
        // browsing and record 1 still reads "qqq", so the edit was posted rather than cancelled.
        QVERIFY(TqvSearchDialog::Search(&f.grid, "NAME", "abc", false, false, false, false));
        QCOMPARE(f.ds.State(), dsBrowse);
        f.ds.SetRecNo(1);
        QCOMPARE(f.ds.FieldByName("NAME").AsString(), std::string("qqq"));
    }

    // A list read packet by packet: a search towards the end reads the
    // packets it reaches (and no more); backward from the end reads them all
    // first; the rows read stay, the cursor moves only to a hit.
    void searchReachesPacketsNotYetRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromBeginning");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("rowsAfter");
        // A case-blind part-text search from record 3 with packets of five: records 4..11 hold no
        // "Doc 12", so the packets 6..10 and 11..15 are read, record 12 is found, and 15 rows are
        // held. "Doc 99" matches nothing, so every packet up to record 23 is read.
        QTest::newRow("forward into the third packet") << "Doc 12" << false << false << 12 << 15;
        QTest::newRow("forward to the end, nothing") << "Doc 99" << false << false << 0 << 23;
        // Backward from the beginning must start at the last record, so all 23 rows are read
        // first; "Doc 23" contains "Doc 2" and is the hit. Backward from record 3 stays within the
        // rows already read: "Doc 2" misses and "Doc 1" matches.
        QTest::newRow("backward from the end") << "Doc 2" << true << true << 23 << 23;
        QTest::newRow("backward from the cursor reads nothing") << "Doc 1" << false << true << 1 << 5;
    }
    void searchReachesPacketsNotYetRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, fromBeginning);
        QFETCH(bool, backward);
        QFETCH(int, found);
        QFETCH(int, rowsAfter);
        auto provider = std::make_shared<PagedProvider>(23);
        Fixture f(provider);
        // Open has read only the first packet.
        QCOMPARE(f.ds.RowCount(), 5);
        f.ds.SetRecNo(3);
        f.scrolls = 0;
        QCOMPARE(TqvSearchDialog::Search(&f.grid, "NAME", FromQString(text), fromBeginning, backward, false, false),
                 found > 0);
        QCOMPARE(f.ds.RecNo(), found > 0 ? found : 3);
        QCOMPARE(f.scrolls, found > 0 ? 1 : 0);
        // The rows the search read stay in the data set, and the grid model shows all of them.
        QCOMPARE(f.ds.RowCount(), rowsAfter);
        QCOMPARE(f.grid.DataModel()->rowCount(), rowsAfter);
        QCOMPARE(f.grid.DataModel()->CursorRow(), f.ds.RecNo() - 1);
    }

    void closedDataSetIsRefused_data()
    {
        QTest::addColumn<bool>("withUserTexts");
        QTest::addColumn<QString>("message");
        QTest::newRow("own text") << false << "DataSource does not reference an active DataSet";
        QTest::newRow("replacement text") << true << QStringLiteral("资料集未打开");
    }
    void closedDataSetIsRefused()
    {
        QFETCH(bool, withUserTexts);
        QFETCH(QString, message);
        Fixture f;
        TQvUserIntl intl;
        // The replacement text is filled in for both rows but given to the finder only in the
        // second, so the first row shows that the finder's own text is used when UserIntl is
        // unset.
        intl.UserMessages()->DataSetInactive = QStringLiteral("资料集未打开");
        if (withUserTexts)
            f.finder.UserIntl = &intl;
        f.ds.Close();
        bool opened = false;
        // opened stays false when Execute throws before the window is shown.
        f.finder.OnInitDialog = [&](TfrmSearchDlg*) { opened = true; };
        try {
            f.finder.Execute();
            QFAIL("a closed data set was searched");
        } catch (const ESearchError& e) {
            QCOMPARE(ToQString(e.Message()), message);
        }
        QVERIFY(!opened);
        // Execute throws ESearchError without a grid as well.
        f.finder.SearchGrid = nullptr;
        QVERIFY_THROWS_EXCEPTION(ESearchError, f.finder.Execute());
    }

    // The field box: the visible fields (label shown, name kept alongside),
    // sorted by label or in field order, the first one chosen.
    void fieldBox_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("names");
        // Sorting by label puts "Article name" before "Code", so NAME comes first. lbFieldNames
        // keeps the names in the same order as the labels, so the entry at an index names the
        // field shown at that index.
        QTest::newRow("by name") << int(sfSortByFieldName) << QStringList{"Article name", "Code"}
                                 << QStringList{"NAME", "CODE"};
        QTest::newRow("by field order") << int(sfSortByFieldNo) << QStringList{"Code", "Article name"}
                                        << QStringList{"CODE", "NAME"};
    }
    void fieldBox()
    {
        QFETCH(int, order);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, names);
        Fixture f;
        f.finder.SortFields = static_cast<TSearchSortFields>(order);
        QStringList shown, kept;
        std::string chosen;
        // drive clicks nothing and Run closes the window, so Execute returns false.
        QVERIFY(!f.Run([&](TfrmSearchDlg& d) {
            for (int i = 0; i < d.cbbFields->count(); ++i)
                shown << d.cbbFields->itemText(i);
            for (int i = 0; i < d.lbFieldNames->count(); ++i)
                kept << d.lbFieldNames->item(i)->text();
            chosen = d.SelectedFieldName();
            // The name list exists only to map labels back to fields and is not shown.
            QVERIFY(!d.lbFieldNames->isVisible());
        }));
        QCOMPARE(shown, labels);
        QCOMPARE(kept, names);
        QCOMPARE(chosen, FromQString(names.first()));
    }

    // What the window starts with comes from the properties and the last
    // use; the replacement texts and font are taken before OnInitDialog.
    void windowStartsFromTheProperties()
    {
        Fixture f;
        f.finder.Caption = "Look for";
        f.finder.CaseSensitive = true;
        f.finder.WholeWordsOnly = true;
        f.finder.Direction = sdBackward;
        f.finder.Origin = soFromBeginning;
        f.finder.LastText = "xyz";
        TQvUserIntl intl;
        intl.UserDialogInfo()->BtnNext = QStringLiteral("下一个(&N)");
        intl.UserDialogInfo()->RbFromBeginning = QStringLiteral("从头开始(&E)");
        intl.DialogFont = QFont("Sans", 11);
        f.finder.UserIntl = &intl;
        QString caption, next, beginning, text;
        bool caseOn = false, wholeOn = false, backward = false, fromBeginning = false;
        QFont font;
        f.Run([&](TfrmSearchDlg& d) {
            caption = d.windowTitle();
            next = d.btnNext->text();
            beginning = d.rbBeginning->text();
            text = d.cbbText->currentText();
            caseOn = d.chkCase->isChecked();
            wholeOn = d.chkWholeWords->isChecked();
            // Both buttons of each radio pair are read, so exactly one of each pair must be on.
            backward = d.rbBackward->isChecked() && !d.rbForward->isChecked();
            fromBeginning = d.rbBeginning->isChecked() && !d.rbCursor->isChecked();
            font = d.font();
            // Text edited before closing is written back to LastText, although no search ran.
            d.cbbText->setEditText("changed");
        });
        QCOMPARE(caption, QString("Look for"));
        QCOMPARE(next, QStringLiteral("下一个(&N)"));
        QCOMPARE(beginning, QStringLiteral("从头开始(&E)"));
        QCOMPARE(text, QString("xyz"));
        QVERIFY(caseOn && wholeOn && backward && fromBeginning);
        QCOMPARE(font.pointSize(), 11);
        QCOMPARE(f.finder.LastText, QString("changed"));  // offered the next time
    }

    // Next from the beginning finds the first record; the origin has gone
    // back to the cursor, so the next Next continues after it.
    void nextFromTheBeginningThenOn()
    {
        Fixture f;
        f.ds.SetRecNo(5);
        f.finder.Origin = soFromBeginning;
        f.finder.WholeWordsOnly = true;
        std::vector<int> recNos;
        int afterSearch = 0;
        f.finder.AfterSearch = [&](TfrmSearchDlg*, bool&) { ++afterSearch; };
        // The first Next starts from the beginning and finds record 1, and the origin switches to
        // the cursor. The second Next searches from record 1 with whole text: records 2..5
        // ("xABCy", "ab  ", "Ab", "zzz") fail and record 6 hits. The third Next from 6 reaches
        // only "end", misses, leaves the cursor on 6 and shows the not-found message.
        f.Run([&](TfrmSearchDlg& d) {
            d.cbbFields->setCurrentIndex(d.cbbFields->findText("Article name"));
            d.cbbText->setEditText("abc");
            d.btnNext->click();
            recNos.push_back(f.ds.RecNo());
            QVERIFY(d.rbCursor->isChecked());
            d.btnNext->click();
            recNos.push_back(f.ds.RecNo());
            d.btnNext->click();
            recNos.push_back(f.ds.RecNo());
        });
        QCOMPARE(recNos, (std::vector<int>{1, 6, 6}));
        // AfterSearch ran for the second and third Next, not for the first.
        QCOMPARE(afterSearch, 2);  // not for the hit from the beginning
        QCOMPARE(box->Count(), size_t{1});
        QCOMPARE(Shown(*box, 0), QString("Search string \"abc\" not found"));
    }

    // The messages of Next: a blank text (with the text box focused again)
    // and nothing found, in the replacement texts when given; none without
    // ShowMessages. AfterSearch may turn a miss into a hit.
    void nextMessages_data()
    {
        QTest::addColumn<bool>("showMessages");
        QTest::addColumn<bool>("userTexts");
        QTest::addColumn<bool>("claimFound");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("own texts") << true << false << false
                                   << QStringList{"The search string cannot be blank.",
                                                  "Search string \"zzz q\" not found"};
        QTest::newRow("replacement texts") << true << true << false
                                           << QStringList{QStringLiteral("查找的值不可为空。"),
                                                          QStringLiteral("\"zzz q\"没有找到")};
        QTest::newRow("AfterSearch says found") << true << false << true
                                                << QStringList{"The search string cannot be blank."};
        QTest::newRow("messages off") << false << false << false << QStringList{};
    }
    void nextMessages()
    {
        QFETCH(bool, showMessages);
        QFETCH(bool, userTexts);
        QFETCH(bool, claimFound);
        QFETCH(QStringList, messages);
        Fixture f;
        f.ds.SetRecNo(2);
        f.finder.ShowMessages = showMessages;
        TQvUserIntl intl;
        intl.UserMessages()->SearchedTextBlank = QStringLiteral("查找的值不可为空。");
        // %s takes the searched text, as the second row's expected message shows.
        intl.UserMessages()->SearchedTextNotFound = QStringLiteral("\"%s\"没有找到");
        if (userTexts)
            f.finder.UserIntl = &intl;
        // When claimFound is set, the handler reports a hit. That suppresses the not-found
        // message, but, by the last check, does not move the cursor.
        f.finder.AfterSearch = [&](TfrmSearchDlg*, bool& found) { found = found || claimFound; };
        f.Run([&](TfrmSearchDlg& d) {
            // Focus is first put on Next, so the later check shows that the blank-text message
            // moved it to the text box. QTRY_VERIFY waits because focus changes arrive through
            // events.
            d.activateWindow();
            d.btnNext->setFocus();
            d.cbbText->setEditText("");
            d.btnNext->click();
            if (showMessages)
                QTRY_VERIFY(d.cbbText->hasFocus());
            // No NAME contains "zzz q" (record 5 is only "zzz"), so this Next misses.
            d.cbbText->setEditText("zzz q");
            d.btnNext->click();
        });
        QStringList shown;
        for (const MessageRequest& r : box->Shown())
            shown << ToQString(r.text);
        QCOMPARE(shown, messages);
        // Neither Next moved the cursor from record 2, whichever row ran.
        QCOMPARE(f.ds.RecNo(), 2);
    }

    // BeforeSearch stops a search by raising (silently); choosing a field
    // tells OnSelectField its name and label.
    void events()
    {
        Fixture f;
        f.ds.SetRecNo(1);
        bool refuse = true;
        std::vector<std::string> selected;
        // Abort raises the silent exception, so the search is dropped without a message, as the
        // final box count checks.
        f.finder.BeforeSearch = [&](TfrmSearchDlg*) {
            if (refuse)
                Abort();
        };
        f.finder.OnSelectField = [&](TfrmSearchDlg*, const std::string& name, const std::string& label) {
            selected = {name, label};
        };
        std::vector<int> recNos;
        f.Run([&](TfrmSearchDlg& d) {
            const int code = d.cbbFields->findText("Code");
            d.cbbFields->setCurrentIndex(code);
            // QComboBox::setCurrentIndex does not emit activated, so the test emits it the way a
            // user's pick would.
            emit d.cbbFields->activated(code);
            d.cbbText->setEditText("C4");
            d.btnNext->click();
            recNos.push_back(f.ds.RecNo());
            refuse = false;
            d.btnNext->click();
            recNos.push_back(f.ds.RecNo());
        });
        QCOMPARE(selected, (std::vector<std::string>{"CODE", "Code"}));
        // The refused Next left the cursor on 1, and the second Next found "C4" at record 4.
        QCOMPARE(recNos, (std::vector<int>{1, 4}));
        QCOMPARE(box->Count(), size_t{0});
    }

    // Enter presses Next, Escape presses Close (Execute then gives false);
    // a click on rbBeginning that leaves it unchecked checks rbCursor.
    void keys()
    {
        Fixture f;
        f.ds.SetRecNo(1);
        int recNo = 0;
        bool stillOpen = false;
        const bool result = f.Run([&](TfrmSearchDlg& d) {
            d.cbbText->setEditText("zzz");
            d.cbbText->setFocus();
            // Return in the text box presses Next. Searching from record 1, record 5 "zzz" is the
            // first hit, and the window stays open.
            QTest::keyClick(d.cbbText, Qt::Key_Return);
            recNo = f.ds.RecNo();
            stillOpen = d.isVisible();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // Escape closes the window, and Execute reports false even though Next found a record.
        QVERIFY(!result);
        QCOMPARE(recNo, 5);
        QVERIFY(stillOpen);
    }

    void assignCopiesEveryText()
    {
        TQvUserIntl a, b;
        a.DialogFont = QFont("Serif", 14);
        a.UserMessages()->SearchedTextNotFound = "missing %s";
        a.UserDialogInfo()->GrpOrigin = "Start";
        a.UserDialogInfo()->RbFromCursor = "Here";
        b.Assign(a);
        QCOMPARE(b.DialogFont.pointSize(), 14);
        QCOMPARE(b.UserMessages()->SearchedTextNotFound, QString("missing %s"));
        QCOMPARE(b.UserDialogInfo()->GrpOrigin, QString("Start"));
        QCOMPARE(b.UserDialogInfo()->RbFromCursor, QString("Here"));
        // BtnNext was never set on a, so b still shows its default after the copy.
        QCOMPARE(b.UserDialogInfo()->BtnNext, QString("&Next"));
        // Assign copies the texts into b's own message object rather than sharing a's.
        QVERIFY(b.UserMessages() != a.UserMessages());
    }
};

ZENTAR_TEST_MAIN(TstSearchDlg)
#include "tst_searchdlg.moc"
