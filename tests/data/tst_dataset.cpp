// The client data set: state machine, fields, change log, delta, apply and
// reconcile through a provider, packets and their decoding of bad input.
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QObject>
#include <random>

using namespace zentar;

namespace {

// Documents with lines: DOCNO, NAME, QTY, AMT, FLAG and the nested lines
// (DOCNO, SEQ, ITEM).
TLayoutPtr LineLayout()
{
    // The line layout's column order fixes the indexes used elsewhere. DOCNO is 0, SEQ is 1 and
    // ITEM is 2, so Walk checks column 2 on lines and DeltaText reads column 1 to name a line.
    // DOCNO and SEQ together carry pfKey, so a line is identified by its document and sequence.
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"DOCNO", ftString, 10, pfKey, nullptr},
                 {"SEQ", ftString, 4, pfKey, nullptr},
                 {"ITEM", ftString, 20, 0, nullptr}};
    return l;
}

// Index 5, qryBody, is the nested column. That is why MakeTable sizes rows to 6 and puts lines at
// 5, ApplyUpdates walks with nestedIndex 5, and DeltaRows reads Nested(5). DOCNO is both key and
// required, so a header cannot be posted without it.
TLayoutPtr DocLayout()
{
    auto l = std::make_shared<TRecordLayout>();
    l->fields = {{"DOCNO", ftString, 10, pfKey | pfRequired, nullptr},
                 {"NAME", ftString, 20, 0, nullptr},
                 {"QTY", ftInteger, 0, 0, nullptr},
                 {"AMT", ftBCD, 0, 0, nullptr},
                 {"FLAG", ftSmallint, 0, 0, nullptr},
                 {"qryBody", ftDataSet, 0, 0, LineLayout()}};
    return l;
}

// Pads the number to four digits behind a D, so DocNo(3) gives "D0003". Document numbers up to
// 9999 then sort as text in numeric order, and the 16-byte buffer holds that width with room to
// spare.
std::string DocNo(int i)
{
    char b[16];
    std::snprintf(b, sizeof b, "D%04d", i);
    return b;
}

TDataPacket MakeTable(int docs, int lines)
{
    TDataPacket p;
    p.layout = DocLayout();
    p.rows = std::make_shared<TRowSet>();
    for (int i = 1; i <= docs; ++i) {
        auto r = std::make_unique<TDataRow>();
        // Reset(6) sizes the value row to the six DocLayout columns. The Set calls below then
        // address them by the same indexes.
        r->values.Reset(6);
        r->values.SetText(0, DocNo(i));
        r->values.SetText(1, "Name" + std::to_string(i));
        r->values.SetInt(2, i);
        r->values.SetInt(3, i * 12500);  // i × 1.25
        r->values.SetInt(4, 0);
        // A nested row set is made even when `lines` is 0, so every fetched document carries a
        // nested set, possibly empty.
        auto set = std::make_shared<TRowSet>();
        for (int k = 1; k <= lines; ++k) {
            auto l = std::make_unique<TDataRow>();
            l->values.Reset(3);
            // The line repeats its document's DOCNO, so the line's two-part key starts with the
            // master key.
            l->values.SetText(0, DocNo(i));
            l->values.SetText(1, "000" + std::to_string(k));
            l->values.SetText(2, "ITEM" + std::to_string(i) + "-" + std::to_string(k));
            set->rows.push_back(std::move(l));
        }
        // The document keeps a shared pointer to its lines through the nested cell at index 5.
        r->values.SetNested(5, set);
        p.rows->rows.push_back(std::move(r));
    }
    return p;
}

// A value of a delta row: a modified row carries unchanged values only among
// its original values.
std::string DeltaText(const TDataRow& r, size_t i)
{
    // The current value wins when it is text. Otherwise the original value is used, and "?"
    // appears when neither holds text. In changeLogAndDeltaWithNestedLines the modified header has
    // DOCNO unassigned in its values, so DeltaText(row, 0) falls back to the original and yields
    // "D0001". Inserted rows carry their own values.
    if (r.values.Kind(i) == TCellKind::Text)
        return std::string(r.values.Text(i));
    return r.original && r.original->Kind(i) == TCellKind::Text ? std::string(r.original->Text(i)) : "?";
}

// A provider over an encoded table. It refuses delta rows whose NAME (or
// line ITEM) equals `refuse`, and applies nothing when the errors exceed
// what the caller tolerates.
class MemProvider : public TProvider {
public:
    // The table is encoded once here. GetRecords decodes a fresh copy on every call, so moving
    // rows out of that copy never empties the stored table.
    explicit MemProvider(int docs = 3, int lines = 2) : table(EncodePacket(MakeTable(docs, lines))) {}

    // The encoded packet of MakeTable(docs, lines) that every fetch reads from.
    std::string table;
    // Holds the argument of the last DataRequest call for inspection.
    Variant lastRequest;
    // Records every fetch request in call order. Paging checks read the last one's position and
    // request and count how many there were.
    std::vector<TFetchRequest> fetches;
    // The value that makes a delta row be refused. Left empty, nothing is refused, because Walk
    // tests !refuse.empty() first.
    std::string refuse;
    // Filled anew by each ApplyUpdates call, in the order Walk meets the rows: a header, then its
    // lines.
    std::vector<std::string> lastDelta;  // "status:DOCNO/SEQ" of every delta row
    // Grows only when a whole delta is within the caller's error tolerance. After a refusal at
    // maxErrors 0 it stays unchanged.
    int applied = 0;                     // rows applied over all calls

    // Stores the request and answers with the fixed text "accepted", which
    // providerRequestAndPaging reads back through the data set.
    Variant DataRequest(const Variant& request) override
    {
        lastRequest = request;
        return Variant("accepted");
    }

    // Pages over the decoded table. It starts at req.position and takes up to req.count rows, or
    // all remaining rows when count is negative. With 50 rows and count 20, position 0 returns
    // 0..19, position 20 returns 20..39, and position 40 returns only 10. A position at or past
    // the end returns an empty packet with the layout still set.
    Variant GetRecords(const TFetchRequest& req, int& recsOut) override
    {
        fetches.push_back(req);
        // A decoded local copy, so the rows can be moved out below without touching `table`.
        TDataPacket all = DecodePacket(table);
        TDataPacket out;
        out.layout = all.layout;
        out.rows = std::make_shared<TRowSet>();
        auto& rows = all.rows->rows;
        // The loop stops at whichever comes first: the end of the table or the requested count.
        for (size_t i = static_cast<size_t>(req.position);
             i < rows.size() && (req.count < 0 || out.rows->rows.size() < static_cast<size_t>(req.count)); ++i)
            out.rows->rows.push_back(std::move(rows[i]));
        // The number of rows actually returned goes back through recsOut. The client can tell the
        // last packet from it, as 10 against a requested 20.
        recsOut = static_cast<int>(out.rows->rows.size());
        return PacketToVariant(out);
    }

    // Decodes the delta and throws for any packet that is not of the delta kind. It then walks
    // headers from the top with an empty parent key. A refused row becomes an entry in an error
    // packet built over the same delta. The returned Variant is empty when no row was refused;
    // otherwise it holds the error packet for the client to reconcile.
    Variant ApplyUpdates(const Variant& delta, int maxErrors, int& errorCount) override
    {
        TDataPacket d = PacketFromVariant(delta);
        if (d.kind != TPacketKind::Delta)
            throw Exception("not a delta");
        // Cleared per call, so it only shows the rows of the latest delta.
        lastDelta.clear();
        // The builder is made from the delta itself, which lets AddError refer to rows by their
        // id.
        TErrorPacketBuilder errors(d);
        int rows = 0;
        // 5 is qryBody's column in DocLayout. The empty parent key marks the rows as headers.
        Walk(*d.rows, 5, errors, rows, "");
        errorCount = errors.Count();
        // A negative maxErrors tolerates any number of errors. Otherwise the count must not exceed
        // it. With maxErrors 0 and one refused line, nothing is added to `applied`.
        if (maxErrors < 0 || errorCount <= maxErrors)
            applied += rows - errorCount;
        // An empty Variant signals a clean apply. With errors, the client receives the refused
        // rows with their messages and server values.
        return errorCount ? PacketToVariant(errors.Build()) : Variant();
    }

private:
    // Walk lists each row in lastDelta and counts it in `rows`. A header is keyed by its DOCNO and
    // a line by "parent/SEQ", for example "D0002/0001". NAME (column 1) is checked on headers and
    // ITEM (column 2) on lines against `refuse`. Only headers descend into their nested lines,
    // with their own DOCNO as the parent key.
    void Walk(const TRowSet& set, size_t nestedIndex, TErrorPacketBuilder& errors, int& rows, const std::string& parent)
    {
        for (const auto& r : set.rows) {
            // A non-empty parent key is what marks a line. Headers are called with "" and lines
            // with the header's DOCNO.
            bool line = !parent.empty();
            std::string key = line ? parent + "/" + DeltaText(*r, 1) : DeltaText(*r, 0);
            // The status is written as a number, the same way DeltaRows writes it, for example
            // "3:D0003" for a deleted header.
            lastDelta.push_back(std::to_string(r->status) + ":" + key);
            ++rows;
            // Column 1 is NAME in DocLayout and column 2 is ITEM in LineLayout.
            size_t check = line ? 2 : 1;
            // Only a current text value can match. A modified header whose NAME was not changed
            // holds it unassigned and is never refused.
            if (!refuse.empty() && r->values.Kind(check) == TCellKind::Text && r->values.Text(check) == refuse) {
                // The server row is as wide as the refused row's layout: 3 columns for a line, 6
                // for a header.
                TRowValues server(line ? 3 : 6);
                // Every column starts unassigned, so the refused column is the only one with a
                // server value.
                for (size_t i = 0; i < server.Count(); ++i)
                    server.SetUnassigned(i);
                // "SERVER" is what the client sees as CurValue in the error handler and what
                // raRefresh copies into the row.
                server.SetText(check, "SERVER");
                // The message and the context both embed the key, which applyUpdatesWithRefusedRow
                // compares word for word. The test expects the error code 42 from
                // EReconcileError::ErrorCode().
                errors.AddError(r->id, {"Row " + key + " was changed by another user", 42, 7, "ctx:" + key}, &server);
            }
            // Descends only from headers that hold a nested cell. The 0 passed as nestedIndex is
            // never read, because lines do not recurse.
            if (!line && r->values.Kind(nestedIndex) == TCellKind::Nested)
                Walk(*r->values.Nested(nestedIndex), 0, errors, rows, DeltaText(*r, 0));
        }
    }
};

