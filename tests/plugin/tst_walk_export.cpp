// The clerk exports the queried documents as the program shows them: the
// list with number formats through the spreadsheet engine (opened in the
// viewer when the clerk says yes), then every line of every document
// without formats straight to a file. Both files are read back from the
// user's export folder: the columns and rows the grids show, numbers as
// numbers, Chinese intact.
#include "ProgramDriver.h"
#include "TestMain.h"
#include "XlsxReader.h"
#include "support/RecordingDesktopService.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace zentar;
using namespace zentar::test;

namespace {

std::vector<TField*> Shown(TDataSet& ds)
{
    std::vector<TField*> fields;
    for (TField* f : ds.Fields())
        if (f->Visible() && f->DataType() != ftDataSet)
            fields.push_back(f);
    return fields;
}

// The files of the user's export folder, oldest name first.
QStringList Exports(Program& p)
{
    QDir dir(p.host->ClientPath() + "/c_data/DS");
    return dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A cell as the grid shows the field: numbers as numbers, the rest as text.
void CompareCell(const xlsxtest::Sheet& sheet, int row, int column, TField& f, bool formats)
{
    const xlsxtest::Cell* cell = sheet.At(row, column);
    const QString where = QString("row %1 %2").arg(row).arg(QString::fromStdString(f.FieldName()));
    if (IsNumericType(f.DataType())) {
        if (f.IsNull()) {
            QVERIFY2(!cell || cell->text.empty(), qPrintable(where));
            return;
        }
        QVERIFY2(cell && cell->type == "n", qPrintable(where));
        QCOMPARE(cell->number, f.AsFloat());
        if (!formats)
            QCOMPARE(cell->numFormat, std::string("General"));
        else if (IsIntegerType(f.DataType()))
            QCOMPARE(cell->numFormat, std::string("0_ "));
        return;
    }
    if (f.DataType() == ftBoolean) {
        QVERIFY2(cell, qPrintable(where));
        QCOMPARE(cell->text, std::string(f.AsBoolean() ? "Y" : "N"));
        return;
    }
    const std::string text = AnsiToUtf8(f.DisplayText());
    if (text.empty()) {
        QVERIFY2(!cell || cell->text.empty(), qPrintable(where));
        return;
    }
    QVERIFY2(cell && cell->type == "s", qPrintable(where));
    QCOMPARE(QString::fromStdString(cell->text), QString::fromStdString(text));
}

}  // namespace

class TstWalkExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetACP(936); }

    void clerkExportsListAndLines()
    {
        auto desktop = std::make_shared<RecordingDesktopService>();
        SetDesktopService(desktop);
        auto restore = qScopeGuard([] { SetDesktopService(nullptr); });
        Program p;
        TClientDataSet* main = p.DataSet("cdsMain");
        TClientDataSet* lines = p.DataSet("cdsBody1");
        QVERIFY(main && lines && main->Active());
        // The host's client folder may hold exports of earlier runs.
        const QStringList earlier = Exports(p);
        const auto added = [&] {
            QStringList files = Exports(p);
            for (const QString& f : earlier)
                files.removeAll(f);
            return files;
        };

        // ---- the list with formats; the clerk opens it.
        auto* list = p.form->findChild<QAction*>("miTable2Excel");
        QVERIFY(list && list->isEnabled());
        p.Answer(mrYes);
        list->trigger();
        QStringList files = added();
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression("^QTMI22_\\d{14}\\.xlsx$").match(files[0]).hasMatch(), qPrintable(files[0]));
        const QString listFile = QDir(p.host->ClientPath() + "/c_data/DS").filePath(files[0]);
        std::vector<std::string> messages = p.TakeMessages();
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY2(QString::fromStdString(messages[0]).contains(U("是否打开文档")), messages[0].c_str());
        QCOMPARE(desktop->Documents(), std::vector<std::string>{listFile.toStdString()});

        {
            const xlsxtest::Workbook wb = xlsxtest::ReadWorkbook(listFile.toStdString());
            const xlsxtest::Sheet& sheet = wb.sheets.at(0);
            QCOMPARE(QString::fromStdString(sheet.name), QString("QTMI22"));
            const std::vector<TField*> fields = Shown(*main);
            QVERIFY(fields.size() > 3);
            bool chinese = false;
            for (size_t c = 0; c < fields.size(); ++c) {
                const QString label = QString::fromStdString(AnsiToUtf8(fields[c]->DisplayLabel()));
                QCOMPARE(QString::fromStdString(sheet.At(1, int(c) + 1)->text), label);
                chinese = chinese || label.contains(QRegularExpression("[\\x{4e00}-\\x{9fff}]"));
            }
            QVERIFY(chinese);
            int row = 2;
            for (main->First(); !main->Eof(); main->Next(), ++row)
                for (size_t c = 0; c < fields.size(); ++c)
                    CompareCell(sheet, row, int(c) + 1, *fields[c], true);
            int last = 0;
            for (const auto& [at, cell] : sheet.cells)
                last = std::max(last, at.first);
            QCOMPARE(last, row - 1);
            QVERIFY(main->RecordCount() > 20);  // every packet, not the first only
        }

        // ---- every line without formats; the clerk does not open it.
        // Ctrl+F4 on the form, as the clerk keys it.
        auto* allLines = p.form->findChild<QAction*>("miBodyToExcel2");
        QVERIFY(allLines && allLines->isEnabled());
        p.Answer(mrNo);
        p.Key(Qt::Key_F4, Qt::ControlModifier);
        files = added();
        QCOMPARE(files.size(), 2);
        files.removeAll(QFileInfo(listFile).fileName());
        const QString linesFile = QDir(p.host->ClientPath() + "/c_data/DS").filePath(files[0]);
        QVERIFY2(linesFile.endsWith(".xlsx"), qPrintable(linesFile));
        messages = p.TakeMessages();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(desktop->Documents().size(), size_t(1));

        const xlsxtest::Workbook wb = xlsxtest::ReadWorkbook(linesFile.toStdString());
        const xlsxtest::Sheet& sheet = wb.sheets.at(0);
        const std::vector<TField*> lineFields = Shown(*lines);
        QCOMPARE(QString::fromStdString(sheet.At(1, 1)->text),
                 QString::fromStdString(AnsiToUtf8(main->FieldByName("TJ001").DisplayLabel())));
        const int first = 2;  // the header key, then the line fields
        for (size_t c = 0; c < lineFields.size(); ++c)
            QCOMPARE(QString::fromStdString(sheet.At(1, first + int(c))->text),
                     QString::fromStdString(AnsiToUtf8(lineFields[c]->DisplayLabel())));
        int row = 2;
        for (main->First(); !main->Eof(); main->Next())
            for (lines->First(); !lines->Eof(); lines->Next(), ++row) {
                QCOMPARE(QString::fromStdString(sheet.At(row, 1)->text),
                         QString::fromStdString(AnsiToUtf8(main->FieldByName("TJ001").AsString())));
                for (size_t c = 0; c < lineFields.size(); ++c)
                    CompareCell(sheet, row, first + int(c), *lineFields[c], false);
            }
        QVERIFY(row > 30);
        int last = 0;
        for (const auto& [at, cell] : sheet.cells)
            last = std::max(last, at.first);
        QCOMPARE(last, row - 1);
    }
};

ZENTAR_TEST_MAIN(TstWalkExport)
#include "tst_walk_export.moc"
