// Colour management on the client: the definition read (and refused when it
// is not XML), colour texts and numbers, the cells of the two grids painted
// from the colour rows without moving their cursor, controls coloured for the
// current document and given their own colours back, and the colour dialog's
// boxes and choice.
#include "TestMain.h"

#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "platform/data/DBClient.h"
#include "query/ColorComponents.h"
#include "query/ColorQBEForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <map>

using namespace zentar;

namespace {

// Converts a UTF-8 literal to code page 936 text, the form in which the colour components keep
// texts read from a definition, such as a condition's message.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// A form with the two grids and two edits a definition can name.
struct Form {
    // Owns the four controls through Qt parenting, so they are deleted with the form. Their object
    // names are what the definitions' name attributes resolve to.
    QWidget widget;
    QTableView* gdHead;
    QTableView* gdBody1;
    QLineEdit* edTJ001;
    QLineEdit* edTJ004;
    Form()
    {
        gdHead = new QTableView(&widget);
        gdHead->setObjectName("gdHead");
        gdBody1 = new QTableView(&widget);
        gdBody1->setObjectName("gdBody1");
        edTJ001 = new QLineEdit(&widget);
        edTJ001->setObjectName("edTJ001");
        edTJ004 = new QLineEdit(&widget);
        edTJ004->setObjectName("edTJ004");
    }
};

// Colour rows keyed by K, a text column per coloured component or column.
struct ColorSet {
    // Column K holds the record key; every other column is named after a component a definition
    // can list, and holds that component's colour text for the row.
    TClientDataSet ds;
    ColorSet()
    {
        // F2 is not a control but a grid column, so a body definition listing F2 colours that
        // column of gdBody1 alone.
        for (const char* name : {"K", "gdHead", "gdBody1", "F2", "edTJ001", "edTJ004"})
            ds.AddField<TStringField>(name, 255);
        ds.CreateDataSet();
    }
    // Appends one colour row under `key`. Columns left out of `texts` stay unset, which the
    // painter treats as no colour text for that component.
    void Add(const std::string& key, const std::map<std::string, std::string>& texts)
    {
        ds.Append();
        ds.FieldByName("K").SetAsString(key);
        for (const auto& [column, text] : texts)
            ds.FieldByName(column).SetAsString(text);
        ds.Post();
    }
};

// Builds the smallest definition the painter accepts: each listed component enabled with the
// condition 1=1. With that condition, the colours come only from the colour rows' texts. For
// example, ("head", {"gdHead"}) gives <colormanager><head><component name="gdHead"
// enable="Y"><condition value="1=1"/></component></head></colormanager>.
std::string Definition(const QString& section, const QStringList& components)
{
    std::string xml = "<colormanager><" + section.toStdString() + ">";
    for (const QString& c : components)
        xml += "<component name=\"" + c.toStdString() + "\" enable=\"Y\"><condition value=\"1=1\"/></component>";
    return xml + "</" + section.toStdString() + "></colormanager>";
}

using Texts = std::map<std::string, std::string>;

}  // namespace

// Lets QTest::addColumn<Texts> and QFETCH carry the map. The macro has to stand in the global
// namespace, so it sits outside the anonymous one.
Q_DECLARE_METATYPE(Texts)

class TstColorManager : public QObject {
    Q_OBJECT

private slots:
    // Every case runs with code page 936 in force, matching the conversions done by A.
    void initTestCase() { SetACP(936); }