// A data link that writes down what reaches it.
class RecordingLink : public TDataLink {
public:
    // The notifications in the order the link received them, each as a short token that the tests
    // Join and compare.
    std::vector<std::string> events;

protected:
    // The token shows whether the link is active after the change, so closing the master ends the
    // list with "inactive".
    void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
    // A null field means the whole record changed. Otherwise the token names the field, as in
    // "field:NAME".
    void RecordChanged(TField* f) override { events.push_back(f ? "field:" + f->FieldName() : "record"); }
    void DataSetChanged() override { events.push_back("dataset"); }
    // The scroll distance is part of the token, so one Next appears as "scroll:1".
    void DataSetScrolled(int d) override { events.push_back("scroll:" + std::to_string(d)); }
    // Records the state reached, "editing" or "browsing", rather than the fact of a change.
    void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
    void UpdateData() override { events.push_back("update"); }
};

// Puts a comma before each element except the first, judged by whether the text so far is empty.
// {"a","b"} gives "a,b" and an empty vector gives "".
std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

// Converts through the current ANSI code page, which init sets before each test. The same UTF-8
// literal can therefore yield different bytes under another code page.
std::string FromUtf8(const char* s) { return Utf8ToAnsi(s); }

// Five articles for the filter tables; NOTE is null in A01 and B02.
void FillArticles(TClientDataSet& ds)
{
    // The name appears in data set error messages. badFilter expects "cdsArticles: Field 'NOPE'
    // not found".
    ds.setObjectName("cdsArticles");
    ds.AddField<TStringField>("CODE", 10);
    ds.AddField<TStringField>("NAME", 20);
    ds.AddField<TIntegerField>("QTY");
    ds.AddField<TFloatField>("PRICE");
    ds.AddField<TBooleanField>("OK");
    ds.AddField<TStringField>("NOTE", 10);
    // The fields must be added before CreateDataSet, which builds the empty table from them and
    // opens it.
    ds.CreateDataSet();
    struct Row {
        const char* code;
        const char* name;  // UTF-8
        int qty;
        double price;
        bool ok;
        const char* note;
    };
    // The rows enter in code order A01..C01, and VisibleCodes expectations rely on that order. A01
    // and B02 have QTY at most 1, B02 has a negative PRICE, and only C01 has a name outside ASCII.
    const Row rows[] = {{"A01", "Apple", 1, 2.5, true, nullptr},
                        {"A02", "apple pie", 2, 10, false, "x"},
                        {"B01", "Banana", 3, 0.5, true, "y"},
                        {"B02", "O'Brien", 0, -1, false, nullptr},
                        {"C01", "员工", 5, 3, true, "z"}};
    for (const Row& r : rows) {
        ds.Append();
        ds.FieldByName("CODE").SetAsString(r.code);
        // Names are stored as ANSI text, so the UTF-8 source is converted first. That lets the GB
        // filters compare with converted expressions.
        ds.FieldByName("NAME").SetAsString(FromUtf8(r.name));
        ds.FieldByName("QTY").SetAsInteger(r.qty);
        ds.FieldByName("PRICE").SetAsFloat(r.price);
        ds.FieldByName("OK").SetAsBoolean(r.ok);
        // A null note is skipped rather than set. The NOTE field then stays null, which the
        // is-null filter rows depend on.
        if (r.note)
            ds.FieldByName("NOTE").SetAsString(r.note);
        // Post after each row, so every Append starts a new record.
        ds.Post();
    }
}

// The codes of the rows the data set shows, in order.
QString VisibleCodes(TClientDataSet& ds)
{
    // Walks the current view from First to Eof and leaves the cursor at Eof. An empty view yields
    // an empty string, matching an empty expected row list.
    QStringList codes;
    for (ds.First(); !ds.Eof(); ds.Next())
        codes << QString::fromStdString(ds.FieldByName("CODE").AsString());
    return codes.join(',');
}

}  // namespace

// The private slots below run as QtTest cases, with init called before each one.
class TstDataSet : public QObject {
    Q_OBJECT

    std::shared_ptr<MemProvider> provider;
    // main is declared before body, so the members are destroyed in the reverse order: body first.
    // body holds a pointer to a field inside main and must not outlive it.
    std::unique_ptr<TClientDataSet> main, body;

    // cdsMain on the provider with cdsBody1 showing its lines.
    void OpenDocuments(int docs = 3, int lines = 2)
    {
        // body is dropped before main is replaced, because body points at the old main's qryBody
        // field.
        body.reset();
        main = std::make_unique<TClientDataSet>();
        main->setObjectName("cdsMain");
        // Each call makes a fresh provider, so `refuse`, `applied` and `fetches` start empty for
        // every test.
        provider = std::make_shared<MemProvider>(docs, lines);
        main->SetProvider(provider);
        // Opening fetches from the provider. main must be open before body can attach to its
        // nested field.
        main->Open();
        body = std::make_unique<TClientDataSet>();
        body->setObjectName("cdsBody1");
        // FieldByName returns a plain TField. qryBody is declared as ftDataSet in DocLayout, which
        // is why the cast to TDataSetField is made.
        body->SetDataSetField(static_cast<TDataSetField*>(&main->FieldByName("qryBody")));
        // After Open, body shows the lines of main's current document and follows main as it
        // moves.
        body->Open();
    }

    // Flattens main's delta into "status:key" entries, each header followed by its lines. Headers
    // are keyed by DOCNO and lines by SEQ. The walk dereferences Nested(5) of every header without
    // a check, so it relies on every header delta row holding a nested set.
    std::vector<std::string> DeltaRows()
    {
        TDataPacket d = PacketFromVariant(main->Delta());
        std::vector<std::string> out;
        std::function<void(const TRowSet&, bool)> walk = [&](const TRowSet& s, bool line) {
            for (const auto& r : s.rows) {
                out.push_back(std::to_string(r->status) + ":" + DeltaText(*r, line ? 1 : 0));
                if (!line)
                    walk(*r->values.Nested(5), true);
            }
        };
        walk(*d.rows, false);
        return out;
    }

private slots:
    // Restores the 936 ANSI code page before every test, because stringTruncation switches it per
    // row and FromUtf8 depends on it.
    void init() { SetACP(936); }

    // ------------------------------------------------------------ state machine

    void stateMachineEventsInOrder()
    {
        TClientDataSet ds;
        ds.AddField<TStringField>("CODE", 10);
        ds.AddField<TIntegerField>("QTY");
        std::vector<std::string> ev;
        // Hooks a recorder onto each named event through FindEvent. The name is copied into `n` so
        // the lambda owns its own string.
        for (const char* name : {"BeforeInsert", "AfterInsert", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost",
                                 "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete", "BeforeScroll",
                                 "AfterScroll", "OnNewRecord", "BeforeOpen", "AfterOpen"}) {
            std::string n = name;
            *ds.FindEvent(name) = [&ev, n](TDataSet&) { ev.push_back(n); };
        }
        TDataSource src;
        std::vector<int> states;
        // Records the state each time the data source reports a change, to check the transitions
        // below.
        src.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
        src.SetDataSet(&ds);
        // Drops whatever was reported while the data source was attached, so `states` starts at
        // the CreateDataSet transition.
        states.clear();

        ds.CreateDataSet();
        QCOMPARE(Join(ev), std::string("BeforeOpen,AfterOpen"));
        ev.clear();
        ds.Append();
        QCOMPARE(ds.State(), dsInsert);
        // Append raises BeforeScroll and AfterScroll because it leaves the current record.
        // OnNewRecord runs between BeforeInsert and AfterInsert.
        QCOMPARE(Join(ev), std::string("BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll"));
        ev.clear();
        ds.FieldByName("CODE").SetAsString("A");
        ds.Post();
        QCOMPARE(Join(ev), std::string("BeforePost,AfterPost"));
        ev.clear();
        ds.Edit();
        ds.Cancel();
        QCOMPARE(Join(ev), std::string("BeforeEdit,AfterEdit,BeforeCancel,AfterCancel"));
        ev.clear();
        ds.Delete();
        // Deleting the only row also scrolls, since the cursor has to move off the removed record.
        QCOMPARE(Join(ev), std::string("BeforeDelete,BeforeScroll,AfterDelete,AfterScroll"));
        // The five states are: browse after open, insert on Append, browse after Post, edit, and
        // browse after Cancel. Delete from browse adds none.
        QCOMPARE(states, (std::vector<int>{dsBrowse, dsInsert, dsBrowse, dsEdit, dsBrowse}));

        // An insert nobody touched is dropped when the cursor moves on.
        ds.Append();
        ds.FieldByName("CODE").SetAsString("B");
        ds.Post();
        // After the delete the table is empty. "B" is posted, so the second Append is the
        // untouched insert that First drops, leaving one row.
        ds.Append();
        ds.First();
        QCOMPARE(ds.RecordCount(), 1);
        QCOMPARE(ds.State(), dsBrowse);

        // Post in browse state does nothing; editing a closed data set refuses.
        ds.Post();
        ds.Close();
        // After Close, Edit must throw EDatabaseError instead of entering edit state.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.Edit());
    }

