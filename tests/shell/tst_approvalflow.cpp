// The outside systems of the approval hand-off, as the work center and its
// counter answer them on SQLite and on a throw-away PostgreSQL cluster: the
// pictures of a job (written as GIF by the host, kept with the job by
// INSERTVLJOB), the workflow's decisions, the approval variables, the
// message centre's receiver and the demo companies with approval on.
#include "ShellTestKit.h"
#include "TestMain.h"

#include "../appserver/ServerTestKit.h"
#include "Services.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <pugixml.hpp>

using namespace zentar;
using namespace zentar::shell;
using zentar::appserver::test::Databases;
using zentar::test::U8;
using zentar::test::W;

namespace {

// A GIF file read back with the library that decodes them: its size, the
// bits per pixel of its colour table, the version in its header.
struct GifInfo {
    // Set only when DGifSlurp decodes the whole file; on any failure the size fields stay zero,
    // while header may still be filled because QFile reads it before giflib opens the file.
    bool ok = false;
    // images is the number of frames giflib decoded; bits stays zero when the file has no global
    // colour table, so a check for 8 fails on such a file.
    int width = 0, height = 0, bits = 0, images = 0;
    QByteArray header;
};
// Reads the six signature bytes with QFile so they can be checked even when giflib rejects the
// file, then decodes the whole file with DGifSlurp and takes the screen size, frame count and
// global colour table depth.
GifInfo ReadGif(const QString& file)
{
    GifInfo g;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        g.header = f.read(6);
    int err = 0;
    // QFile::encodeName gives the path in the local 8-bit encoding the C library expects; err
    // receives giflib's error code and is not looked at.
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(file).constData(), &err);
    // The file could not be opened as a GIF: g goes back with ok false.
    if (!gif)
        return g;
    if (DGifSlurp(gif) == GIF_OK) {
        g.ok = true;
        g.width = gif->SWidth;
        g.height = gif->SHeight;
        g.images = gif->ImageCount;
        g.bits = gif->SColorMap ? gif->SColorMap->BitsPerPixel : 0;
    }
    // Closed whether or not DGifSlurp succeeded, so the decoded data is freed on both paths.
    DGifCloseFile(gif, &err);
    return g;
}

// The 17-element job and the outer array the broker sends, with pictures
// when `pictures` is an array.
Variant Job(const char* company, const char* keys, const char* action, const Variant& pictures = {},
            const char* sizes = "", const char* variant = "SP7")
{
    // The inner job in the broker's order: origin, company, program, the condition built from the
    // keys (keys "E0011" give "GSPTJ.TJ001 = 'E0011'"), role text, flow id and the action.
    std::vector<Variant> j{W("DS"),  W(company), W("QTMI22"), W((std::string("GSPTJ.TJ001 = '") + keys + "'").c_str()),
                           W("EMPLOYEE,C,E;"), W("FLOW-QTMI22"), W(action)};
    // Padded with empty texts up to 17 elements, the fixed length the broker's job has.
    while (j.size() < 17)
        j.push_back(W(""));
    // The outer record has 11 entries: company, program, keys, origin, the job, a flag, an empty
    // text, two Nulls, an empty text and the code page text.
    std::vector<Variant> outer{W(company), W("QTMI22"), W(keys), W("DS"), VarArrayOf(j), W("N"), W(""),
                               Variant::Null(), Variant::Null(), W(""), W("936")};
    // A default Variant is not an array, so without pictures the record ends with the variant at
    // index 11; with pictures, bytes and sizes take 11 and 12 and the variant moves to 13.
    if (pictures.IsArray()) {
        outer.push_back(pictures);
        outer.push_back(W(sizes));
    }
    outer.push_back(W(variant));
    // Wrapped in a one-element array because the broker sends a list of such records.
    return VarArrayOf({VarArrayOf(outer)});
}

}  // namespace

// One fixture serves every backend: a work center per backend is created on first use and kept for
// all later tests, so each test first deletes the rows its keys could have left.
class TestApprovalFlow : public QObject {
    Q_OBJECT

    Databases dbs_;
    QTemporaryDir dir_;
    // Held by shared_ptr so Object can hand the libraries a dispatch wrapper that shares ownership
    // of the same work center.
    std::map<QString, std::shared_ptr<TWorkCenterManager>> centers_;