    void readsTheDefinition()
    {
        Form f;
        const std::string xml = std::string("<colormanager>"
                                  "<head>"
                                  "<component name=\"gdHead\" enable=\"Y\">"
                                  "<condition value=\"GSPTJ.TJ008 = 'Y'\" bkcolor=\"13434828\" colorx=\"32768\" msg=\"已审核\"/>"
                                  "<condition value=\"GSPTJ.TJ009 = 'S'\" colorx=\"16711680\"/>"
                                  "</component>"
                                  "<component name=\"edTJ001\" enable=\"Y\"><condition value=\"1=1\" bold=\"Y\"/></component>"
                                  "<component name=\"edTJ004\" enable=\"N\"><condition value=\"1=1\"/></component>"
                                  "</head>"
                                  "<body>"
                                  "<component name=\"TK003\" enable=\"Y\"><condition value=\"GSPTK.TK003 = 'C001'\" colorx=\"255\"/></component>"
                                  "<component name=\"gdBody1\" enable=\"Y\"/>"
                                  "</body>"
                                  "</colormanager>");
        // Only the head section's enabled components are read: gdHead and edTJ001. edTJ004 is
        // dropped because its enable attribute is N.
        TColorComponents head(&f.widget, "head", xml);
        QCOMPARE(head.Items().size(), size_t{2});
        // The lookup ignores case: GDHEAD finds the component declared as gdHead.
        TColorComponent* grid = head.FindComponent("GDHEAD");
        QVERIFY(grid);
        QCOMPARE(grid->Component.data(), static_cast<QObject*>(f.gdHead));
        // An entry that names a control has an empty field name; only grid columns carry one.
        QCOMPARE(grid->FieldName, std::string());
        QCOMPARE(grid->Conditions.size(), size_t{2});
        QCOMPARE(grid->Conditions[0].Value, std::string("GSPTJ.TJ008 = 'Y'"));
        QCOMPARE(grid->Conditions[0].BkColor, std::string("13434828"));
        QCOMPARE(grid->Conditions[0].ColorX, std::string("32768"));
        // The msg attribute is kept in code page 936, while attributes that are absent read as
        // empty strings.
        QCOMPARE(grid->Conditions[0].Msg, A("已审核"));
        QCOMPARE(grid->Conditions[1].Msg, std::string());
        QCOMPARE(grid->Conditions[1].BkColor, std::string());
        QVERIFY(head.FindComponent("edTJ001"));
        QVERIFY2(!head.FindComponent("edTJ004"), "a component not enabled is read");

        // TK003 names no control, so it is read as a column of the body grid. Its Component is
        // gdBody1 and its Name is the column.
        TColorComponents body(&f.widget, "body", xml);
        QCOMPARE(body.Items().size(), size_t{2});
        TColorComponent* column = body.FindField("tk003");
        QVERIFY(column);
        QCOMPARE(column->Component.data(), static_cast<QObject*>(f.gdBody1));
        QCOMPARE(column->Name, std::string("TK003"));
        // Both entries hang on gdBody1: the two-argument lookup finds the column, and the
        // one-argument lookup finds the grid's own entry.
        QVERIFY(body.FindComponent("gdBody1", "TK003"));
        QVERIFY(body.FindComponent("gdBody1"));
        // A component with no condition elements is still read, with an empty condition list.
        QVERIFY(body.FindComponent("gdBody1")->Conditions.empty());

        // A blank definition gives no components rather than an exception.
        TColorComponents none(&f.widget, "head", "  ");
        QVERIFY(none.Items().empty());
    }

