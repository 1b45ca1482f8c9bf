// The attachments' store "AttachC.Store" and the document delete that takes
// a document's files with it, on both databases: what a hostile client
// sends is refused with a coded reason and leaves nothing behind, content
// comes back byte for byte (and damaged content is noticed), and a document
// is never deleted without its files nor its files without it.
#include "AttachStore.h"
#include "Attachments.h"
#include "ServerTestKit.h"
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/VariantMeta.h"

using namespace zentar;
using namespace zentar::appserver;
using namespace zentar::appserver::test;

namespace {

// Tests the attachment store and the document delete that removes a document's attachments, on
// SQLite and PostgreSQL. Each test gets a database from dbs_, wraps a TAttachStore or
// AppServerObject in a dispatch Variant and calls its members by name through OleCall. Most checks
// count the rows of ATTACH and ATTCT before and after a call, to show that a refused call wrote
// nothing and that a removal left nothing behind. The helpers keep every case small: Owner builds
// the owner array, Bytes builds repeatable content and Failure turns a throw into its message.
// initTestCase must run before the other slots, because it sets the code page and starts the
// databases.
Variant W(const std::string& utf8) { return Variant(Utf8ToWide(utf8)); }

// Builds the five-item owner array in the order company, user, "QTMI22", key, "TJ001". The
// defaults give a user and company the store accepts, so each case changes only the item under
// test.
Variant Owner(const std::string& key, const std::string& user = "U001", const std::string& company = "DEMO")
{
    return VarArrayOf({W(company), W(user), W("QTMI22"), W(key), W("TJ001")});
}

// Gives n bytes of repeatable content, so what is read back can be compared with a fresh call.
std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    // 131 is odd, so any 256 consecutive positions hold every byte value, zero and high bytes
    // included. For example, position 0 gives 7, 1 gives 138 and 2 gives 269 & 0xff = 13.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

// The message of the call's failure, empty when it did not fail.
template <class Fn>
std::string Failure(Fn&& fn)
{
    // Only exceptions derived from std::exception are caught. Anything else escapes and fails the
    // test.
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

// dbs_ outlives the slots, so one started set of databases serves every test. Data-driven slots
// read the backend from their "backend" column.
class TestAttach : public QObject {
    Q_OBJECT

    Databases dbs_;

    static void Backends()
    {
        // Each row is named after its backend and holds only that name.
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }

private slots:
    void initTestCase()
    {
        // The code page is set before anything converts text. The cases about characters outside
        // the code page and about a name's length in bytes depend on code page 936.
        SetACP(936);
        dbs_.Start();
    }

    void hostileCallsAreRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Variant>("owner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("code");
        for (const char* b : {"sqlite", "postgresql"}) {
            // The backend is put in front of each row name so that the SQLite and PostgreSQL rows
            // have distinct names. newRow returns a reference, and the lambda hands back its
            // address so that each row can be written with one expression.
            auto row = [&](const char* what) { return &QTest::newRow(qPrintable(QString(b) + ": " + what)); };
            // A valid owner, so the name and size rows fail only on the name or size. The expected
            // codes are ATT01 for names, ATT02 for size, ATT03 for keys and ATT06 for an owner
            // whose user, company or shape is not accepted.
            Variant ok = Owner("E0002");
            *row("folder part") << QString(b) << ok << "../../etc/passwd" << qint64(10) << "ATT01";
            *row("windows folder part") << QString(b) << ok << "C:\\temp\\a.txt" << qint64(10) << "ATT01";
            *row("dot dot") << QString(b) << ok << ".." << qint64(10) << "ATT01";
            *row("empty name") << QString(b) << ok << "" << qint64(10) << "ATT01";
            *row("control character") << QString(b) << ok << "a\x01.txt" << qint64(10) << "ATT01";
            *row("line break") << QString(b) << ok << "a\nb.txt" << qint64(10) << "ATT01";
            *row("not in the code page") << QString(b) << ok << QString::fromUtf8("\xF0\x9F\x98\x80.txt") << qint64(10)
                                         << "ATT01";
            // 130 Chinese characters are 260 bytes in the database: refused, not cut.
            *row("name too long in bytes") << QString(b) << ok << QString(130, QChar(0x6587)) << qint64(10) << "ATT01";
            *row("too large") << QString(b) << ok << "big.bin" << qint64(kMaxAttachmentSize + 1) << "ATT02";
            *row("key with a control character") << QString(b) << Owner("E0002\r\n") << "a.txt" << qint64(10)
                                                 << "ATT03";
            *row("key too long") << QString(b) << Owner(std::string(256, 'K')) << "a.txt" << qint64(10) << "ATT03";
            *row("empty key") << QString(b) << Owner("") << "a.txt" << qint64(10) << "ATT03";
            *row("unknown user") << QString(b) << Owner("E0002", "NOBODY") << "a.txt" << qint64(10) << "ATT06";
            *row("unknown company") << QString(b) << Owner("E0002", "U001", "OTHER") << "a.txt" << qint64(10)
                                    << "ATT06";
            *row("owner not an array") << QString(b) << W("DEMO") << "a.txt" << qint64(10) << "ATT06";
        }
    }
    void hostileCallsAreRefused()
    {
        QFETCH(QString, backend);
        QFETCH(Variant, owner);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, code);
        // PostgreSQL rows are skipped when no PostgreSQL server is available.
        if (dbs_.Skip(backend))
            QSKIP("no PostgreSQL here");
        // All rows of one backend share a database. Because the counts are taken again in every
        // row, what earlier rows did does not matter. References into a std::map stay valid when
        // other backends are added later.
        static std::map<QString, DbConfig> configs;  // one database per backend for the table
        if (!configs.count(backend))
            configs[backend] = dbs_.New(backend);
        const DbConfig& config = configs[backend];
        // Row counts before the call, in both the attachment table and the content table.
        const int64_t before = Count(config, "SELECT COUNT(*) FROM ATTACH"),
                      contents = Count(config, "SELECT COUNT(*) FROM ATTCT");
        Variant store(DispatchPtr(std::make_shared<attach::TAttachStore>(config)));
        std::string failed = Failure([&] {
            // The size becomes real content of that many bytes, so the "too large" row sends one
            // byte more than kMaxAttachmentSize.
            OleCall(store, "Add",
                    {owner, Variant(name.toStdU16String()), VarByteArray(Bytes(static_cast<size_t>(size)))});
        });
        // rfind with position 0 is a prefix test. The message must start with the code and a
        // colon. When nothing was thrown, the message is empty and fails this check.
        QVERIFY2(failed.rfind(code.toStdString() + ":", 0) == 0, failed.c_str());
        // Neither table gained a row, so a refused Add leaves nothing partly written.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTACH"), before);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT"), contents);
        // Reading and removing with the same owner are refused alike (a name plays no part there).
        if (code != "ATT01" && code != "ATT02") {
            // Sequence number 1 is arbitrary. The owner's code is expected here, not a not-found
            // answer, and no colon is required after the code.
            QVERIFY(Failure([&] { OleCall(store, "Read", {owner, Variant(int64_t{1})}); }).rfind(code.toStdString(), 0) ==
                    0);
            QVERIFY(Failure([&] { OleCall(store, "Remove", {owner, Variant(int64_t{1})}); })
                        .rfind(code.toStdString(), 0) == 0);
        }
    }

    void contentComesBackIntact_data() { Backends(); }
    void contentComesBackIntact()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP("no PostgreSQL here");
        // A fresh database per backend, so this owner's sequence numbers start at 1.
        DbConfig config = dbs_.New(backend);
        Variant store(DispatchPtr(std::make_shared<attach::TAttachStore>(config)));
        const std::u16string chinese = u"采购合同（第二版）.pdf";
        const std::string binary = Bytes(300000), empty;
        Variant owner = Owner("E0005");
        // An owner with no files lists as an empty Variant, not as an empty array.
        QVERIFY(OleCall(store, "List", {owner}).IsEmpty());
        // Add returns the new sequence number: 1 for the first file of this owner, then 2.
        QCOMPARE(OleCall(store, "Add", {owner, Variant(chinese), VarByteArray(binary)}).AsInt64(), int64_t{1});
        // Zero-byte content is accepted as a file of its own.
        QCOMPARE(OleCall(store, "Add", {owner, W("empty.txt"), VarByteArray(empty)}).AsInt64(), int64_t{2});
        Variant list = OleCall(store, "List", {owner});
        // Each listed item is an array. Item 1 is the name, 2 the size in bytes, 3 the user, and 4
        // a text of eight characters.
        QCOMPARE(list.Array().Items().size(), size_t{2});
        const auto& first = list.Array().Items()[0].Array().Items();
        // The Chinese name goes through code page 936 and must come back unchanged.
        QCOMPARE(first[1].AsWide(), chinese);
        QCOMPARE(first[2].AsInt64(), int64_t(binary.size()));
        QCOMPARE(WideToUtf8(first[3].AsWide()), std::string("U001"));
        QCOMPARE(first[4].AsWide().size(), size_t{8});
        // All 300000 bytes must come back equal.
        QCOMPARE(OleCall(store, "Read", {owner, Variant(int64_t{1})}).Array().Bytes(), binary);
        QCOMPARE(OleCall(store, "Read", {owner, Variant(int64_t{2})}).Array().Bytes(), empty);
        // Another document's files are not this one's.
        QVERIFY(OleCall(store, "List", {Owner("E0006")}).IsEmpty());
        // Sequence number 1 exists for E0005, yet E0006 gets ATT04, because lookups are bound to
        // the owner.
        QVERIFY(Failure([&] { OleCall(store, "Read", {Owner("E0006"), Variant(int64_t{1})}); }).rfind("ATT04", 0) == 0);
        // Content changed behind the store's back is refused, not handed out.
        OpenDatabase(config)->Exec("UPDATE ATTCT SET CT_DATA = ? WHERE KeyValues = 'E0005' AND SeqNo = 1",
                                   {std::string("AAAA")});
        // After CT_DATA is overwritten with four bytes, the store notices that the content no
        // longer matches what it recorded and refuses with ATT05.
        QVERIFY(Failure([&] { OleCall(store, "Read", {owner, Variant(int64_t{1})}); }).rfind("ATT05", 0) == 0);
        // Removing takes the content along.
        QVERIFY(OleCall(store, "Remove", {owner, Variant(int64_t{1})}).AsBoolean());
        QVERIFY(!OleCall(store, "Remove", {owner, Variant(int64_t{1})}).AsBoolean());
        // One row is left in each table for E0005, the empty file numbered 2. So Remove took
        // exactly the listing row and the content row of file 1.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE KeyValues = 'E0005'"), int64_t{1});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTACH WHERE KeyValues = 'E0005'"), int64_t{1});
    }