    // Data rows named after the backend, for tests whose only parameter is the backend.
    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        for (const char* b : {"sqlite", "postgresql"})
            QTest::newRow(b) << QString(b);
    }
    // One work center over a fresh demo database per backend.
    TWorkCenterManager& Center(const QString& backend)
    {
        // Created on the first request for a backend; dbs_.New gives that backend's connection,
        // and the code page is set before the manager is built.
        auto it = centers_.find(backend);
        if (it == centers_.end()) {
            DbConfig c = dbs_.New(backend);
            c.codePage = 936;
            it = centers_.emplace(backend, std::make_shared<TWorkCenterManager>(c)).first;
        }
        // The reference stays valid while centers_ holds the manager, which is until
        // cleanupTestCase.
        return *it->second;
    }
    // The work center as the libraries hold it.
    Variant Object(TWorkCenterManager& wc)
    {
        // Looks up the shared_ptr that owns wc; a work center not made by Center gives an empty
        // Variant.
        for (auto& [b, c] : centers_)
            if (c.get() == &wc)
                return Variant(DispatchPtr(c));
        return {};
    }
    Variant Counter(TWorkCenterManager& wc, const char* name, const Variant& params, const char* company)
    {
        // Com_Counter is fetched anew on each call; name and params go by reference, and the last
        // argument repeats the company twice.
        Variant counter = OleCall(Object(wc), "Com_Counter");
        Variant n = W(name), p = params;
        return OleCall(counter, "GETCOUNTER", {ByRef(n), ByRef(p), VarArrayOf({W(company), W(company)})});
    }
    Variant Call(TWorkCenterManager& wc, const char* member, std::initializer_list<OleArg> args)
    {
        return OleCall(Object(wc), member, args);
    }
    static std::string One(TWorkCenterManager& wc, const std::string& sql, const SqlParams& p = {})
    {
        // Only the first column of the first row counts; "(none)" marks a missing row so it cannot
        // be mistaken for a count of "0".
        std::vector<std::string> r = wc.Database().FirstRow(sql, p);
        return r.empty() ? std::string("(none)") : r[0];
    }
    bool Queued(TWorkCenterManager& wc, const char* company, const char* keys)
    {
        // Asks the validator's VLJOBQUE check, kind 02, whether a queue entry exists for company,
        // program and keys; ProductID is set to 1 before the call.
        Variant validator = Call(wc, "Com_Validator", {});
        Variant db = W(company), p = VarArrayOf({W(company), W("QTMI22"), W(keys)}), result;
        OlePut(validator, "ProductID", Variant(1));
        return OleCall(validator, "CheckValue", {W("VLJOBQUE"), W("02"), ByRef(db), ByRef(p), ByRef(result)}).AsBoolean();
    }
    // A picture job of the host: kind 11, the keys, type 1 (JPG) or 2 (GIF).
    int32_t PictureJob(TWorkCenterManager& wc, const QString& base, int type, int dpi)
    {
        // A host job of kind 11 whose parameters are the key list, the picture type, the base path
        // without extension and the resolution; base ".../E0001" yields the file "E0001-1.GIF" or
        // "E0001-1.JPG".
        Variant result;
        // The integer reply is 0 for a written picture; the tests expect a refused job to throw
        // EOleError instead.
        return Call(wc, "ExecWork",
                    {VarArrayOf({W("DS"), W("DEMO"), W("QTMR22")}), Variant(),
                     VarArrayOf({Variant(11), Variant(0),
                                 VarArrayOf({VarArrayOf({W("E0001")}), Variant(type), W(base.toUtf8().constData()),
                                             Variant(dpi), W("")})}),
                     Variant(0), ByRef(result)})
            .AsInteger();
    }