    void refusesTextThatIsNotXml_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("unclosed") << "<colormanager><head>";
        QTest::newRow("crossed") << "<colormanager><head></colormanager></head>";
        QTest::newRow("plain text") << "gdHead: bkcolor=255";
        QTest::newRow("two roots") << "<colormanager/><colormanager/>";
    }
    // Every malformed text is refused in the constructor with EColorDefinition, carrying one fixed
    // message in code page 936.
    void refusesTextThatIsNotXml()
    {
        QFETCH(QString, xml);
        Form f;
        try {
            TColorComponents c(&f.widget, "head", xml.toStdString());
            QFAIL("no exception");
        } catch (const EColorDefinition& e) {
            QCOMPARE(std::string(e.what()), A("颜色管理xml格式错误"));
        }
    }

    // GetColorValue reads name=value pairs split at ';' and matches the name whatever its case. A
    // quote right after '=' yields an empty value. A value may itself contain '=', as msg=a=b
    // gives a=b. The text after msg= is never read as further names.
    void readsColorTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("first") << "bkcolor=255;colorx=0" << "bkcolor" << "255";
        QTest::newRow("second") << "bkcolor=255;colorx=0" << "colorx" << "0";
        QTest::newRow("missing") << "bkcolor=255" << "colorx" << "";
        QTest::newRow("quote is empty") << "colorx=';bold=Y" << "colorx" << "";
        QTest::newRow("case") << "BOLD=Y" << "bold" << "Y";
        QTest::newRow("inside a message") << "msg=colorx=1" << "colorx" << "";
        QTest::newRow("message kept whole") << "bold=Y;msg=a=b" << "msg" << "a=b";
        QTest::newRow("no text") << "" << "bkcolor" << "";
    }
    void readsColorTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(QString::fromStdString(GetColorValue(text.toStdString(), name.toStdString())), value);
    }

    // Numbers are decimal and may have blanks around them. A negative number is taken as its
    // 32-bit pattern: 2^32 − 2147483643 = 2147483653 = 0x80000005. Words, trailing letters, an
    // empty text and 4294967296 (one past 32 bits) are all unreadable.
    void readsColorNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<uint>("color");
        QTest::newRow("red") << "255" << true << 255u;
        QTest::newRow("blanks") << " 16711680 " << true << 16711680u;
        QTest::newRow("system, signed") << "-2147483643" << true << 0x80000005u;
        QTest::newRow("system, unsigned") << "2147483661" << true << 0x8000000Du;
        QTest::newRow("word") << "red" << false << 0u;
        QTest::newRow("trailing") << "12a" << false << 0u;
        QTest::newRow("too big") << "4294967296" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }
    void readsColorNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(uint, color);
        // For unreadable rows only the result is checked, not what was left in c.
        TColor c = 0;
        QCOMPARE(ReadColorNumber(text.toStdString(), c), readable);
        if (readable)
            QCOMPARE(c, color);
    }

    // $$ is replaced by the prefix only outside single-quoted literals. A doubled quote keeps the
    // literal open: in 'it''s $$' the $$ stays, and the later $$T becomes DB..T.
    void replacesTablePrefixOutsideLiterals_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("expected");
        QTest::newRow("table") << "$$ADMNH.NH001 = 'A'" << "DB..ADMNH.NH001 = 'A'";
        QTest::newRow("in a value") << "TJ004 = 'a$$b' and TJ001 in (SELECT X FROM $$T)"
                                    << "TJ004 = 'a$$b' and TJ001 in (SELECT X FROM DB..T)";
        QTest::newRow("doubled quote") << "TJ004 = 'it''s $$' or $$T.A = 1" << "TJ004 = 'it''s $$' or DB..T.A = 1";
        QTest::newRow("none") << "TJ008 = 'Y'" << "TJ008 = 'Y'";
    }
    void replacesTablePrefixOutsideLiterals()
    {
        QFETCH(QString, condition);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(ReplaceTablePrefix(condition.toStdString(), "DB..")), expected);
    }

    // Colour numbers are in BGR order: 255 is red, 65280 green, 16711680 blue. When the text
    // colour equals the background, the text takes the inverse: red background gives cyan text. An
    // unreadable bkcolor leaves the cell's own colours even though its colorx is readable. A
    // column entry beats the row entry for its own column only.
    void paintsCells_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<Texts>("texts");  // of the row with key A
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("painted");
        QTest::addColumn<QColor>("brush");
        QTest::addColumn<QColor>("font");
        QTest::addColumn<bool>("bold");

        const QColor white(Qt::white), black(Qt::black), red(255, 0, 0), green(0, 255, 0), cyan(0, 255, 255);
        QTest::newRow("line column: its column") << "body" << QStringList{"F2"} << Texts{{"F2", "bkcolor=255"}}
                                                 << "gdBody1" << "F2" << "A" << true << red << black << false;
        QTest::newRow("line column: not another") << "body" << QStringList{"F2"} << Texts{{"F2", "bkcolor=255"}}
                                                  << "gdBody1" << "F1" << "A" << false << white << black << false;
        QTest::newRow("whole row") << "body" << QStringList{"gdBody1"}
                                   << Texts{{"gdBody1", "bkcolor=65280;bold=Y"}} << "gdBody1" << "F1" << "A" << true
                                   << green << black << true;
        QTest::newRow("column over row: the column")
            << "body" << QStringList{"gdBody1", "F2"} << Texts{{"gdBody1", "bkcolor=65280"}, {"F2", "bkcolor=255"}}
            << "gdBody1" << "F2" << "A" << true << red << black << false;
        QTest::newRow("column over row: the others")
            << "body" << QStringList{"gdBody1", "F2"} << Texts{{"gdBody1", "bkcolor=65280"}, {"F2", "bkcolor=255"}}
            << "gdBody1" << "F1" << "A" << true << green << black << false;
        QTest::newRow("text as its background: inverse")
            << "head" << QStringList{"gdHead"} << Texts{{"gdHead", "bkcolor=255;colorx=255"}} << "gdHead" << "F1"
            << "A" << true << red << cyan << false;
        QTest::newRow("font only") << "head" << QStringList{"gdHead"} << Texts{{"gdHead", "colorx=16711680;italic=Y"}}
                                   << "gdHead" << "F1" << "A" << true << white << QColor(0, 0, 255) << false;
        QTest::newRow("unreadable: own colours")
            << "head" << QStringList{"gdHead"} << Texts{{"gdHead", "bkcolor=red;colorx=16777215"}} << "gdHead" << "F1"
            << "A" << false << white << black << false;
        QTest::newRow("no rule held") << "head" << QStringList{"gdHead"} << Texts{} << "gdHead" << "F1" << "A" << false
                                      << white << black << false;
        QTest::newRow("another grid") << "head" << QStringList{"gdHead"} << Texts{{"gdHead", "bkcolor=255"}}
                                      << "gdBody1" << "F1" << "A" << false << white << black << false;
        QTest::newRow("record without colours") << "head" << QStringList{"gdHead"} << Texts{{"gdHead", "bkcolor=255"}}
                                                << "gdHead" << "F1" << "Z" << false << white << black << false;
    }
    void paintsCells()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, components);
        QFETCH(Texts, texts);
        QFETCH(QString, grid);
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(bool, painted);
        QFETCH(QColor, brush);
        QFETCH(QColor, font);
        QFETCH(bool, bold);

        Form f;
        TColorComponents colors(&f.widget, section.toStdString(), Definition(section, components));
        ColorSet set;
        // Row B is first and current, and its colour 0 is black, which no expected brush is. A
        // painter that used the current record instead of looking up the key would be caught.
        set.Add("B", {{"gdHead", "bkcolor=0"}, {"gdBody1", "bkcolor=0"}, {"F2", "bkcolor=0"}});
        set.Add("A", texts);
        // The painted grid's fields (the colour set has none of them).
        TClientDataSet rows;
        TField& f1 = rows.AddField<TStringField>("F1", 10);
        TField& f2 = rows.AddField<TStringField>("F2", 10);
        rows.CreateDataSet();
        QColor bg(Qt::white), fg(Qt::black);
        QFont cellFont;
        // Only the grid object decides whether the head or body entries apply; a head definition
        // never paints gdBody1.
        QObject* target = grid == "gdHead" ? static_cast<QObject*>(f.gdHead) : f.gdBody1;
        set.ds.First();
        // The record is found by matching the key values against field K of the colour set.
        const bool result = colors.PaintCell(target, field == "F1" ? &f1 : &f2, bg, fg, cellFont, &set.ds,
                                             {key.toStdString()}, "K");
        QCOMPARE(result, painted);
        QCOMPARE(bg, brush);
        QCOMPARE(fg, font);
        QCOMPARE(cellFont.bold(), bold);
        // Painting must leave the colour set's cursor on its first record.
        QCOMPARE(set.ds.RecNo(), 1);
    }

    // The painter finds rows through its index: a new packet's rows and a
    // reopened set are found, the cursor stays where the data module put it.
    void paintingFollowsNewRowsWithoutMovingTheCursor()
    {
        Form f;
        TColorComponents colors(&f.widget, "head", Definition("head", {"gdHead"}));
        ColorSet set;
        // Row Ki has bkcolor i, so the painted brush read back as BGR equals the row number.
        for (int i = 0; i < 50; ++i)
            set.Add("K" + std::to_string(i), {{"gdHead", "bkcolor=" + std::to_string(i)}});
        TClientDataSet rows;
        TField& f1 = rows.AddField<TStringField>("F1", 10);
        rows.CreateDataSet();
        // Append moves the cursor, so it is set to record 7 again before painting. The check at
        // the end of the block then shows the painter did not move it.
        set.ds.SetRecNo(7);
        auto paint = [&](const std::string& key) {
            QColor bg(Qt::white), fg(Qt::black);
            QFont font;
            colors.PaintCell(f.gdHead, &f1, bg, fg, font, &set.ds, {key}, "K");
            return BGRFromColor(bg);
        };
        // paint returns the brush in BGR, so a found row's bkcolor number comes back unchanged.
        QCOMPARE(paint("K42"), TColor{42});
        QCOMPARE(paint("K3"), TColor{3});
        // K50 is added after earlier lookups; the painter must still find it.
        set.Add("K50", {{"gdHead", "bkcolor=255"}});
        set.ds.SetRecNo(7);
        QCOMPARE(paint("K50"), TColor{255});
        QCOMPARE(set.ds.RecNo(), 7);
        // Reopened with as many rows, other keys and colours.
        set.ds.Close();
        set.ds.CreateDataSet();
        for (int i = 0; i < 50; ++i)
            set.Add("N" + std::to_string(i), {{"gdHead", "bkcolor=1"}});
        set.Add("K42", {{"gdHead", "bkcolor=65280"}});
        QCOMPARE(paint("K42"), TColor{65280});
        QCOMPARE(paint("K3"), clWhite);
    }

    void colorsControlsOfTheCurrentDocument_data()
    {
        QTest::addColumn<QColor>("own");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QColor>("font");
        QTest::addColumn<bool>("bold");
        const QColor white(Qt::white), black(Qt::black), red(255, 0, 0), green(0, 255, 0), key(0, 200, 200);
        // The control's background counts as its own unless it is white or the window colour; only
        // then is it replaced.
        const QColor window = ColorFromBGR(clWindow);
        // A readable bkcolor replaces a white or window-coloured face; text colour and bold always
        // apply. A custom own face is kept, and an unreadable bkcolor cancels all changes, bold
        // included.
        QTest::newRow("white control") << white << "bkcolor=255;colorx=65280;bold=Y" << red << green << true;
        QTest::newRow("window colour") << window << "bkcolor=255;colorx=65280" << red << green << false;
        QTest::newRow("own colour kept") << key << "bkcolor=255;colorx=65280;bold=Y" << key << green << true;
        QTest::newRow("text as the face: inverse") << white << "bkcolor=255;colorx=255" << red << QColor(0, 255, 255)
                                                   << false;
        // colorx 13158400 is 0xC8C800, which is (0,200,200) in BGR, the control's own face. The
        // text therefore takes the inverse, (255,55,55).
        QTest::newRow("text as an own face: inverse") << key << "colorx=13158400" << key << QColor(255, 55, 55)
                                                      << false;
        QTest::newRow("unreadable: own colours") << white << "bkcolor=abc;colorx=0;bold=Y" << white << black << false;
        QTest::newRow("nothing for it") << white << "" << white << black << false;
    }
    void colorsControlsOfTheCurrentDocument()
    {
        QFETCH(QColor, own);
        QFETCH(QString, text);
        QFETCH(QColor, face);
        QFETCH(QColor, font);
        QFETCH(bool, bold);
        Form f;
        // The own palette is set before SaveOwnColors, so that palette is what RestoreOwnColors
        // brings back.
        QPalette p = f.edTJ001->palette();
        p.setColor(QPalette::Base, own);
        p.setColor(QPalette::Text, Qt::black);
        f.edTJ001->setPalette(p);
        TColorComponents colors(&f.widget, "head", Definition("head", {"edTJ001", "gdHead"}));
        colors.SaveOwnColors();
        ColorSet set;
        set.Add("A", {{"edTJ001", text.toStdString()}, {"gdHead", "bkcolor=255"}});
        // ApplyRow reads the current record, so the cursor is placed on row A first.
        set.ds.First();
        colors.ApplyRow(set.ds);
        QCOMPARE(f.edTJ001->palette().color(QPalette::Base), face);
        QCOMPARE(f.edTJ001->palette().color(QPalette::Text), font);
        QCOMPARE(f.edTJ001->font().bold(), bold);
        // A grid is painted by cell, never coloured as a control.
        QCOMPARE(f.gdHead->palette().color(QPalette::Base), f.widget.palette().color(QPalette::Base));

        colors.RestoreOwnColors();
        QCOMPARE(f.edTJ001->palette().color(QPalette::Base), own);
        QCOMPARE(f.edTJ001->palette().color(QPalette::Text), QColor(Qt::black));
        QVERIFY(!f.edTJ001->font().bold());
    }

    void dialogOffersTheConditions()
    {
        Form f;
        // Three conditions: one with both colours, one whose text colour is unreadable, and one
        // with only a long caption.
        TColorConditions conditions(3);
        conditions[0].Msg = A("已审核");
        conditions[0].BkColor = "13434828";
        conditions[0].ColorX = "32768";
        conditions[1].Msg = A("送签中");
        conditions[1].ColorX = "not a colour";
        conditions[2].Msg = A("很长的一个颜色条件的名称");
        // The dialog is released through its Free method rather than delete.
        std::unique_ptr<TColorQBEForm, void (*)(TColorQBEForm*)> dialog(
            TColorQBEForm::CreateColorQuery(&f.widget, conditions), [](TColorQBEForm* d) { d->Free(); });
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("颜色筛选"));
        // Before the first Execute, colour management reads as off.
        QVERIFY2(!dialog->IsEnabled(), "colour management without a setting");
        for (int i = 0; i < 3; ++i) {
            QCheckBox* box = dialog->findChild<QCheckBox*>(QString("chkColor%1").arg(i));
            QVERIFY(box);
            QCOMPARE(box, dialog->ConditionBox(i));
            QCOMPARE(box->text(), ToQString(conditions[static_cast<size_t>(i)].Msg));
            // Boxes stack from the left edge at 20, each 20 pixels below the last: box 2 has top
            // 45.
            QCOMPARE(box->geometry().left(), 20);
            QCOMPARE(box->geometry().top(), i * 20 + 5);
            QVERIFY2(box->width() >= box->sizeHint().width(), "the caption is cut");
        }
        // BkColor becomes the box's Window colour and ColorX its WindowText colour, both converted
        // from BGR. An unreadable ColorX leaves the default, the same as a box with no colour.
        QCOMPARE(dialog->ConditionBox(0)->palette().color(QPalette::Window), ColorFromBGR(13434828));
        QCOMPARE(dialog->ConditionBox(0)->palette().color(QPalette::WindowText), ColorFromBGR(32768));
        QCOMPARE(dialog->ConditionBox(1)->palette().color(QPalette::WindowText),
                 dialog->ConditionBox(2)->palette().color(QPalette::WindowText));

        // The clerk ticks the third condition and leaves colour management
        // on; then switches it off, which clears every box.
        auto run = [&](bool enabled, const std::function<void(TColorQBEForm*)>& act, TColorConditions& chosen) {
            // Execute is modal and returns only when the dialog closes. The timer fires inside
            // that loop, waits until the dialog is visible, then stops and acts once. The timer is
            // local and destroyed when run returns.
            QTimer timer;
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
                if (!dialog->isVisible())
                    return;
                timer.stop();
                act(dialog.get());
            });
            timer.start();
            // Returns true when OK closes the dialog and false on Cancel. On OK the chosen boxes
            // are written back to `chosen`.
            return dialog->Execute(enabled, chosen);
        };
        // A Selected condition is shown ticked when the dialog opens.
        conditions[0].Selected = true;
        QVERIFY(run(true,
                    [](TColorQBEForm* d) {
                        QVERIFY(d->ConditionBox(0)->isChecked());
                        QVERIFY(d->boxMain->isEnabled());
                        d->ConditionBox(0)->setChecked(false);
                        d->ConditionBox(2)->setChecked(true);
                        d->BBOK->click();
                    },
                    conditions));
        QCOMPARE(conditions[0].Selected, false);
        QCOMPARE(conditions[1].Selected, false);
        QCOMPARE(conditions[2].Selected, true);
        QVERIFY(dialog->IsEnabled());

        // Cancel leaves the conditions as they were.
        QVERIFY(!run(true, [](TColorQBEForm* d) { d->BBCancel->click(); }, conditions));
        QCOMPARE(conditions[2].Selected, true);

        QVERIFY(run(true,
                    [](TColorQBEForm* d) {
                        // Switching colour management off disables the condition panel and clears
                        // every box. After OK, every condition is unselected and IsEnabled turns
                        // false.
                        d->chkColorManage->click();
                        QVERIFY(!d->boxMain->isEnabled());
                        QVERIFY(!d->ConditionBox(2)->isChecked());
                        d->BBOK->click();
                    },
                    conditions));
        QVERIFY(!dialog->IsEnabled());
        for (const TColorCondition& c : conditions)
            QVERIFY(!c.Selected);
    }
};

ZENTAR_TEST_MAIN(TstColorManager)
#include "tst_colormanager.moc"