    void documentDeleteTakesItsFiles_data() { Backends(); }
    void documentDeleteTakesItsFiles()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP("no PostgreSQL here");
        DbConfig config = dbs_.New(backend);
        Client c;
        // The client is bound to a full server object, so the delete goes through the normal
        // document save path.
        c.Attach(Variant(DispatchPtr(std::make_shared<AppServerObject>(config))));
        OleCall(c.server, "AS_ApplyUpdates", {"pvdMain", InsertDocument(MainLayoutOf(c.server), "X0001", 0, "t"), 0});
        // X00011 starts with X0001, which catches a delete that matches keys by prefix.
        OleCall(c.server, "AS_ApplyUpdates", {"pvdMain", InsertDocument(MainLayoutOf(c.server), "X00011", 0, "t"), 0});
        {
            auto db = OpenDatabase(config);
            // Two 100-byte attachments for each of the two documents.
            for (const char* key : {"X0001", "X00011"})
                for (int i = 0; i < 2; ++i)
                    AddAttachment(*db, {"DEMO", "QTMI22", key}, "U001", "TJ001", "f" + std::to_string(i), Bytes(100));
            // The same key text in another company stays whatever happens here.
            db->Exec("INSERT INTO QVRMB (MB001, MB002) VALUES ('OTHER', 'o')");
            // The same key under company OTHER must survive the delete of DEMO's X0001.
            AddAttachment(*db, {"OTHER", "QTMI22", "X0001"}, "U001", "TJ001", "o", Bytes(10));
        }
        // Only the document X0001 is opened, and then deleted through the client's dataset.
        c.Open("GSPTJ.TJ001 = 'X0001'");
        QCOMPARE(c.main->RecordCount(), 1);
        c.main->Delete();
        // ApplyUpdates returns the number of refused changes; 0 means the delete was saved.
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        // The document row and both of its attachment tables are empty for DEMO's X0001.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'X0001'"), int64_t{0});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTACH WHERE CompanyID = 'DEMO' AND KeyValues = 'X0001'"),
                 int64_t{0});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE CompanyID = 'DEMO' AND KeyValues = 'X0001'"),
                 int64_t{0});
        // A key that merely starts the same, and the other company's, keep theirs.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE KeyValues = 'X00011'"), int64_t{2});
        // OTHER's single file under the same key is untouched.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE CompanyID = 'OTHER'"), int64_t{1});
    }

    // When the files cannot be deleted, the document stays too: one
    // transaction, and the failure reaches the client.
    void failedFileDeleteKeepsTheDocument()
    {
        // SQLite only, since the trigger below uses SQLite's RAISE syntax.
        DbConfig config = dbs_.New("sqlite");
        Client c;
        c.Attach(Variant(DispatchPtr(std::make_shared<AppServerObject>(config))));
        OleCall(c.server, "AS_ApplyUpdates", {"pvdMain", InsertDocument(MainLayoutOf(c.server), "Y0001", 0, "t"), 0});
        {
            auto db = OpenDatabase(config);
            AddAttachment(*db, {"DEMO", "QTMI22", "Y0001"}, "U001", "TJ001", "keep.txt", Bytes(10));
            // The trigger aborts every delete on ATTACH with the message 'stuck', so removing the
            // files fails inside the delete.
            db->ExecScript("CREATE TRIGGER attach_stuck BEFORE DELETE ON ATTACH BEGIN SELECT RAISE(ABORT, 'stuck'); END");
        }
        c.Open("GSPTJ.TJ001 = 'Y0001'");
        QCOMPARE(c.main->RecordCount(), 1);
        c.main->Delete();
        std::string failure = Failure([&] {
            // A non-zero refusal count becomes an exception carrying the first refused message.
            // The failure is then non-empty exactly when the delete was refused.
            if (c.main->ApplyUpdates(0) != 0)
                throw Exception("refused: " + (c.refused.empty() ? std::string() : c.refused[0]));
        });
        QVERIFY2(!failure.empty(), "the delete went through although the files could not be deleted");
        // The document, the listing row and the content row are all still there, so the whole
        // delete was undone together.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'Y0001'"), int64_t{1});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTACH WHERE KeyValues = 'Y0001'"), int64_t{1});
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE KeyValues = 'Y0001'"), int64_t{1});
        // Without the obstacle the same delete goes through, files and all.
        OpenDatabase(config)->ExecScript("DROP TRIGGER attach_stuck");
        // The refused delete left the client's dataset as it was, so the document is opened again
        // before deleting.
        c.Open("GSPTJ.TJ001 = 'Y0001'");
        c.main->Delete();
        QCOMPARE(c.main->ApplyUpdates(0), 0);
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM GSPTJ WHERE TJ001 = 'Y0001'"), int64_t{0});
        // With the trigger gone, the content row goes with the document.
        QCOMPARE(Count(config, "SELECT COUNT(*) FROM ATTCT WHERE KeyValues = 'Y0001'"), int64_t{0});
    }
};

// Generates the test program's main for this class.
ZENTAR_TEST_MAIN(TestAttach)
#include "tst_attach.moc"