private slots:
    void initTestCase()
    {
        // Set before any text is converted, so W, U8 and the work centers use the same code page.
        SetACP(936);
        QVERIFY(dir_.isValid());
        // Starts the backends; when PostgreSQL cannot start, dbs_.Skip makes its rows skip with
        // pg.skipReason.
        dbs_.Start();
    }
    void cleanupTestCase()
    {
        // The work centers go before the cluster stops, so their connections close while the
        // server is still up.
        centers_.clear();
        dbs_.pg.Stop();
    }

    // The host renders the document page and writes it as an 8-bit GIF
    // (type 2) or a JPG (type 1) of an A4 page at the resolution asked; an
    // unknown type or resolution is refused.
    void pictureFiles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("file");  // empty: refused
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // A4 is 210 × 297 mm, about 8.27 × 11.69 in: at 96 dpi that is 793.7 × 1122.5, written as
        // 794 × 1123; at 48 dpi 396.9 × 561.3 gives 397 × 561.
        QTest::newRow("GIF at 96 dpi") << 2 << 96 << "E0001-1.GIF" << 794 << 1123;
        QTest::newRow("GIF at 48 dpi") << 2 << 48 << "E0001-1.GIF" << 397 << 561;
        QTest::newRow("JPG at 96 dpi") << 1 << 96 << "E0001-1.JPG" << 794 << 1123;
        // Neither 1 nor 2, so no file may appear.
        QTest::newRow("type 3") << 3 << 96 << "" << 0 << 0;
        QTest::newRow("resolution 2000") << 2 << 2000 << "" << 0 << 0;
    }
    void pictureFiles()
    {
        QFETCH(int, type);
        QFETCH(int, dpi);
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        // Pictures are rendered by the host, so the SQLite work center is enough.
        TWorkCenterManager& wc = Center("sqlite");
        // A fresh folder per row, so the file list holds only what this row wrote.
        QTemporaryDir folder;
        QString base = folder.filePath("E0001");
        if (file.isEmpty()) {
            // A refusal must throw and leave the folder empty, with no partial file.
            QVERIFY_THROWS_EXCEPTION(EOleError, PictureJob(wc, base, type, dpi));
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
            return;
        }
        QCOMPARE(PictureJob(wc, base, type, dpi), 0);
        // Exactly one file, named from the base plus "-1" and the type's extension.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{file});
        QString path = folder.filePath(file);
        if (type == 2) {
            GifInfo g = ReadGif(path);
            QVERIFY(g.ok);
            // The signature must be GIF89a, with an 8-bit global palette and a single frame.
            QCOMPARE(g.header, QByteArray("GIF89a"));
            QCOMPARE(g.bits, 8);
            QCOMPARE(g.images, 1);
            QCOMPARE(g.width, width);
            QCOMPARE(g.height, height);
        } else {
            QImage jpg(path, "JPG");
            QCOMPARE(jpg.size(), QSize(width, height));
        }
        // Something is drawn: the page is not blank.
        QImage page(path);
        QVERIFY(!page.isNull());
        bool ink = false;
        // After conversion to grey, any pixel with value below 128 counts as ink; both loops stop
        // at the first such pixel.
        QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height() && !ink; ++y)
            for (int x = 0; x < grey.width() && !ink; ++x)
                ink = grey.pixelColor(x, y).value() < 128;
        QVERIFY(ink);
    }

    // INSERTVLJOB keeps the pictures that come with a job, byte for byte,
    // and refuses pictures whose sizes do not add up, that are not files of
    // the variant's kind or that pass the limits; a refused job is not queued.
    void jobPictures_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<QString>("variant");
        // Number of picture rows expected after the send, or -1 when INSERTVLJOB must refuse.
        QTest::addColumn<int>("stored");  // pictures kept; -1 refused
        for (const char* backend : {"sqlite", "postgresql"}) {
            // %1 and %2 become the byte sizes of the two pictures: "sizes short" gives one size
            // for two pictures' bytes, "sizes long" adds a size of 9 with no bytes behind it,
            // "x%2" is not a number, SP8 declares JPG for GIF bytes, and "big" becomes the size of
            // a third, oversized picture.
            QTest::newRow((std::string(backend) + "/two GIF").c_str()) << backend << "%1;%2" << "SP7" << 2;
            QTest::newRow((std::string(backend) + "/sizes short").c_str()) << backend << "%1" << "SP7" << -1;
            QTest::newRow((std::string(backend) + "/sizes long").c_str()) << backend << "%1;%2;9" << "SP7" << -1;
            QTest::newRow((std::string(backend) + "/size not a number").c_str()) << backend << "%1;x%2" << "SP7" << -1;
            QTest::newRow((std::string(backend) + "/GIF sent as JPG").c_str()) << backend << "%1;%2" << "SP8" << -1;
            QTest::newRow((std::string(backend) + "/too large").c_str()) << backend << "%1;%2;big" << "SP7" << -1;
        }
    }
    void jobPictures()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sizes);
        QFETCH(QString, variant);
        QFETCH(int, stored);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        TWorkCenterManager& wc = Center(backend);
        QTemporaryDir folder;
        // Rendered at 48 and 60 dpi so the two GIFs differ in size and content, and a swapped
        // order would show.
        QCOMPARE(PictureJob(wc, folder.filePath("P1"), 2, 48), 0);
        QCOMPARE(PictureJob(wc, folder.filePath("P2"), 2, 60), 0);
        QFile f1(folder.filePath("P1-1.GIF")), f2(folder.filePath("P2-1.GIF"));
        QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
        QByteArray one = f1.readAll(), two = f2.readAll();
        // All pictures travel as one byte block; the size list tells where each one ends.
        QByteArray all = one + two;
        QString sizeText = sizes;
        // If the files were 1200 and 1500 bytes, "%1;%2" becomes "1200;1500" and "%1;x%2" becomes
        // "1200;x1500".
        sizeText.replace("%1", QString::number(one.size())).replace("%2", QString::number(two.size()));
        if (sizeText.endsWith(";big")) {  // a third picture past the limit of one picture
            // The GIF89a signature plus 5 << 20 = 5,242,880 filler bytes, 5,242,886 bytes in all.
            QByteArray big = "GIF89a" + QByteArray(5 << 20, 'x');
            all += big;
            // Drops the three letters of "big" and keeps the semicolon: "1200;1500;big" becomes
            // "1200;1500;5242886".
            sizeText = sizeText.left(sizeText.size() - 3) + QString::number(big.size());
        }
        const char* keys = "E0011";
        // Earlier rows share this backend's database, so a queue entry or pictures left for E0011
        // would make the job look queued or add rows.
        wc.Database().Db().Exec("DELETE FROM VLJOBQUE WHERE VL001 = 'DEMO' AND VL003 = ?", {std::string(keys)});
        wc.Database().Db().Exec("DELETE FROM VLJOBPIC WHERE VP001 = 'DEMO' AND VP003 = ?", {std::string(keys)});
        Variant job = Job("DEMO", keys, "0", VarByteArray(all.toStdString()), sizeText.toUtf8().constData(),
                          variant.toUtf8().constData());
        if (stored < 0) {
            try {
                // Reaching QFAIL means the send returned instead of throwing.
                Counter(wc, "INSERTVLJOB", job, "DEMO");
                QFAIL("the pictures were taken");
            } catch (const EOleError& e) {
                // The error text must carry code E200134; on mismatch the whole text is printed.
                QVERIFY2(std::string(e.what()).find("E200134") != std::string::npos, e.what());
            }
            // A refused send leaves nothing behind: no queue entry and no picture row for the keys
            // in any company.
            QVERIFY(!Queued(wc, "DEMO", keys));
            QCOMPARE(One(wc, "SELECT COUNT(*) FROM VLJOBPIC WHERE VP003 = ?", {std::string(keys)}), std::string("0"));
            return;
        }
        QCOMPARE(Counter(wc, "INSERTVLJOB", job, "DEMO"), Variant(int32_t{0}));
        QVERIFY(Queued(wc, "DEMO", keys));
        // VP004 numbers the pictures, VP005 holds the size as text, VP006 the bytes in Base64;
        // ordering by VP004 puts the first picture in rows[0].
        auto rows = wc.Database().Rows("SELECT VP004, VP005, VP006 FROM VLJOBPIC WHERE VP001 = 'DEMO' AND VP002 = "
                                       "'QTMI22' AND VP003 = ? ORDER BY VP004",
                                       {std::string(keys)});
        // The count is checked first, so rows[0] and rows[1] exist when the next lines read them.
        QCOMPARE(static_cast<int>(rows.size()), stored);
        QCOMPARE(rows[0][1], std::to_string(one.size()));
        // Both pictures must decode from Base64 to exactly the bytes that were sent.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(rows[0][2])), one);
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(rows[1][2])), two);
    }

    // The workflow's decisions: each gives the document the approval status
    // the forms act on, in the document and in the queue; a decided job no
    // longer counts as queued, so the document can be sent again; a bad
    // decision or a document that was never sent is refused.
    void decisions_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("action");    // what was sent: "0" confirm, "1" unconfirm, ...
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QString>("status");    // the approval status left; empty: refused
        QTest::addColumn<bool>("queued");
        struct Row {
            const char *action, *decision, *status;
            bool queued;
        } rows[] = {
            {"0", "approve", "3", false}, {"1", "approve", "0", false}, {"2", "approve", "3", false},
            {"0", "reject", "2", false},  {"0", "Reject", "2", false},  {"0", "1", "1", true},
            {"0", "4", "4", true},        {"0", "5", "5", true},        {"0", "6", "6", true},
            {"0", "0", "0", false},       {"0", "S", "S", true},        {"0", "N", "N", false},
            {"0", "maybe", "", true},     {"0", "7", "", true},         {"", "approve", "", false},
        };
        // Two backends times 15 rows gives 30 data rows, named like "sqlite/sent 0, approve" or
        // "sent nothing".
        for (const char* b : {"sqlite", "postgresql"})
            for (const Row& r : rows)
                QTest::newRow(QString("%1/sent %2, %3").arg(b, *r.action ? r.action : "nothing", r.decision).toUtf8())
                    << QString(b) << QString(r.action) << QString(r.decision) << QString(r.status) << r.queued;
    }
    void decisions()
    {
        QFETCH(QString, backend);
        QFETCH(QString, action);
        QFETCH(QString, decision);
        QFETCH(QString, status);
        QFETCH(bool, queued);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        TWorkCenterManager& wc = Center(backend);
        const char* keys = "E0012";
        SqlConnection& db = wc.Database().Db();
        // Each row starts from the same point: no queue entry for E0012 and TJ009 set to 'N'.
        db.Exec("DELETE FROM VLJOBQUE WHERE VL003 = ?", {std::string(keys)});
        db.Exec("UPDATE GSPTJ SET TJ009 = 'N' WHERE TJ001 = ?", {std::string(keys)});
        if (!action.isEmpty()) {
            QCOMPARE(Counter(wc, "INSERTVLJOB", Job("DEMO2", keys, action.toUtf8().constData()), "DEMO2"),
                     Variant(int32_t{0}));
            // TJ009 is set to 'S' by hand after the send, so a refused decision is checked against
            // a status a send would leave.
            db.Exec("UPDATE GSPTJ SET TJ009 = 'S' WHERE TJ001 = ?", {std::string(keys)});
        }
        std::string before = One(wc, "SELECT TJ009 FROM GSPTJ WHERE TJ001 = ?", {std::string(keys)});
        // DecideApproval takes company, program, keys, decision, deciding user and opinion, and
        // answers with the approval status it wrote.
        auto decide = [&] {
            return U8(Call(wc, "DecideApproval", {W("DEMO2"), W("QTMI22"), W(keys), W(decision.toUtf8().constData()),
                                                  W("U002"), W("同意")}));
        };
        if (status.isEmpty()) {
            // A refusal throws, leaves TJ009 as it was before, and keeps the queue state the row
            // names.
            QVERIFY_THROWS_EXCEPTION(EOleError, decide());
            QCOMPARE(One(wc, "SELECT TJ009 FROM GSPTJ WHERE TJ001 = ?", {std::string(keys)}), before);
            QCOMPARE(Queued(wc, "DEMO2", keys), queued);
            return;
        }
        QCOMPARE(QString::fromStdString(decide()), status);
        // The answer and the stored TJ009 must both equal the expected status.
        QCOMPARE(QString::fromStdString(One(wc, "SELECT TJ009 FROM GSPTJ WHERE TJ001 = ?", {std::string(keys)})), status);
        QCOMPARE(Queued(wc, "DEMO2", keys), queued);
        if (!queued) {
            // Sent again once decided.
            QCOMPARE(Counter(wc, "INSERTVLJOB", Job("DEMO2", keys, "1"), "DEMO2"), Variant(int32_t{0}));
            QVERIFY(Queued(wc, "DEMO2", keys));
        } else {
            // A job still queued is not sent twice: INSERTVLJOB answers 1 instead of throwing.
            QCOMPARE(Counter(wc, "INSERTVLJOB", Job("DEMO2", keys, "1"), "DEMO2"), Variant(int32_t{1}));
        }
    }

    // The trail shows who decided and how; with the workflow product's
    // settings (DEMO3) the opinion is kept where the form reads it.
    void trailAndOpinion_data() { Backends(); }
    void trailAndOpinion()
    {
        QFETCH(QString, backend);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        TWorkCenterManager& wc = Center(backend);
        const char* keys = "E0013";
        SqlConnection& db = wc.Database().Db();
        // Clears the queue entry and opinion rows for E0013 left by earlier runs on this backend.
        db.Exec("DELETE FROM VLJOBQUE WHERE VL003 = ?", {std::string(keys)});
        db.Exec("DELETE FROM VLSME WHERE ME002 = ?", {std::string(keys)});
        for (const char* company : {"DEMO2", "DEMO3"}) {
            QCOMPARE(Counter(wc, "INSERTVLJOB", Job(company, keys, "0"), company), Variant(int32_t{0}));
            // The opinion holds <, > and &, so the XML stored for DEMO3 must escape them to stay
            // readable.
            Call(wc, "DecideApproval", {W(company), W("QTMI22"), W(keys), W("approve"), W("U002"), W("同意 <照办> & 存档")});
        }
        // The parameters are origin, flow id, the document's condition and the code page; the
        // answer is text searched for XML fragments, not parsed.
        std::string trail = U8(Counter(wc, "GetVLApprove",
                                       VarArrayOf({W("DS"), W("FLOW-QTMI22"), W("GSPTJ.TJ001 = 'E0013'"), W("936")}),
                                       "DEMO2"));
        QVERIFY2(trail.find("<ErrNum>0</ErrNum>") != std::string::npos, trail.c_str());
        QVERIFY2(trail.find("<ApproveRet>3</ApproveRet>") != std::string::npos, trail.c_str());
        QVERIFY2(trail.find("<ApprovePersonId>U002</ApprovePersonId><ApprovePersonName>李华</ApprovePersonName>") !=
                     std::string::npos,
                 trail.c_str());
        // Only DEMO3 uses the workflow product: one opinion, readable XML.
        QCOMPARE(One(wc, "SELECT COUNT(*) FROM VLSME WHERE ME001 = 'QTMI22' AND ME002 = ?", {std::string(keys)}),
                 std::string("1"));
        // The stored text is in the database's code page and must become UTF-8 before pugixml
        // reads it.
        std::string xml = wc.Database().DbToUtf8(
            One(wc, "SELECT ME007 FROM VLSME WHERE ME001 = 'QTMI22' AND ME002 = ?", {std::string(keys)}));
        pugi::xml_document doc;
        // Fails when the opinion's markup characters were stored unescaped; the raw text is
        // printed.
        QVERIFY2(doc.load_string(xml.c_str()), xml.c_str());
        QCOMPARE(std::string(doc.select_node("//Response/ResponseContent/ContentText/Form/TargetFormID").node().text().get()),
                 std::string("FLOW-QTMI22"));
        QCOMPARE(std::string(doc.select_node("//Response/ResponseContent/ContentText/Form/TargetSheetNo").node().text().get()),
                 std::string(keys));
        // pugixml has undone the escaping, so the text must equal the opinion as sent.
        QCOMPARE(std::string(doc.select_node("//Opinion/Text").node().text().get()), std::string("同意 <照办> & 存档"));
    }

    // The variables a send carries come from their own table; the document
    // links of the same program (ADMMR) no longer reach them. A type with no
    // row of its own takes the "****" rows.
    void approvalVariables_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("flow");
        for (const char* b : {"sqlite", "postgresql"}) {
            QTest::newRow((std::string(b) + "/own row").c_str()) << b << "1" << "FLOW-QTMI22-1";
            QTest::newRow((std::string(b) + "/every type").c_str()) << b << "2" << "FLOW-QTMI22";
        }
    }
    void approvalVariables()
    {
        QFETCH(QString, backend);
        QFETCH(QString, type);
        QFETCH(QString, flow);
        if (dbs_.Skip(backend))
            QSKIP(qPrintable(dbs_.pg.skipReason));
        TWorkCenterManager& wc = Center(backend);
        SqlConnection& db = wc.Database().Db();
        // Deleted before the insert so a rerun does not add the row twice.
        db.Exec("DELETE FROM ADMMR WHERE MR001 = 'QTMI22' AND MR011 = 99");
        // A document link of the same program for every type, marked with MR011 = 99; none of its
        // fields may appear in the variables.
        db.Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR011) "
                "VALUES ('QTMI22', '****', '', 'TJ005', 'TJ005', 'QTMI21', 'TJ001', 99)");
        Variant validator = Call(wc, "Com_Validator", {});
        // The program goes in lower case, so the lookup must not depend on case.
        Variant dbName = W("DEMO2"), p = VarArrayOf({W("qtmi22"), W(type.toUtf8().constData())}), rows;
        OlePut(validator, "ProductID", Variant(1));
        // The rows come back through the by-reference rows argument.
        QVERIFY(OleCall(validator, "QueryData", {W("ADMMQ"), W("02"), ByRef(dbName), ByRef(p), ByRef(rows)}).AsBoolean());
        std::vector<std::string> got;
        // In each row r[1] is the flow id and r[3], r[4], r[5] give field, table and variable,
        // joined as "field@table=variable".
        for (const Variant& r : rows.Array().Items()) {
            QVERIFY(r.Array().ElementCount() >= 6);
            QCOMPARE(QString::fromStdString(U8(r[1])), flow);
            got.push_back(U8(r[3]) + "@" + U8(r[4]) + "=" + U8(r[5]));
        }
        // Exact list and order; TJ005 and QTMI21 from the inserted ADMMR row must be absent.
        QCOMPARE(got, (std::vector<std::string>{"TJ001@M11_TABLE=EMPLOYEE", "TJ002@M11_TABLE=DOCDATE",
                                                 "TJ004@M11_TABLE=REASON", "TK004@D11_TABLE=ITEM"}));
    }

    // The demo: DEMO keeps approval off, DEMO2 and DEMO3 have it on with
    // their own and the workflow product's settings, and the program takes
    // part in the workflow.
    void demoCompanies_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("sys060");
        QTest::addColumn<QString>("sys174");
        QTest::newRow("DEMO") << "DEMO" << "N" << "N";
        QTest::newRow("DEMO2") << "DEMO2" << "Y" << "N";
        QTest::newRow("DEMO3") << "DEMO3" << "Y" << "Y";
    }
    void demoCompanies()
    {
        QFETCH(QString, company);
        QFETCH(QString, sys060);
        QFETCH(QString, sys174);
        TWorkCenterManager& wc = Center("sqlite");
        Variant counter = Call(wc, "Com_Counter", {});
        Variant c = W(company.toUtf8().constData());
        // The company goes by reference; the answer is a two-row array of names in row 0 and
        // values in row 1.
        Variant info = OleCall(counter, "GetSysInfo", {ByRef(c)});
        std::map<std::string, std::string> params;
        // VarArrayHighBound is inclusive, hence <= in the loop.
        for (int32_t i = 0; i <= VarArrayHighBound(info, 2); ++i)
            params[VarToStr(info.At(0, i))] = VarToStr(info.At(1, i));
        QCOMPARE(QString::fromStdString(params["SYS060"]), sys060);
        QCOMPARE(QString::fromStdString(params["SYS174"]), sys174);
        Variant validator = Call(wc, "Com_Validator", {});
        Variant db = W("DEMO"), p = VarArrayOf({W("QTMI22"), W("DEMO")}), reg;
        // The ADMMB check, kind 06, for QTMI22 in DEMO fills reg; index 5 holds the flow options
        // and 6 the flow key.
        QVERIFY(OleCall(validator, "CheckValue", {W("ADMMB"), W("06"), ByRef(db), ByRef(p), ByRef(reg)}).AsBoolean());
        QVERIFY(!U8(reg[5]).empty() && !U8(reg[6]).empty());  // flow options and flow key
        QVERIFY(U8(reg[5]).find("§") == std::string::npos);     // pictures as GIF
        // Each demo company must accept sign-on of user DS.
        QCOMPARE(Call(wc, "SignOn", {W("DS"), W(company.toUtf8().constData()), W(company.toUtf8().constData())}),
                 Variant(int32_t{0}));
    }

    // A message for the message centre becomes a task item of the signed-on
    // user: the program's name and the document's label as plain text, the
    // link rebuilt and escaped; a message that is not the forms' kind is refused.
    void messageCentre_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("item");  // empty: refused
        // The shared prefix of the forms' messages: program name, "$$" separator, then the HTML
        // link whose href continues with the condition.
        const QString head = "Velt:员工限销商品$$<font size=\"2\"><p>&nbsp</p> <A href=\"velt://Zentar/DEMO/QTMI22/query/";
        QTest::newRow("one key") << head + "GSPTJ.TJ001 = 'E0001'\"><p>工号 : E0001</p></font></A>"
                                 << "员工限销商品: <A href=\"velt://Zentar/DEMO/QTMI22/query/GSPTJ.TJ001 = 'E0001'\">"
                                    "工号 : E0001</A>";
        // Nested <p> labels are flattened and joined with one space.
        QTest::newRow("nested labels") << head + "GSPTJ.TJ001 = 'E0001' and GSPTJ.TJ002 = '20260101'\"><p><p>工号 : E0001</p>"
                                                 "日期 : 20260101</p></font></A>"
                                       << "员工限销商品: <A href=\"velt://Zentar/DEMO/QTMI22/query/GSPTJ.TJ001 = "
                                          "'E0001' and GSPTJ.TJ002 = '20260101'\">工号 : E0001 日期 : "
                                          "20260101</A>";
        // Tags inside the label are dropped but their text kept, and &amp; stays escaped.
        QTest::newRow("markup in the label") << head + "TJ001='E0002'\"><p>原因 : <script>x</script> a&amp;b</p></font></A>"
                                             << "员工限销商品: <A href=\"velt://Zentar/DEMO/QTMI22/query/"
                                                "TJ001='E0002'\">原因 : x a&amp;b</A>";
        // A quote inside the href would close the link early, so the message is refused.
        QTest::newRow("quote breaking the link") << head + "TJ001='E0001'\" onclick=\"x\"><p>x</p></font></A>" << "";
        QTest::newRow("another company") << "Velt:x$$<A href=\"velt://Zentar/OTHER/QTMI22/query/TJ001='E0001'\">x</A>"
                                         << "";
        QTest::newRow("not a document link") << "Velt:x$$<A href=\"https://example.com/\">x</A>" << "";
        QTest::newRow("no program name") << "Velt:<A href=\"velt://Zentar/DEMO/QTMI22/query/TJ001='E0001'\">x</A>" << "";
        QTest::newRow("not from a form") << "hello" << "";
    }
    void messageCentre()
    {
        QFETCH(QString, message);
        QFETCH(QString, item);
        TWorkCenterManager& wc = Center("sqlite");
        // Items are counted for user U001 in DEMO, the user signed on here.
        QCOMPARE(Call(wc, "SignOn", {W("U001"), W("DEMO"), W("DEMO")}), Variant(int32_t{0}));
        // The count comes back as text and is compared as a number after the send.
        auto count = [&] { return One(wc, "SELECT COUNT(*) FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = 'U001'"); };
        std::string before = count();
        // The message goes as UTF-16 text.
        Variant text(message.toStdU16String());
        if (item.isEmpty()) {
            // A refused message throws and adds no item.
            QVERIFY_THROWS_EXCEPTION(EOleError, Call(wc, "ReceiveMessage", {text}));
            QCOMPARE(count(), before);
            return;
        }
        QCOMPARE(Call(wc, "ReceiveMessage", {text}), Variant(int32_t{0}));
        // Exactly one new item for the user.
        QCOMPARE(std::stoi(count()), std::stoi(before) + 1);
        // The newest item by TS003 is the one just added; its text is converted from the
        // database's code page.
        QString stored = QString::fromStdString(wc.Database().DbToUtf8(
            One(wc, "SELECT TS005 FROM ZTTASK WHERE TS001 = 'DEMO' AND TS002 = 'U001' ORDER BY TS003 DESC")));
        QCOMPARE(stored, item);
        // The link, read back from the item, names the program and the document.
        qsizetype a = stored.indexOf("href=\"") + 6;
        QString href = stored.mid(a, stored.indexOf('"', a) - a);
        // The link was stored escaped; &amp; turns back into & before parsing.
        href.replace("'", "'").replace("&amp;", "&");
        std::optional<TaskLink> link = ParseTaskLink(href);
        QVERIFY(link);
        QCOMPARE(link->program, QString("QTMI22"));
        // Both accepted messages carry a condition on a key starting E000.
        QVERIFY(link->condition.contains("'E000"));
    }

    // Links of task items: what opens and what does not.
    void taskLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("program");  // empty: not a link
        QTest::addColumn<QString>("condition");
        // The program is returned in upper case and the condition exactly as written after
        // "query/".
        QTest::newRow("document") << "velt://Zentar/DEMO/qtmi22/query/TJ001='E0001'" << "QTMI22" << "TJ001='E0001'";
        // Scheme, host and the query segment are matched in any case.
        QTest::newRow("scheme in any case") << "VELT://zentar/DEMO/QTMI22/Query/A=1" << "QTMI22" << "A=1";
        // A program segment that is a path step is not a link.
        QTest::newRow("program with a path") << "velt://Zentar/DEMO/../x/query/A=1" << "" << "";
        QTest::newRow("no condition") << "velt://Zentar/DEMO/QTMI22/query/" << "" << "";
        QTest::newRow("line break in the condition") << "velt://Zentar/DEMO/QTMI22/query/A=1\nB" << "" << "";
        QTest::newRow("other scheme") << "file:///etc/passwd" << "" << "";
    }
    void taskLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, program);
        QFETCH(QString, condition);
        // The link parses exactly when the row names a program; the fields are then compared to
        // the expected ones.
        std::optional<TaskLink> t = ParseTaskLink(link);
        QCOMPARE(t.has_value(), !program.isEmpty());
        if (t) {
            QCOMPARE(t->program, program);
            QCOMPARE(t->condition, condition);
        }
    }
};

ZENTAR_TEST_MAIN(TestApprovalFlow)
#include "tst_approvalflow.moc"