    void postErrorHandlerRetriesOrAborts()
    {
        TClientDataSet ds;
        // A required CODE makes Post fail while CODE is null, which is what triggers OnPostError.
        ds.AddField<TStringField>("CODE", 10).SetRequired(true);
        ds.CreateDataSet();
        ds.Append();
        int calls = 0;
        // The handler sees the error naming the field, fills CODE and asks for a retry. A single
        // call proves the retried Post succeeded.
        ds.OnPostError = [&](TDataSet& d, EDatabaseError& e, TDataAction& a) {
            ++calls;
            QVERIFY(std::string(e.what()).find("CODE") != std::string::npos);
            d.FieldByName("CODE").SetAsString("FIXED");
            a = daRetry;
        };
        ds.Post();
        QCOMPARE(calls, 1);
        QCOMPARE(ds.FieldByName("CODE").AsString(), std::string("FIXED"));
        ds.Append();
        // With daAbort the Post ends in EAbort and the record stays in insert state, still
        // pending.
        ds.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& a) { a = daAbort; };
        QVERIFY_THROWS_EXCEPTION(EAbort, ds.Post());
        QCOMPARE(ds.State(), dsInsert);
    }

    void newRecordHandlerMayCancel()
    {
        // A line refused while its document is browsing never appears.
        TClientDataSet ds;
        ds.AddField<TStringField>("CODE", 10);
        ds.CreateDataSet();
        bool after = false;
        // Cancelling from OnNewRecord undoes the Append before AfterInsert would run.
        ds.OnNewRecord = [](TDataSet& d) { d.Cancel(); };
        ds.AfterInsert = [&](TDataSet&) { after = true; };
        ds.Append();
        QCOMPARE(ds.State(), dsBrowse);
        QVERIFY(!after);
        QCOMPARE(ds.RecordCount(), 0);
    }

    // ------------------------------------------------------------ fields

    void validationRefusesValue()
    {
        TClientDataSet ds;
        auto& code = ds.AddField<TStringField>("CODE", 10);
        ds.CreateDataSet();
        ds.Append();
        code.SetAsString("GOOD");
        std::string seen;
        int changes = 0;
        // OnValidate reads the proposed value through the field. Throwing keeps the old value and
        // suppresses OnChange.
        code.OnValidate = [&](TField& f) {
            seen = f.AsString();  // the proposed value
            if (seen == "BAD")
                throw EDatabaseError("refused");
        };
        code.OnChange = [&](TField&) { ++changes; };
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, code.SetAsString("BAD"));
        QCOMPARE(seen, std::string("BAD"));
        QCOMPARE(code.AsString(), std::string("GOOD"));
        // The refused "BAD" never reached the record, so no change was reported. The accepted "OK"
        // below counts once.
        QCOMPARE(changes, 0);
        code.SetAsString("OK");
        QCOMPARE(changes, 1);
        // A read-only field refuses the assignment with EDatabaseError and keeps "OK".
        code.SetReadOnly(true);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, code.SetAsString("X"));
        QCOMPARE(code.AsString(), std::string("OK"));
    }

    void stringTruncation_data()
    {
        // The size column is in bytes of the ANSI encoding, not in characters.
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gb whole") << 936 << "中文" << 4 << "中文";
        // Under code page 936 each of these characters takes two bytes. A size of 3 keeps the
        // first character whole and drops the half of the second instead of storing a broken byte.
        QTest::newRow("gb cut inside a character") << 936 << "中文" << 3 << "中";
        QTest::newRow("gb ascii then cut") << 936 << "a中b" << 2 << "a";
        // This row covers a character whose second byte could also pass for a first byte. The cut
        // has to follow character boundaries from the start of the text, not judge by the byte in
        // front of the cut.
        QTest::newRow("gb trail byte looks like a lead") << 936 << "陈陈" << 3 << "陈";
        // Under Big5 three characters take six bytes, so a size of 5 leaves room for two.
        QTest::newRow("big5") << 950 << "中文字" << 5 << "中文";
        QTest::newRow("western") << 1252 << "abcdef" << 3 << "abc";
    }

    void stringTruncation()
    {
        QFETCH(int, codePage);
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, expected);
        // The row's code page governs both the conversion and the truncation. init restores 936
        // before the next test.
        SetACP(static_cast<unsigned>(codePage));
        TClientDataSet ds;
        auto& f = ds.AddField<TStringField>("T", size);
        ds.CreateDataSet();
        ds.Append();
        // The text is stored as ANSI bytes and read back through AnsiToUtf8 for comparison. The
        // byte-length check follows.
        f.SetAsString(Utf8ToAnsi(text.toStdString()));
        QCOMPARE(QString::fromStdString(AnsiToUtf8(f.AsString())), expected);
        QVERIFY(static_cast<int>(f.AsString().size()) <= size);
    }

    void typedFieldConversions()
    {
        TClientDataSet ds;
        auto& i = ds.AddField<TIntegerField>("I");
        auto& s = ds.AddField<TSmallintField>("S");
        auto& b = ds.AddField<TBCDField>("B");
        auto& f = ds.AddField<TFloatField>("F");
        auto& y = ds.AddField<TBooleanField>("Y");
        auto& d = ds.AddField<TDateTimeField>("D");
        ds.CreateDataSet();
        ds.Append();
        // A freshly appended record has null fields, and a null integer reads back as empty text.
        QVERIFY(i.IsNull());
        QCOMPARE(i.AsString(), std::string());
        // A failed conversion throws EConvertError and leaves the field null.
        QVERIFY_THROWS_EXCEPTION(EConvertError, i.SetAsString("12x"));
        QVERIFY(i.IsNull());
        // Surrounding spaces are accepted and the value is stored as an integer Variant. Assigning
        // empty text sets the field back to null.
        i.SetAsString(" 42 ");
        QCOMPARE(i.AsInteger(), 42);
        QCOMPARE(i.Value().Type(), varInteger);
        i.SetAsString("");
        QVERIFY(i.IsNull());
        // 40000 is outside the 16-bit range of a smallint (-32768..32767) and is refused with
        // EDatabaseError.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, s.SetAsInteger(40000));
        b.SetAsString("1234.5678");
        QCOMPARE(b.AsString(), std::string("1234.5678"));
        // The BCD value is held scaled by 10^4, so 1234.5678 becomes 12345678.
        QCOMPARE(b.AsCurrencyScaled(), int64_t{12345678});
        b.SetDisplayFormat("#,##0.00");
        // The display format rounds to two decimals, giving 1,234.57. Text uses the same format
        // while no edit format is set.
        QCOMPARE(b.DisplayText(), std::string("1,234.57"));
        QCOMPARE(b.Text(), std::string("1,234.57"));
        b.SetEditFormat("0.0###");
        // Once an edit format is set, Text follows it and shows the four stored decimals.
        QCOMPARE(b.Text(), std::string("1234.5678"));
        f.SetAsFloat(0.1 + 0.2);
        // The float sum shows as "0.3", not as its full binary expansion.
        QCOMPARE(f.AsString(), std::string("0.3"));
        y.SetAsString("True");
        QVERIFY(y.AsBoolean());
        // Only recognised boolean texts are accepted; "maybe" throws EConvertError.
        QVERIFY_THROWS_EXCEPTION(EConvertError, y.SetAsString("maybe"));
        // The text form is normalised to slashes with seconds added. A day the year does not have
        // is refused with EConvertError.
        d.SetAsString("2024-02-29 13:05");
        QCOMPARE(d.AsString(), std::string("2024/02/29 13:05:00"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, d.SetAsString("2023-02-29"));
        // OnGetText and OnSetText take over the texts.
        i.OnGetText = [](TField& fld, std::string& t, bool display) {
            t = (display ? "#" : "") + std::to_string(fld.AsInteger() * 2);
        };
        i.OnSetText = [](TField& fld, const std::string& t) { fld.SetAsInteger(std::stoi(t) / 2); };
        i.SetText("10");
        QCOMPARE(i.AsInteger(), 5);
        QCOMPARE(i.Text(), std::string("10"));
        QCOMPARE(i.DisplayText(), std::string("#10"));
        // Unknown names throw EDatabaseError, and the message contains the name, checked by the
        // catch below.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.FieldByName("NOPE"));
        try {
            ds.FieldByName("MISSING");
        } catch (const EDatabaseError& e) {
            QVERIFY(std::string(e.what()).find("MISSING") != std::string::npos);
        }
    }

    void formatNumber_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Commas turn on thousands grouping, and "0" positions are always written.
        QTest::newRow("thousands") << "#,##0.00" << 1234567.891 << "1,234,567.89";
        // 2.675 rounds half up at the second written decimal to 2.68.
        QTest::newRow("half up at the written digits") << "0.00" << 2.675 << "2.68";
        // "#" decimals are written only when non-zero, so 12.0 shows no decimal point at all.
        QTest::newRow("optional decimals") << "##0.#######" << 12.5 << "12.5";
        QTest::newRow("no decimals shown") << "##0.#######" << 12.0 << "12";
        QTest::newRow("negative") << "#,##0.00" << -1234.5 << "-1,234.50";
        // Sections are split by ";": positive, negative, zero. The negative section supplies its
        // own sign text, so -3.5 becomes "(3.50)". The quoted 'nil' in the zero section is a
        // literal.
        QTest::newRow("negative section") << "0.00;(0.00)" << -3.5 << "(3.50)";
        QTest::newRow("zero section") << "0.00;-0.00;'nil'" << 0.0 << "nil";
        // "%" multiplies by 100, so 0.125 becomes 12.5%.
        QTest::newRow("percent") << "0.0%" << 0.125 << "12.5%";
        QTest::newRow("leading zeros") << "000" << 7.0 << "007";
        // -0.001 rounds to zero at two decimals and shows without a minus sign.
        QTest::newRow("rounds to zero") << "0.00" << -0.001 << "0.00";
        // Rounding 9.96 to one decimal carries into the integer part, giving 10.0.
        QTest::newRow("carry") << "0.0" << 9.96 << "10.0";
    }

    void formatNumber()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(TNumericField::FormatNumber(format.toStdString(), value)), expected);
    }

    // ------------------------------------------------------------ navigation

    void navigationLocateLookupBookmarks()
    {
        // Five documents with one line each. The cursor starts on D0001.
        OpenDocuments(5, 1);
        TClientDataSet& ds = *main;
        QVERIFY(ds.Bof());
        QVERIFY(!ds.Eof());
        QCOMPARE(ds.RecNo(), 1);
        // MoveBy returns the distance actually moved: only 4 rows follow the first. Hitting the
        // end sets Eof and leaves RecNo at 5.
        QCOMPARE(ds.MoveBy(10), 4);
        QVERIFY(ds.Eof());
        QCOMPARE(ds.RecNo(), 5);
        ds.Prior();
        QVERIFY(!ds.Eof());
        TBookmark mark = ds.GetBookmark();
        ds.First();
        // Prior on the first row sets Bof without moving. The bookmark then returns to row 4.
        ds.Prior();
        QVERIFY(ds.Bof());
        ds.GotoBookmark(mark);
        QCOMPARE(ds.RecNo(), 4);

        // With loCaseInsensitive, "name2" matches Name2. Without options it does not, and a failed
        // Locate leaves the cursor where the last success put it.
        QVERIFY(ds.Locate("NAME", Variant("name2"), loCaseInsensitive));
        QCOMPARE(ds.FieldByName("DOCNO").AsString(), DocNo(2));
        QVERIFY(!ds.Locate("NAME", Variant("name2"), 0));
        QCOMPARE(ds.RecNo(), 2);  // unchanged when not found
        // Several fields are separated by ";" and their values passed as an array in the same
        // order.
        QVERIFY(ds.Locate("DOCNO;QTY", VarArrayOf({Variant("D0005"), Variant(int32_t{5})}), 0));
        // A partial key matches a leading part of the text, so "Name" finds the first row.
        QVERIFY(ds.Locate("NAME", Variant("Name"), loPartialKey));
        QCOMPARE(ds.RecNo(), 1);
        // Text that cannot be compared with an integer field makes Locate report not found instead
        // of throwing.
        QVERIFY(!ds.Locate("QTY", Variant("not a number"), 0));
        // Lookup returns the result field of the matching row without moving the cursor. A missing
        // key returns null.
        QCOMPARE(ds.Lookup("DOCNO", Variant("D0003"), "NAME").AsText(), std::string("Name3"));
        QVERIFY(ds.Lookup("DOCNO", Variant("D0009"), "NAME").IsNull());
        QCOMPARE(ds.RecNo(), 1);  // Lookup does not move
        // Two key fields with a single non-array value throws EDatabaseError.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.Locate("DOCNO;QTY", Variant("D0001"), 0));

        // A deleted row's bookmark is no longer found.
        ds.Locate("DOCNO", Variant("D0003"), 0);
        TBookmark gone = ds.GetBookmark();
        ds.Delete();
        // After the row is deleted its bookmark is invalid, and going to it throws.
        QVERIFY(!ds.BookmarkValid(gone));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.GotoBookmark(gone));
    }

    void filtersAndIndexes()
    {
        // Six documents without lines: document i has QTY i and NAME "Name<i>".
        OpenDocuments(6, 0);
        TClientDataSet& ds = *main;
        // Case-insensitively, "Name2" matches document 2 and the prefix "name5*" matches document
        // 5. Both have QTY >= 2, giving 2 rows.
        ds.SetFilter("QTY >= 2 and (NAME = 'Name2' or NAME = 'name5*')");
        ds.SetFilterOptions(foCaseInsensitive);
        ds.SetFiltered(true);
        QCOMPARE(ds.RecordCount(), 2);
        // Every NAME is set, and "not QTY > 3" keeps QTY 1, 2 and 3.
        ds.SetFilter("NAME <> null and not QTY > 3");
        QCOMPARE(ds.RecordCount(), 3);
        // A filter that does not parse throws, and the previous filter text is kept.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.SetFilter("QTY >"));
        QCOMPARE(ds.Filter(), std::string("NAME <> null and not QTY > 3"));
        ds.SetFilter("");
        // With an empty filter text, only OnFilterRecord decides: even QTY keeps 2, 4 and 6.
        // Refilter applies the new handler.
        ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("QTY").AsInteger() % 2 == 0; };
        ds.Refilter();
        QCOMPARE(ds.RecordCount(), 3);
        ds.SetFiltered(false);
        QCOMPARE(ds.RecordCount(), 6);

        ds.IndexDefs.Add("QTY", "QTY", ixDescending);
        // The descending index on QTY puts document 6 first. SetIndexFieldNames orders ascending,
        // which puts document 1 first.
        ds.SetIndexName("QTY");
        ds.First();
        QCOMPARE(ds.FieldByName("QTY").AsInteger(), 6);
        ds.SetIndexFieldNames("QTY");
        ds.First();
        QCOMPARE(ds.FieldByName("QTY").AsInteger(), 1);
        // An edited key moves the row to its place and the cursor follows it.
        ds.Edit();
        // Under the ascending QTY order, 100 sorts last. The posted row moves to position 6 and
        // the cursor stays on it, still D0001.
        ds.FieldByName("QTY").SetAsInteger(100);
        ds.Post();
        QCOMPARE(ds.RecNo(), 6);
        QCOMPARE(ds.FieldByName("DOCNO").AsString(), DocNo(1));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.SetIndexName("nope"));
    }

    // ------------------------------------------------------------ filter expressions

    void filter_data()
    {
        // The expression arrives as UTF-8 and is converted to ANSI in filter(), like the GB names
        // stored by FillArticles.
        QTest::addColumn<QByteArray>("expression");  // UTF-8
        QTest::addColumn<unsigned>("options");
        QTest::addColumn<QString>("rows");
        auto row = [](const char* name, const char* expression, const char* rows, unsigned options = 0) {
            QTest::newRow(name) << QByteArray(expression) << options << QString(rows);
        };
        row("equal", "CODE = 'A01'", "A01");
        row("not equal", "CODE <> 'A01'", "A02,B01,B02,C01");
        row("not equal written !=", "CODE != 'A01'", "A02,B01,B02,C01");
        row("less", "QTY < 2", "A01,B02");
        row("less or equal", "QTY <= 2", "A01,A02,B02");
        row("greater", "QTY > 2", "B01,C01");
        row("greater or equal", "QTY >= 3", "B01,C01");
        row("decimal", "PRICE > 1.5", "A01,A02,C01");
        row("negative number", "PRICE < -0.5", "B02");
        // OK is true in A01, B01 and C01, and those rows match 1.
        row("boolean against a number", "OK = 1", "A01,B01,C01");
        row("prefix", "NAME = 'Ban*'", "B01");
        // "<>" with a trailing "*" excludes every name starting with A. Only Apple starts with a
        // capital A, so "apple pie" stays.
        row("not a prefix", "NAME <> 'A*'", "A02,B01,B02,C01");
        row("prefix ignoring case", "NAME = 'APPLE*'", "A01,A02", foCaseInsensitive);
        row("whole text ignoring case", "NAME = 'banana'", "B01", foCaseInsensitive);
        // With foNoPartialCompare the "*" is part of the text, and no name equals "Ban*".
        row("no partial compare", "NAME = 'Ban*'", "", foNoPartialCompare);
        // In an ordering "*" is a plain character, compared case-sensitively. "Apple" < "B*",
        // while "Banana" is not ('a' sorts after '*') and lowercase "apple pie" is not.
        row("star is literal in an ordering", "NAME < 'B*'", "A01");
        row("doubled quote", "NAME = 'O''Brien'", "B02");
        row("field name in brackets", "[CODE] = 'B01'", "B01");
        // Comparing QTY with PRICE row by row: 1>2.5 no, 2>10 no, 3>0.5 yes, 0>-1 yes, 5>3 yes.
        row("field against field", "QTY > PRICE", "B01,B02,C01");
        row("is null", "NOTE is null", "A01,B02");
        row("is not null", "NOTE is not null", "A02,B01,C01");
        row("equal to null", "NOTE = null", "A01,B02");
        row("not equal to null", "NOTE <> null", "A02,B01,C01");
        // A02's note equals 'x'. A01 and B02 have a null note, which fails every comparison except
        // the null tests, so only B01 and C01 remain.
        row("a null field never compares", "NOTE <> 'x'", "B01,C01");
        // This reads as CODE = 'A01' or (CODE = 'B01' and QTY > 5). B01's QTY 3 fails, so only A01
        // matches.
        row("and binds tighter than or", "CODE = 'A01' or CODE = 'B01' and QTY > 5", "A01");
        row("parentheses", "(CODE = 'A01' or CODE = 'B01') and QTY > 2", "B01");
        row("not", "not QTY > 2", "A01,A02,B02");
        // This is (QTY > 0 and NOTE not null) or CODE = 'A01'. That takes A02, B01 and C01, and
        // adds A01 by its code. B02 fails both parts.
        row("keywords in any case", "QTY > 0 AND NOT NOTE IS NULL Or CODE = 'A01'", "A01,A02,B01,C01");
        row("GB text", "NAME = '员工'", "C01");
        row("GB prefix", "NAME = '员*'", "C01");
    }
    void filter()
    {
        QFETCH(QByteArray, expression);
        QFETCH(unsigned, options);
        QFETCH(QString, rows);
        TClientDataSet ds;
        FillArticles(ds);
        ds.SetFilterOptions(options);
        // Converted with the current code page, which init set to 936, so the GB literals match
        // the stored names.
        ds.SetFilter(FromUtf8(expression.constData()));
        ds.SetFiltered(true);
        QCOMPARE(VisibleCodes(ds), rows);
        // The count check follows the expected list: no codes means 0, otherwise commas plus one.
        // Turning the filter off must bring back all 5 articles.
        QCOMPARE(ds.RecordCount(), rows.isEmpty() ? 0 : int(rows.count(',') + 1));
        ds.SetFiltered(false);
        QCOMPARE(ds.RecordCount(), 5);
    }

    void badFilter_data()
    {
        QTest::addColumn<QByteArray>("expression");
        QTest::addColumn<QString>("message");
        auto row = [](const char* name, const char* expression, const char* what) {
            // Parser errors share one template that quotes the expression and appends the reason.
            QTest::newRow(name) << QByteArray(expression)
                                << QString("filter expression \"%1\": %2").arg(expression, what);
        };
        row("unterminated text", "NAME = 'abc", "unterminated text");
        row("unterminated field name", "[NAME = 'a'", "unterminated field name");
        row("unexpected character", "QTY # 1", "unexpected character '#'");
        row("lone !", "QTY ! 1", "unknown operator '!'");
        row("==", "QTY == 1", "unknown operator '=='");
        row("no value", "QTY >", "a value expected after '>'");
        row("parenthesis for a value", "QTY > )", "a value expected after '>'");
        row("no comparison", "QTY", "a comparison expected after 'QTY'");
        row("no field", "= 1", "a field name expected");
        row("unclosed parenthesis", "(QTY > 1", "missing ')'");
        row("extra parenthesis", "QTY > 1)", "unexpected ')'");
        row("two comparisons without a connective", "QTY > 1 QTY > 2", "unexpected 'QTY'");
        row("is without null", "NOTE is 1", "'null' expected after 'is'");
        row("null in an ordering", "NOTE < null", "null compares only with = or <>");
        row("malformed number", "QTY > 1.2.3", "invalid number '1.2.3'");
        // Found out only when a row is compared.
        row("text against a number field", "QTY > 'many'", "'many' cannot be compared with field 'QTY'");
        // An unknown field is reported by the field lookup, with the data set's name in front, not
        // in the filter template.
        QTest::newRow("unknown field") << QByteArray("NOPE = 1") << QString("cdsArticles: Field 'NOPE' not found");
    }
    void badFilter()
    {
        QFETCH(QByteArray, expression);
        QFETCH(QString, message);
        TClientDataSet ds;
        FillArticles(ds);
        // A valid filter is already active, so the new expression is applied on replacement, on
        // Refilter or on the walk, depending on the error.
        ds.SetFilter("QTY > 2");
        ds.SetFiltered(true);
        QString got;
        try {
            ds.SetFilter(expression.toStdString());
            ds.Refilter();
            VisibleCodes(ds);
        } catch (const EDatabaseError& e) {
            // If nothing throws, `got` stays empty and the comparison with the expected message
            // fails.
            got = QString::fromStdString(e.Message());
        }
        QCOMPARE(got, message);
    }

    // ------------------------------------------------------------ change log

    void changeLogAndDeltaWithNestedLines()
    {
        // Three documents with two lines each. body starts on D0001's first line, ITEM1-1.
        OpenDocuments(3, 2);
        QCOMPARE(body->RecordCount(), 2);
        QCOMPARE(body->FieldByName("ITEM").AsString(), std::string("ITEM1-1"));

        // modify document 1's header and its second line
        main->Edit();
        main->FieldByName("NAME").SetAsString("Changed");
        body->Last();
        body->Edit();
        body->FieldByName("ITEM").SetAsString("NEWITEM");
        body->Post();
        main->Post();
        QCOMPARE(main->UpdateStatus(), usModified);
        QCOMPARE(body->UpdateStatus(), usModified);

        // document 2: delete its first line only
        main->Next();
        QCOMPARE(body->FieldByName("DOCNO").AsString(), DocNo(2));
        body->Delete();
        QCOMPARE(body->RecordCount(), 1);

        // document 3: delete it
        main->Next();
        main->Delete();

        // a new document with one line, entered before the header is posted
        main->Append();
        main->FieldByName("DOCNO").SetAsString("NEW1");
        body->Append();
        body->FieldByName("DOCNO").SetAsString("NEW1");
        body->FieldByName("SEQ").SetAsString("0001");
        body->Post();
        main->Post();
        QCOMPARE(main->UpdateStatus(), usInserted);
        QCOMPARE(main->ChangeCount(), 6);
        QCOMPARE(body->ChangeCount(), 1);  // the lines of the current document

        std::vector<std::string> rows = DeltaRows();
        // Statuses as the delta reports them: 1 modified, 0 an unchanged header carried because a
        // line of it changed, 3 deleted, 2 inserted. D0002 appears only to hold its deleted line.
        std::vector<std::string> expected = {"1:D0001", "1:0002", "0:D0002", "3:0001", "3:D0003", "2:NEW1", "2:0001"};
        QCOMPARE(rows, expected);

        // the modified header carries only what changed, plus its original values
        TDataPacket d = PacketFromVariant(main->Delta());
        const TDataRow& mod = *d.rows->rows[0];
        // The modified header leaves unchanged columns unassigned, so DOCNO is readable only
        // through the original row.
        QCOMPARE(mod.values.Kind(0), TCellKind::Unassigned);
        QCOMPARE(std::string(mod.values.Text(1)), std::string("Changed"));
        QCOMPARE(std::string(mod.original->Text(1)), std::string("Name1"));
        QCOMPARE(std::string(mod.original->Text(0)), std::string("D0001"));
        // The modified header's nested set holds only its changed line, with the new ITEM and the
        // fetched one as original.
        const TDataRow& line = *mod.values.Nested(5)->rows[0];
        QCOMPARE(std::string(line.values.Text(2)), std::string("NEWITEM"));
        QCOMPARE(std::string(line.original->Text(2)), std::string("ITEM1-2"));
    }

    void cancelUndoAndRevert()
    {
        OpenDocuments(3, 2);
        // Abandoning a new document abandons the lines typed under it.
        main->Append();
        main->FieldByName("DOCNO").SetAsString("X");
        body->Append();
        body->FieldByName("SEQ").SetAsString("0001");
        body->Post();
        QCOMPARE(main->ChangeCount(), 1);
        // Cancel drops the header and its pending line, so the count returns to 0 and the three
        // fetched documents remain.
        main->Cancel();
        QCOMPARE(main->ChangeCount(), 0);
        QCOMPARE(main->RecordCount(), 3);
        QCOMPARE(main->RecNo(), 1);  // back where the cursor stood before the append
        QCOMPARE(body->FieldByName("DOCNO").AsString(), DocNo(1));  // and the lines follow it

        main->First();
        // Two posts of the same row log two changes, and the line delete a third. The undos below
        // take them back newest first.
        main->Edit();
        main->FieldByName("QTY").SetAsInteger(10);
        main->Post();
        main->Edit();
        main->FieldByName("QTY").SetAsInteger(20);
        main->Post();
        body->Delete();
        QCOMPARE(main->ChangeCount(), 3);
        // Each undo reverses the latest change: the line comes back, then QTY returns to 10, then
        // to 1. Only then is the row unmodified. With nothing left, UndoLastChange returns false.
        QVERIFY(main->UndoLastChange(true));  // the line comes back
        QCOMPARE(body->RecordCount(), 2);
        QVERIFY(main->UndoLastChange(true));
        QCOMPARE(main->FieldByName("QTY").AsInteger(), 10);
        QCOMPARE(main->UpdateStatus(), usModified);
        QVERIFY(main->UndoLastChange(true));
        QCOMPARE(main->FieldByName("QTY").AsInteger(), 1);
        QCOMPARE(main->UpdateStatus(), usUnmodified);
        QVERIFY(!main->UndoLastChange(true));

        // Undo of an insert removes the row; RevertRecord restores one row.
        main->Append();
        main->FieldByName("DOCNO").SetAsString("Y");
        main->Post();
        QCOMPARE(main->RecordCount(), 4);
        // Undoing an insert removes the inserted row entirely.
        QVERIFY(main->UndoLastChange(false));
        QCOMPARE(main->RecordCount(), 3);
        main->First();
        main->Edit();
        main->FieldByName("NAME").SetAsString("tmp");
        main->Post();
        main->Next();
        main->Edit();
        main->FieldByName("NAME").SetAsString("keep");
        main->Post();
        main->Prior();
        // RevertRecord restores the current row to its fetched values and drops only that row's
        // change, so "keep" on row 2 stays as the one change.
        main->RevertRecord();
        QCOMPARE(main->FieldByName("NAME").AsString(), std::string("Name1"));
        QCOMPARE(main->ChangeCount(), 1);

        // CancelUpdates drops everything, lines included.
        body->Append();
        body->FieldByName("SEQ").SetAsString("0009");
        body->Post();
        main->Last();
        main->Delete();
        // CancelUpdates drops every change, including the appended line and the deleted document.
        // Counts and names are back as fetched.
        main->CancelUpdates();
        QCOMPARE(main->ChangeCount(), 0);
        QCOMPARE(main->RecordCount(), 3);
        main->First();
        QCOMPARE(body->RecordCount(), 2);
        main->Next();
        QCOMPARE(main->FieldByName("NAME").AsString(), std::string("Name2"));
    }

    // ------------------------------------------------------------ apply and reconcile

    void applyUpdatesWithRefusedRow()
    {
        OpenDocuments(3, 2);
        // Three changes: a new NAME on D0001, ITEM REFUSE on D0002's first line, and a new
        // document NEW. `before` keeps that count.
        main->Edit();
        main->FieldByName("NAME").SetAsString("First");
        main->Post();
        main->Next();
        body->Edit();
        body->FieldByName("ITEM").SetAsString("REFUSE");  // the server refuses this line
        body->Post();
        main->Append();
        main->FieldByName("DOCNO").SetAsString("NEW");
        main->Post();
        int before = main->ChangeCount();
        provider->refuse = "REFUSE";

        struct Seen {
            std::string message, context, dataSet, item, cur, docno;
            int code = 0;
            TUpdateKind kind = ukInsert;
        } seen;
        int calls = 0;
        // The handler is set on body, because the refused row is a line and its error reaches the
        // nested data set that shows it. The handler reads the line's fields, the server value
        // through CurValue, and main's current DOCNO while the call is in progress.
        body->OnReconcileError = [&](TClientDataSet& ds, EReconcileError& e, TUpdateKind kind) {
            ++calls;
            seen = {e.Message(), e.Context(), ds.objectName().toStdString(), ds.FieldByName("ITEM").AsString(),
                    ds.FieldByName("ITEM").CurValue().AsText(), main->FieldByName("DOCNO").AsString(), e.ErrorCode(),
                    kind};
            return raSkip;
        };
        // ApplyUpdates returns the error count. With maxErrors 0, one refused line is one error
        // too many, so the provider adds nothing to `applied`.
        QCOMPARE(main->ApplyUpdates(0), 1);
        QCOMPARE(calls, 1);
        QCOMPARE(seen.message, std::string("Row D0002/0001 was changed by another user"));
        QCOMPARE(seen.context, std::string("ctx:D0002/0001"));
        QCOMPARE(seen.code, 42);
        QCOMPARE(seen.kind, ukModify);
        QCOMPARE(seen.dataSet, std::string("cdsBody1"));
        QCOMPARE(seen.item, std::string("REFUSE"));
        QCOMPARE(seen.cur, std::string("SERVER"));
        QCOMPARE(seen.docno, std::string("D0002"));  // the master shows the line's document meanwhile
        // One refusal with no tolerance: nothing was applied, nothing is lost.
        QCOMPARE(provider->applied, 0);
        // Nothing applied means nothing is lost: the count, the rows, the cursor on NEW and the
        // browse state are all as before the call.
        QCOMPARE(main->ChangeCount(), before);
        QCOMPARE(main->RecordCount(), 4);
        QCOMPARE(main->FieldByName("DOCNO").AsString(), std::string("NEW"));
        QCOMPARE(main->State(), dsBrowse);

        // Tolerating errors: the rest is merged, the refused line stays changed.
        QCOMPARE(main->ApplyUpdates(-1), 1);
        QCOMPARE(main->ChangeCount(), 1);
        main->Locate("DOCNO", Variant("D0002"), 0);
        QCOMPARE(body->UpdateStatus(), usModified);
        main->First();
        QCOMPARE(main->UpdateStatus(), usUnmodified);

        // The handler cancels the change: the line is back as fetched.
        body->OnReconcileError = [](TClientDataSet&, EReconcileError&, TUpdateKind) { return raCancel; };
        QCOMPARE(main->ApplyUpdates(0), 1);
        QCOMPARE(main->ChangeCount(), 0);
        main->Locate("DOCNO", Variant("D0002"), 0);
        QCOMPARE(body->FieldByName("ITEM").AsString(), std::string("ITEM2-1"));
        QCOMPARE(main->ApplyUpdates(0), 0);
    }

    void reconcileCorrectAndRefresh()
    {
        OpenDocuments(2, 0);
        // Only NAME "BAD" is refused. The corrected value passes on the next apply.
        provider->refuse = "BAD";
        main->Edit();
        main->FieldByName("NAME").SetAsString("BAD");
        main->Post();
        // raCorrect puts GOOD in as the new value and keeps the row changed. The second
        // ApplyUpdates sends GOOD, which is accepted, so the log empties.
        main->OnReconcileError = [](TClientDataSet& ds, EReconcileError&, TUpdateKind) {
            ds.FieldByName("NAME").SetNewValue(Variant("GOOD"));
            return raCorrect;
        };
        QCOMPARE(main->ApplyUpdates(0), 1);
        QCOMPARE(main->FieldByName("NAME").AsString(), std::string("GOOD"));
        QCOMPARE(main->ApplyUpdates(0), 0);
        QCOMPARE(main->ChangeCount(), 0);

        main->Edit();
        main->FieldByName("NAME").SetAsString("BAD");
        main->Post();
        // raRefresh takes the server row. NAME becomes the provider's "SERVER" and the row counts
        // as unmodified.
        main->OnReconcileError = [](TClientDataSet&, EReconcileError&, TUpdateKind) { return raRefresh; };
        QCOMPARE(main->ApplyUpdates(0), 1);
        QCOMPARE(main->FieldByName("NAME").AsString(), std::string("SERVER"));
        QCOMPARE(main->UpdateStatus(), usUnmodified);
        QCOMPARE(main->ChangeCount(), 0);
    }

    void providerRequestAndPaging()
    {
        TClientDataSet ds;
        auto p = std::make_shared<MemProvider>(50, 1);
        ds.SetProvider(p);
        // With FetchOnDemand off, only the first 20 rows arrive on Open. Moving past the last row
        // does not fetch more.
        ds.PacketRecords = 20;
        ds.FetchOnDemand = false;
        Variant request = VarArrayOf({Variant("DOCNO > 'D'"), Variant("DOCNO")});
        // DataRequest passes through to the provider. The same request value goes out with the
        // fetch made on Open.
        QCOMPARE(ds.DataRequest(request).AsText(), std::string("accepted"));
        ds.Open();
        QCOMPARE(ds.RecordCount(), 20);
        QCOMPARE(p->fetches.back().request, request);
        ds.Last();
        ds.Next();
        QVERIFY(ds.Eof());
        QCOMPARE(ds.RecordCount(), 20);
        // Each GetNextPacket asks from the next position, 20 and then 40, returns how many rows
        // came and leaves the cursor on row 20. The third call gets 10, which ends the table, and
        // any further call returns 0.
        QCOMPARE(ds.GetNextPacket(), 20);
        QCOMPARE(p->fetches.back().position, int64_t{20});
        QCOMPARE(ds.RecNo(), 20);  // the cursor stays where it was
        QCOMPARE(ds.GetNextPacket(), 10);
        QVERIFY(ds.AllFetched());
        QCOMPARE(ds.GetNextPacket(), 0);
        QCOMPARE(ds.RecordCount(), 50);

        // A second data set with the same packet size, and FetchOnDemand left untouched.
        TClientDataSet od;
        auto p2 = std::make_shared<MemProvider>(50, 1);
        od.SetProvider(p2);
        od.PacketRecords = 20;
        od.Open();
        int n = 0;
        // Walking to Eof pulls the rest as needed. 20, 20 and 10 rows make three fetches, and
        // Locate then finds the last document.
        for (; !od.Eof(); od.Next())
            ++n;
        QCOMPARE(n, 50);
        QCOMPARE(p2->fetches.size(), size_t{3});
        QVERIFY(od.Locate("DOCNO", Variant("D0050"), 0));
    }

    // ------------------------------------------------------------ packets

    void packetRoundTrip()
    {
        auto layout = std::make_shared<TRecordLayout>();
        // One column of each supported type, plus a nested set using the line layout. S is
        // required with a size of 8, which the data set must take over.
        layout->fields = {{"S", ftString, 8, pfRequired, nullptr},  {"SI", ftSmallint, 0, 0, nullptr},
                          {"I", ftInteger, 0, 0, nullptr},          {"L", ftLargeint, 0, 0, nullptr},
                          {"F", ftFloat, 0, 0, nullptr},            {"C", ftCurrency, 0, 0, nullptr},
                          {"B", ftBCD, 0, 0, nullptr},              {"Y", ftBoolean, 0, 0, nullptr},
                          {"D", ftDateTime, 0, 0, nullptr},         {"M", ftMemo, 0, 0, nullptr},
                          {"N", ftDataSet, 0, 0, LineLayout()}};
        TDataPacket p;
        p.layout = layout;
        p.rows = std::make_shared<TRowSet>();
        for (int k = 0; k < 2; ++k) {
            auto r = std::make_unique<TDataRow>();
            r->values.Reset(11);
            // Only the first row gets scalar values, near the limits of each type, with a memo of
            // 100000 bytes. The second row keeps only its nested line, so its scalars stay null.
            if (k == 0) {
                r->values.SetText(0, FromUtf8("中文"));
                r->values.SetInt(1, -32768);
                r->values.SetInt(2, INT32_MIN);
                r->values.SetInt(3, INT64_MAX);
                r->values.SetFloat(4, -1.5e300);
                // The currency column holds a value scaled by 10^4: -12345 reads as -1.2345.
                r->values.SetInt(5, -12345);
                r->values.SetInt(6, 99999999);
                r->values.SetInt(7, 1);
                r->values.SetFloat(8, 45351.5);
                r->values.SetText(9, std::string(100000, 'm'));
            }
            auto lines = std::make_shared<TRowSet>();
            auto l = std::make_unique<TDataRow>();
            l->values.Reset(3);
            l->values.SetText(2, "line");
            lines->rows.push_back(std::move(l));
            r->values.SetNested(10, lines);
            p.rows->rows.push_back(std::move(r));
        }
        TClientDataSet ds;
        // The layout and the rows come from the packet, including field sizes and the required
        // flag.
        ds.SetData(PacketToVariant(p));
        QCOMPARE(ds.FieldCount(), 11);
        QVERIFY(ds.FieldByName("S").Required());
        QCOMPARE(ds.FieldByName("S").Size(), 8);
        QCOMPARE(ds.FieldByName("S").AsString(), FromUtf8("中文"));
        QCOMPARE(ds.FieldByName("SI").AsInteger(), -32768);
        QCOMPARE(ds.FieldByName("L").AsLargeInt(), INT64_MAX);
        QCOMPARE(ds.FieldByName("C").AsString(), std::string("-1.2345"));
        QCOMPARE(ds.FieldByName("D").AsString(), std::string("2024/02/29 12:00:00"));
        QCOMPARE(ds.FieldByName("M").AsString().size(), size_t{100000});
        // Data() gives back a packet equal to the one it was given.
        std::string again = EncodePacket(PacketFromVariant(ds.Data()));
        QCOMPARE(again, EncodePacket(p));
        ds.Next();
        QVERIFY(ds.FieldByName("S").IsNull());
        QVERIFY(ds.FieldByName("Y").Value().IsNull());
    }

    void malformedPacketsRefused()
    {
        // A valid packet is decoded once first, so the refusals below come from the damage and not
        // from the packet itself.
        std::string good = EncodePacket(MakeTable(3, 2));
        DecodePacket(good);
        // every truncation
        for (size_t n = 0; n < good.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(EPacketError, DecodePacket(std::string_view(good).substr(0, n)));
        // trailing bytes
        QVERIFY_THROWS_EXCEPTION(EPacketError, DecodePacket(good + "x"));
        // random bytes, and random bytes behind a valid header
        std::mt19937 rng(1234);
        for (int k = 0; k < 2000; ++k) {
            std::string junk(static_cast<size_t>(rng() % 200), '\0');
            for (char& c : junk)
                c = static_cast<char>(rng());
            // Every odd round puts the junk behind the first 10 bytes of the valid packet, so
            // decoding gets past the start before it meets bad data.
            if (k % 2)
                junk = good.substr(0, 10) + junk;
            try {
                DecodePacket(junk);
            } catch (const EPacketError&) {
            }
        }
        // single flipped bytes either decode or are refused, never crash
        for (size_t i = 0; i < good.size(); ++i) {
            std::string bad = good;
            // Inverting each byte in turn. The packet may decode or be refused, but only
            // EPacketError may come out.
            bad[i] = static_cast<char>(bad[i] ^ 0xFF);
            try {
                DecodePacket(bad);
            } catch (const EPacketError&) {
            }
        }
    }

    void lyingLengths_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        auto header = [] { return QByteArray("ZDPK\x01\x00\x00\x00", 8); };
        // A field description is written as: name length byte, name, type byte, size as four bytes
        // in host byte order, then a zero byte.
        auto field = [](const char* name, uint8_t type, int32_t size) {
            QByteArray b;
            b.append(static_cast<char>(std::strlen(name)));
            b.append(name);
            b.append(static_cast<char>(type));
            b.append(reinterpret_cast<const char*>(&size), 4);
            b.append('\0');
            return b;
        };
        // These copy the host's own byte order, so the crafted packets match what this machine
        // writes.
        auto u16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
        auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
        // One string column of size 10, the shape most rows below share.
        QByteArray oneText = u16(1) + field("A", ftString, 10);
        QTest::newRow("bad signature") << QByteArray("XXXX\x01\x00\x00\x00") << "signature";
        QTest::newRow("future version") << QByteArray("ZDPK\x02\x00\x00\x00", 8) << "version";
        QTest::newRow("huge row count") << header() + oneText + u32(0xFFFFFFFF) << "row count";
        QTest::newRow("huge field count") << header() + u16(60000) << "field count";
        QTest::newRow("no fields") << header() + u16(0) + u32(0) << "field count";
        // The stored text is 11 bytes long against a field size of 10.
        QTest::newRow("text longer than its size")
            << header() + oneText + u32(1) + QByteArray("\x01") + u32(11) + QByteArray(11, 'x') << "exceeds";
        // The declared text length of 1000 runs past the three bytes that follow.
        QTest::newRow("text longer than the packet")
            << header() + u16(1) + field("A", ftMemo, 0) + u32(1) + QByteArray("\x01") + u32(1000) + "abc"
            << "truncated";
        QTest::newRow("unknown type") << header() + u16(1) + field("A", 77, 0) + u32(0) << "type";
        QTest::newRow("string without size") << header() + u16(1) + field("A", ftString, 0) + u32(0) << "size";
        // "A" and "a" differ only in case and are expected to count as the same name.
        QTest::newRow("duplicate names") << header() + u16(2) + field("A", ftInteger, 0) + field("a", ftInteger, 0) +
                                                u32(0)
                                         << "duplicate";
        QTest::newRow("bad value state") << header() + oneText + u32(1) + QByteArray("\x07") << "state";
        QTest::newRow("unassigned in data") << header() + oneText + u32(1) + QByteArray("\x02") << "unassigned";
        QTest::newRow("bad boolean")
            << header() + u16(1) + field("B", ftBoolean, 0) + u32(1) + QByteArray("\x01\x05") << "boolean";
        // nested layouts nested past the depth limit
        QByteArray deep = header();
        // Twelve nested layouts inside each other, ending with an integer field, go past the
        // nesting limit.
        for (int i = 0; i < 12; ++i)
            deep += u16(1) + field("N", ftDataSet, 0);
        deep += u16(1) + field("A", ftInteger, 0);
        QTest::newRow("nested too deep") << deep << "deeper";
    }

    void lyingLengths()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // The packet must be refused, with a message containing the row's reason. QFAIL ends the
        // test if it decodes.
        try {
            DecodePacket(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            QFAIL("the packet was accepted");
        } catch (const EPacketError& e) {
            QVERIFY2(QString::fromStdString(e.Message()).contains(reason), e.what());
        }
        // The same bytes reaching a data set are refused the same way.
        TClientDataSet ds;
        // SetData refuses the same bytes with the same exception and leaves the data set inactive.
        QVERIFY_THROWS_EXCEPTION(EPacketError, ds.SetData(VarByteArray(bytes.toStdString())));
        QVERIFY(!ds.Active());
    }

    // ------------------------------------------------------------ clones and links

    void cloneCursorSharesRowsAndLog()
    {
        OpenDocuments(3, 2);
        TClientDataSet clone;
        // The clone shares body's rows and change log. It sees the appended line and follows main
        // to D0002's two lines.
        clone.CloneCursor(*body, true);
        QCOMPARE(clone.RecordCount(), 2);
        body->Append();
        body->FieldByName("SEQ").SetAsString("0003");
        body->Post();
        QCOMPARE(clone.RecordCount(), 3);  // sees the new line
        clone.Last();
        QCOMPARE(clone.FieldByName("SEQ").AsString(), std::string("0003"));
        main->Next();
        QCOMPARE(clone.RecordCount(), 2);  // follows the master like the data set it clones
        QCOMPARE(clone.FieldByName("DOCNO").AsString(), DocNo(2));
        clone.Edit();
        clone.FieldByName("ITEM").SetAsString("via clone");
        clone.Post();
        // An edit through the clone shows in body. With the appended line, main counts 2 changes.
        QCOMPARE(body->FieldByName("ITEM").AsString(), std::string("via clone"));
        QCOMPARE(main->ChangeCount(), 2);
    }

    void dataLinksAndDisabledControls()
    {
        OpenDocuments(3, 0);
        TDataSource src;
        RecordingLink link;
        // The link is attached before the data set, so it also hears activation.
        link.SetDataSource(&src);
        src.SetDataSet(main.get());
        int changes = 0;
        src.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
        link.events.clear();
        main->Next();
        main->Edit();
        main->FieldByName("NAME").SetAsString("x");
        main->Post();
        // Next scrolls by one. Edit reports the state change and the record. The assignment
        // reports the field. Post collects the controls' data, returns to browsing, and ends with
        // a data set notice.
        QCOMPARE(Join(link.events), std::string("scroll:1,editing,record,field:NAME,update,browsing,dataset"));
        link.events.clear();
        changes = 0;
        // Disabling nests: two disables need two enables. Moves made in between are not reported
        // while the count is above zero.
        main->DisableControls();
        main->DisableControls();
        main->First();
        main->Next();
        main->EnableControls();
        QVERIFY(main->ControlsDisabled());
        QVERIFY(link.events.empty());
        main->EnableControls();
        // The last enable sends one "dataset" notice in place of the skipped moves, and
        // OnDataChange fires once.
        QCOMPARE(Join(link.events), std::string("dataset"));
        QCOMPARE(changes, 1);
        main->Close();
        QCOMPARE(link.events.back(), std::string("inactive"));
        // Closing main also closes body, and reopening main reopens it.
        QVERIFY(!body->Active());  // nested data sets close with their master
        main->Open();
        QVERIFY(body->Active());
    }

    void readRowsByPosition()
    {
        TClientDataSet ds;
        auto& code = ds.AddField<TStringField>("CODE", 10);
        auto& qty = ds.AddField<TIntegerField>("QTY");
        // TWICE is calculated, so its value comes from OnCalcFields whenever a record's values are
        // prepared.
        auto& twice = ds.AddField<TIntegerField>("TWICE", fkCalculated);
        ds.OnCalcFields = [&](TDataSet&) { twice.SetAsInteger(qty.AsInteger() * 2); };
        ds.CreateDataSet();
        for (int i = 1; i <= 4; ++i) {
            ds.Append();
            code.SetAsString("R" + std::to_string(i));
            qty.SetAsInteger(i);
            ds.Post();
        }
        TDataSource src;
        RecordingLink link;
        link.SetDataSource(&src);
        src.SetDataSet(&ds);
        // SetRecNo is 1-based; the cursor stands on R2, and its bookmark is kept for the row
        // comparisons.
        ds.SetRecNo(2);
        TBookmark second = ds.GetBookmark();
        int scrolls = 0;
        // One counter serves both scroll events, so any scroll during ReadRow would show.
        ds.BeforeScroll = ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
        link.events.clear();
        // ReadRow makes row r current only for the reader, who sees its fields and calculated
        // values. Out of range, the reader is not called and "none" remains.
        auto row = [&](int r) {
            std::string s = "none";
            ds.ReadRow(r, [&] { s = code.AsString() + "/" + std::to_string(twice.AsInteger()); });
            return s;
        };

        // Every row with its own computed value; the cursor stays, nobody hears of it.
        QCOMPARE(row(0), std::string("R1/2"));
        QCOMPARE(row(3), std::string("R4/8"));
        QCOMPARE(row(4), std::string("none"));
        QCOMPARE(row(-1), std::string("none"));
        // After the reads, the cursor, its values and TWICE are those of R2 again, and no scroll
        // or link event was raised.
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(code.AsString(), std::string("R2"));
        QCOMPARE(twice.AsInteger(), 4);
        QCOMPARE(scrolls, 0);
        QVERIFY(link.events.empty());
        QCOMPARE(ds.RowCount(), 4);
        // ActiveRow is 0-based while RecNo is 1-based, so record 2 is row 1.
        QCOMPARE(ds.ActiveRow(), 1);
        QCOMPARE(ds.RowBookmark(1), second);

        // The record being edited shows its edit buffer.
        ds.Edit();
        qty.SetAsInteger(10);
        // Row 1 is the record being edited and shows its buffer: QTY 10 makes TWICE 20. Other rows
        // show their stored values.
        QCOMPARE(row(1), std::string("R2/20"));
        QCOMPARE(row(0), std::string("R1/2"));
        ds.Cancel();

        // The new record sits at its place among the rows.
        ds.Insert();
        code.SetAsString("N");
        QCOMPARE(ds.RowCount(), 5);
        QCOMPARE(ds.ActiveRow(), 1);
        QCOMPARE(row(1), std::string("N/0"));
        QCOMPARE(row(2), std::string("R2/4"));
        QVERIFY(!ds.RowBookmark(1).IsValid());
        QCOMPARE(ds.RowBookmark(2), second);
        ds.Cancel();
        QCOMPARE(ds.RowCount(), 4);

        // A reader that raises leaves the cursor's record and values as they were.
        QVERIFY_THROWS_EXCEPTION(Exception, ds.ReadRow(3, [&] {
            (void)twice.AsInteger();
            throw Exception("reader failed");
        }));
        QCOMPARE(code.AsString(), std::string("R2"));
        QCOMPARE(twice.AsInteger(), 4);
        QCOMPARE(row(3), std::string("R4/8"));

        // A closed data set has no rows: no reader call, a count of 0 and ActiveRow -1.
        ds.Close();
        QCOMPARE(row(0), std::string("none"));
        QCOMPARE(ds.RowCount(), 0);
        QCOMPARE(ds.ActiveRow(), -1);
    }

    void rowChangesReported()
    {
        class RowsLink : public TDataLink {
        public:
            std::vector<std::string> seen;

        protected:
            // Formats a change as kind and first row. A move adds ">to"; an insert or removal of
            // several rows adds "-last". count 2 from 2 gives "ins:2-3".
            void RowsChanged(const TRowsChange& c) override
            {
                const char* kind = c.kind == TRowsChange::Inserted ? "ins:" : c.kind == TRowsChange::Removed ? "rem:" : "mov:";
                std::string s = kind + std::to_string(c.first);
                if (c.kind == TRowsChange::Moved)
                    s += ">" + std::to_string(c.to);
                else if (c.count > 1)
                    s += "-" + std::to_string(c.first + c.count - 1);
                seen.push_back(s);
            }
        };
        TClientDataSet ds;
        FillArticles(ds);  // A01 A02 B01 B02 C01
        TDataSource src;
        RowsLink link;
        link.SetDataSource(&src);
        src.SetDataSet(&ds);
        auto take = [&] {
            std::string s = Join(link.seen);
            link.seen.clear();
            return s;
        };

        // The new row goes after the five articles, at row 5.
        ds.Append();
        ds.FieldByName("CODE").SetAsString("D01");
        ds.Post();
        QCOMPARE(take(), std::string("ins:5"));
        // Insert at record 2 reports row 1 inserted. Cancel removes the same row, and Delete then
        // removes A02 from row 1.
        ds.SetRecNo(2);
        ds.Insert();
        ds.Cancel();
        QCOMPARE(take(), std::string("ins:1,rem:1"));
        ds.Delete();
        QCOMPARE(take(), std::string("rem:1"));

        // A new order is no row change: the epoch moves instead.
        uint64_t epoch = ds.RowsEpoch();
        // A new sort order reports no row changes. Instead RowsEpoch increases, which links can
        // watch for.
        ds.SetIndexFieldNames("NAME");
        QVERIFY(ds.RowsEpoch() > epoch);
        QCOMPARE(take(), std::string());
        // D01 without a name sorts first; GB names sort after Latin ones.
        ds.First();
        QCOMPARE(ds.FieldByName("CODE").AsString(), std::string("D01"));
        ds.Edit();
        // In NAME order the rows are D01 (null), Apple, Banana, O'Brien and the GB name. "Zebra"
        // belongs before the GB name, so the row moves from 0 to 3 and the cursor follows it.
        ds.FieldByName("NAME").SetAsString("Zebra");
        ds.Post();
        QCOMPARE(take(), std::string("mov:0>3"));
        QCOMPARE(ds.ActiveRow(), 3);

        epoch = ds.RowsEpoch();
        // Switching on a filter also changes the rows without reports; only the epoch rises.
        ds.SetFilter("QTY > 1");
        ds.SetFiltered(true);
        QVERIFY(ds.RowsEpoch() > epoch);
        QCOMPARE(take(), std::string());
        // While controls are off a change is not told but not lost either.
        epoch = ds.RowsEpoch();
        // While controls are disabled the appended row is not reported. The epoch still rises, so
        // the change can be caught later.
        ds.DisableControls();
        ds.Append();
        ds.Post();
        ds.EnableControls();
        QCOMPARE(take(), std::string());
        QVERIFY(ds.RowsEpoch() > epoch);

        // Packets go on the end of a plain view.
        TClientDataSet paged;
        // Five documents in packets of two: Open brings rows 0 and 1.
        paged.SetProvider(std::make_shared<MemProvider>(5, 0));
        paged.PacketRecords = 2;
        paged.Open();
        src.SetDataSet(&paged);
        // Clears anything reported while the source switched to the paged data set.
        take();
        // The next packet is appended as rows 2 and 3. Last then fetches the final document as row
        // 4, for 5 rows in all.
        QCOMPARE(paged.GetNextPacket(), 2);
        QCOMPARE(take(), std::string("ins:2-3"));
        paged.Last();
        QCOMPARE(take(), std::string("ins:4"));
        QCOMPARE(paged.RowCount(), 5);
    }
};

ZENTAR_TEST_MAIN(TstDataSet)
#include "tst_dataset.moc"
