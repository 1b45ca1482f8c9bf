// The self-painted check box: its click cycle by mouse, Space and accelerator,
// Checked and State, the state pictures and their cell counts, where picture
// and caption are painted on either side; and the data-aware box over a real
// client data set: value lists read and written, refused edits, read-only,
// the caption from the field, Escape and a refused write on leaving.
#include "TestMain.h"
#include "controls/BitCheckBox.h"
#include "controls/LibRTTI.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QLineEdit>
#include <QPainter>

using namespace zentar;

// Tests a self-painted check box and its data-aware variant. Each test slot gets a fresh 300x200
// parent form and a fresh scripted message service from init, and cleanup frees them; boxes made
// with new are children of that form and go with it. The `_data` slots supply rows that the
// matching slot reads with QFETCH, often as strings of state letters or `Name=value` actions.
// Flags builds a one-record client data set with a data source for the data-aware tests. Every
// data-aware test binds a box, changes the record or the box, and checks the other side.
Q_DECLARE_METATYPE(zentar::TCheckBoxState)

namespace {

// Turns a UTF-8 literal into QString, so the Chinese captions and values compare as text whatever
// code page is set.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives one letter per state, so a run of clicks compares as a short string: checked, unchecked,
// checked becomes "CUC".
char Letter(TCheckBoxState s) { return s == cbChecked ? 'C' : s == cbGrayed ? 'G' : 'U'; }

// Fills the picture with left and, if right is valid, paints x from w/2 onward with right. For
// w=28 that gives x 0..13 in left and 14..27 in right, one colour per cell of a two-cell picture.
QImage Solid(int w, int h, QColor left, QColor right = QColor())
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(left);
    if (right.isValid()) {
        QPainter p(&img);
        p.fillRect(w / 2, 0, w - w / 2, h, right);
    }
    return img;
}

// A record with a text flag, a boolean and a number.
struct Flags {
    // ds is declared before source, so it is built first and destroyed last, outliving the source
    // that points at it.
    TClientDataSet ds;
    TDataSource source;
    TStringField* flag;
    TBooleanField* active;
    Flags()
    {
        // Both fields are added before CreateDataSet, so the set is created with both columns; the
        // field pointers are used for the life of the data set.
        flag = &ds.AddField<TStringField>("TA010", 4);
        active = &ds.AddField<TBooleanField>("TA011");
        ds.CreateDataSet();
        source.SetDataSet(&ds);
        // Append and Post leave one stored record and the set in browse state, which the refusal
        // and auto-edit tests start from.
        ds.Append();
        ds.Post();
    }
    // Makes one complete edit: Edit, then either clear the field (text is then ignored) or store
    // text through FromQString, then Post. The set is back in browse afterwards, so bound boxes
    // see a posted change.
    void SetFlag(const QString& text, bool null = false)
    {
        ds.Edit();
        if (null)
            flag->Clear();
        else
            flag->SetAsString(FromQString(text));
        ds.Post();
    }
};

}  // namespace

class TstCheckBox : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedMessageService> box;
    // Parent of every control in a test; it is deleted in cleanup.
    QWidget* form = nullptr;

    // Key, focus and accelerator tests need an active window. A failing QVERIFY here returns only
    // from Activate, not from the calling test.
    void Activate()
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

private slots:
    void init()
    {
        // Fixes the code page for every test, so conversions between field strings and QString
        // come out the same in each slot.
        SetACP(936);
        // A fresh service per test, so box->Count() counts only this test's messages.
        box = std::make_shared<ScriptedMessageService>();
        SetMessageService(box);
        form = new QWidget;
        form->resize(300, 200);
    }
    void cleanup()
    {
        delete form;
        form = nullptr;
        // Installs another fresh service, so the one held in box stays out of later tests.
        SetMessageService(std::make_shared<ScriptedMessageService>());
    }

    void defaults()
    {
        TBitCheckBox chk(form);
        // Default size 97x17. With right justification the picture sits at the left edge and the
        // caption to its right, as the geometry rows show.
        QCOMPARE(chk.size(), QSize(97, 17));
        QCOMPARE(chk.State(), cbUnchecked);
        QVERIFY(!chk.AllowGrayed());
        QCOMPARE(chk.Alignment(), taRightJustify);
        QVERIFY(chk.TabStop());
        // Each of the three states starts with a one-cell 19x14 built-in picture.
        for (TCheckBoxState s : {cbUnchecked, cbChecked, cbGrayed}) {
            QCOMPARE(chk.Glyph(s).size(), QSize(19, 14));
            QCOMPARE(chk.NumGlyphs(s), 1);
        }
        // The three built-in pictures are told apart.
        QVERIFY(chk.CheckedGlyph() != chk.UncheckedGlyph());
        QVERIFY(chk.GrayedGlyph() != chk.CheckedGlyph());
        QVERIFY(chk.GrayedGlyph() != chk.UncheckedGlyph());
    }

    // ------------------------------------------------------------ the click cycle

    void clickCycle_data()
    {
        QTest::addColumn<bool>("allowGrayed");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("input");
        // Traced: plain from unchecked goes C, U, C. Grayed allowed goes unchecked, grayed,
        // checked, unchecked, giving "GCU". From checked it goes U, G, C. A grayed start without
        // AllowGrayed goes straight to checked.
        QTest::addColumn<QString>("states");  // after each of three clicks
        // Each of the four cases runs once per input, and the input prefixes the row name so names
        // stay unique.
        for (QString input : {"mouse", "space", "call"}) {
            QTest::newRow(qPrintable(input + " plain")) << false << int(cbUnchecked) << input << "CUC";
            QTest::newRow(qPrintable(input + " grayed")) << true << int(cbUnchecked) << input << "GCU";
            QTest::newRow(qPrintable(input + " grayed from checked")) << true << int(cbChecked) << input << "UGC";
            QTest::newRow(qPrintable(input + " grayed start, no grayed")) << false << int(cbGrayed) << input << "CUC";
        }
    }
    void clickCycle()
    {
        QFETCH(bool, allowGrayed);
        QFETCH(int, start);
        QFETCH(QString, input);
        QFETCH(QString, states);
        auto* chk = new TBitCheckBox(form);
        // The line edit sits well away from the box and takes the focus first, so the final
        // hasFocus check shows that the click itself moved the focus.
        auto* other = new QLineEdit(form);
        other->move(150, 100);
        chk->SetAllowGrayed(allowGrayed);
        chk->SetState(TCheckBoxState(start));
        QString seen, clicks;
        // Captured by reference. A failing QCOMPARE here leaves only the lambda, but the failure
        // is still recorded.
        chk->OnClick = [&](QObject* sender) {
            QCOMPARE(sender, chk);
            clicks += Letter(chk->State());  // OnClick runs after the toggle
        };
        Activate();
        other->setFocus();
        // After each click the state is read back. Each input, including a direct Click(), is
        // expected to move focus into the box.
        for (int i = 0; i < 3; ++i) {
            if (input == "mouse")
                QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(5, 8));
            else if (input == "space")
                QTest::keyClick(chk, Qt::Key_Space);
            else
                chk->Click();
            seen += Letter(chk->State());
        }
        QCOMPARE(seen, states);
        // clicks matching seen shows that OnClick runs once per click and already sees the new
        // state.
        QCOMPARE(clicks, states);
        // A click takes the focus.
        QVERIFY(chk->hasFocus());
    }

    void accelerator()
    {
        auto* chk = new TBitCheckBox(form);
        auto* other = new QLineEdit(form);
        other->move(150, 100);
        // The "&N" inside the caption makes Alt+N the accelerator.
        chk->SetCaptionText(U("保存后继续录入下一笔(&N)"));
        int clicks = 0;
        chk->OnClick = [&](QObject*) { ++clicks; };
        Activate();
        other->setFocus();
        // Sent to the form, not the box. The box is expected to take the focus and check itself
        // while OnClick does not run, so clicks stays 0.
        QTest::keyClick(form, Qt::Key_N, Qt::AltModifier);
        QVERIFY(chk->hasFocus());
        QCOMPARE(chk->State(), cbChecked);
        QCOMPARE(clicks, 0);
        // A disabled box neither takes the focus nor changes.
        chk->setEnabled(false);
        other->setFocus();
        QTest::keyClick(form, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(chk->State(), cbChecked);
        // Pressed outside the box and released inside is no click.
        chk->setEnabled(true);
        // Press on the form at (200,150), outside the box, then release over the picture. A click
        // needs the press on the box, so the state stays checked.
        QTest::mousePress(form, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseRelease(chk, Qt::LeftButton, {}, QPoint(5, 8));
        QCOMPARE(chk->State(), cbChecked);
        QCOMPARE(clicks, 0);
    }

    void checkedAndState_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("checked");
        // Each action is "Name=value" set by name. Checked=1 from grayed gives checked, and a
        // grayed box reads Checked as false.
        QTest::newRow("check") << int(cbUnchecked) << "Checked=1" << int(cbChecked) << true;
        QTest::newRow("uncheck") << int(cbChecked) << "Checked=0" << int(cbUnchecked) << false;
        QTest::newRow("uncheck grayed") << int(cbGrayed) << "Checked=0" << int(cbUnchecked) << false;
        QTest::newRow("check grayed") << int(cbGrayed) << "Checked=1" << int(cbChecked) << true;
        QTest::newRow("state grayed") << int(cbChecked) << "State=2" << int(cbGrayed) << false;
        QTest::newRow("state checked") << int(cbUnchecked) << "State=1" << int(cbChecked) << true;
        // Grayed is reachable by State even without AllowGrayed.
        QTest::newRow("grayed not allowed") << int(cbUnchecked) << "State=2" << int(cbGrayed) << false;
    }
    void checkedAndState()
    {
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, state);
        QFETCH(bool, checked);
        TBitCheckBox chk(form);
        chk.SetState(TCheckBoxState(start));
        QList<int> signalled;
        connect(&chk, &TBitCheckBox::stateChanged, [&](int s) { signalled << s; });
        // Splits the action into the property name and its value.
        const QStringList nv = action.split(u'=');
        // By name, as settings documents and language files do it.
        SetOrdPropByName(&chk, nv[0].toStdString(), nv[1].toInt());
        QCOMPARE(int(chk.State()), state);
        QCOMPARE(chk.Checked(), checked);
        QCOMPARE(GetOrdPropByName(&chk, "Checked"), int64_t(checked));
        QCOMPARE(GetOrdPropByName(&chk, "State"), int64_t(state));
        // stateChanged is expected once, with the new state, only when the state really changes; a
        // row that left the state alone would expect no signal.
        QCOMPARE(signalled, start == state ? QList<int>() : QList<int>{state});
    }

    void propertiesByName()
    {
        TBitCheckBox chk(form);
        // SetTextPropByName reports whether the property was found and set.
        QVERIFY(SetTextPropByName(&chk, "Caption", U("启用模糊输入")));
        QCOMPARE(chk.CaptionText(), U("启用模糊输入"));
        QCOMPARE(GetTextPropByName(&chk, "Caption"), U("启用模糊输入"));
        SetOrdPropByName(&chk, "Enabled", 0);
        QVERIFY(!chk.isEnabled());
        SetOrdPropByName(&chk, "Visible", 0);
        QVERIFY(chk.isHidden());
        SetOrdPropByName(&chk, "Alignment", taLeftJustify);
        QCOMPARE(chk.Alignment(), taLeftJustify);
        SetOrdPropByName(&chk, "AllowGrayed", 1);
        QVERIFY(chk.AllowGrayed());
        // Left and Width change only x and width; top stays 0 and height 17.
        SetOrdPropByName(&chk, "Left", 12);
        SetOrdPropByName(&chk, "Width", 150);
        QCOMPARE(chk.geometry(), QRect(12, 0, 150, 17));
        // Five cells set by name clamp to 2, as SetNumGlyphs does in numGlyphsClamped.
        SetOrdPropByName(&chk, "GrayedNumGlyphs", 5);
        QCOMPARE(chk.GrayedNumGlyphs(), 2);
    }

    // ------------------------------------------------------------ pictures

    void numGlyphsClamped_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("cells");
        // Counts clamp into 1..2: zero and negatives become 1, anything above 2 becomes 2.
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("three") << 3 << 2;
        QTest::newRow("many") << 40 << 2;
    }
    void numGlyphsClamped()
    {
        QFETCH(int, set);
        QFETCH(int, cells);
        TBitCheckBox chk(form);
        for (TCheckBoxState s : {cbUnchecked, cbChecked, cbGrayed}) {
            chk.SetNumGlyphs(s, set);
            QCOMPARE(chk.NumGlyphs(s), cells);
        }
    }

    void glyphAssignment_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("cells");
        // Assigning a picture derives the count when width is a whole multiple of height: 14x14
        // gives 1, 28x14 gives 2, and 42x14 gives 3, clamped to 2. A 19x14 or 30x14 picture keeps
        // the previous count, and so does the 10x20 one.
        QTest::newRow("square") << QSize(14, 14) << 2 << 1;
        QTest::newRow("two squares") << QSize(28, 14) << 1 << 2;
        QTest::newRow("three squares clamp") << QSize(42, 14) << 1 << 2;
        QTest::newRow("not a multiple keeps 1") << QSize(19, 14) << 1 << 1;
        QTest::newRow("not a multiple keeps 2") << QSize(30, 14) << 2 << 2;
        QTest::newRow("taller than wide keeps") << QSize(10, 20) << 2 << 2;
    }
    void glyphAssignment()
    {
        QFETCH(QSize, size);
        QFETCH(int, before);
        QFETCH(int, cells);
        TBitCheckBox chk(form);
        // The count is set before the picture, so a row can see whether assigning kept it.
        chk.SetGrayedNumGlyphs(before);
        chk.SetGrayedGlyph(Solid(size.width(), size.height(), Qt::red));
        QCOMPARE(chk.GrayedNumGlyphs(), cells);
        QCOMPARE(chk.GrayedGlyph().size(), size);
        // The other states are not touched.
        QCOMPARE(chk.CheckedNumGlyphs(), 1);
        QCOMPARE(chk.CheckedGlyph().size(), QSize(19, 14));
        // Assigning none brings the built-in picture back.
        chk.SetGrayedGlyph(QImage());
        QCOMPARE(chk.GrayedGlyph(), DefaultCheckGlyph(cbGrayed));
    }

    void disabledCell_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("shown");
        // With two cells the second, blue cell is the disabled picture. A one-cell picture is
        // shown whole, enabled or not.
        QTest::newRow("two cells enabled") << 2 << true << QColor(Qt::red);
        QTest::newRow("two cells disabled") << 2 << false << QColor(Qt::blue);
        QTest::newRow("one cell disabled") << 1 << false << QColor(Qt::red);
        QTest::newRow("one cell enabled") << 1 << true << QColor(Qt::red);
    }
    void disabledCell()
    {
        QFETCH(int, cells);
        QFETCH(bool, enabled);
        QFETCH(QColor, shown);
        TBitCheckBox chk(form);
        chk.SetChecked(true);
        // Red and blue halves. The count is set after the picture, so it overrides the 2 derived
        // from the 28-pixel width.
        chk.SetCheckedGlyph(Solid(28, 14, Qt::red, Qt::blue));
        chk.SetCheckedNumGlyphs(cells);
        chk.setEnabled(enabled);
        const QImage glyph = chk.ShownGlyph();
        // The shown cell is 28/cells wide, 14 or 28. (2,7) lies in its left part: red in cell 0 or
        // the whole picture, blue in cell 1 (x 16 of the source).
        QCOMPARE(glyph.size(), QSize(28 / cells, 14));
        QCOMPARE(glyph.pixelColor(2, 7), shown);
        // And that is what lands on the screen.
        const QImage screen = chk.grab().toImage();
        // GlyphOrigin maps picture coordinates onto the grabbed widget.
        QCOMPARE(screen.pixelColor(chk.GlyphOrigin() + QPoint(2, 7)), shown);
    }

    void transparentColour()
    {
        // A picture without alpha: its bottom-left colour shows the background.
        TBitCheckBox chk(form);
        QImage picture(19, 14, QImage::Format_RGB32);
        picture.fill(Qt::green);
        // The temporary QPainter is destroyed at the end of this statement, which finishes the
        // black square before the picture is handed to the box.
        QPainter(&picture).fillRect(5, 2, 8, 8, Qt::black);
        chk.SetUncheckedGlyph(picture);
        chk.SetColor(clYellow);
        const QImage screen = chk.grab().toImage();
        const QPoint o = chk.GlyphOrigin();
        // (1,1) is green, the bottom-left colour, so the yellow background shows; (8,5) lies in
        // the black square at x 5..12, y 2..9.
        QCOMPARE(screen.pixelColor(o + QPoint(1, 1)), QColor(Qt::yellow));
        QCOMPARE(screen.pixelColor(o + QPoint(8, 5)), QColor(Qt::black));
    }

    // ------------------------------------------------------------ geometry

    void geometry_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QSize>("glyph");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("glyphAt");
        QTest::addColumn<int>("captionLeft");
        // Right justify: the picture at x 0 and the caption at cell width + 4 (23 for 19, 18 for
        // 14). Left justify: picture x = width - cell width (97-19=78, 97-14=83) and caption at 1.
        // Picture y = (height-14)/2: 1, 13, or -2 for the 10-high box.
        QTest::newRow("right justify") << int(taRightJustify) << QSize(19, 14) << 1 << QSize(97, 17) << QPoint(0, 1) << 23;
        QTest::newRow("left justify") << int(taLeftJustify) << QSize(19, 14) << 1 << QSize(97, 17) << QPoint(78, 1) << 1;
        QTest::newRow("two cells right") << int(taRightJustify) << QSize(28, 14) << 2 << QSize(97, 17) << QPoint(0, 1) << 18;
        QTest::newRow("two cells left") << int(taLeftJustify) << QSize(28, 14) << 2 << QSize(97, 17) << QPoint(83, 1) << 1;
        QTest::newRow("tall box") << int(taRightJustify) << QSize(19, 14) << 1 << QSize(120, 40) << QPoint(0, 13) << 23;
        QTest::newRow("low box") << int(taLeftJustify) << QSize(19, 14) << 1 << QSize(60, 10) << QPoint(41, -2) << 1;
    }
    void geometry()
    {
        QFETCH(int, alignment);
        QFETCH(QSize, glyph);
        QFETCH(int, cells);
        QFETCH(QSize, size);
        QFETCH(QPoint, glyphAt);
        QFETCH(int, captionLeft);
        TBitCheckBox chk(form);
        chk.resize(size);
        chk.SetCaptionText("Ab&c");
        chk.SetAlignment(TAlignment(alignment));
        // The 19x14 rows get a single-colour picture. The others get red and blue halves with the
        // count set afterwards, so the normal cell is red.
        if (glyph != QSize(19, 14)) {
            chk.SetUncheckedGlyph(Solid(glyph.width(), glyph.height(), Qt::red, Qt::blue));
            chk.SetUncheckedNumGlyphs(cells);
        } else {
            chk.SetUncheckedGlyph(Solid(19, 14, Qt::red));
        }
        QCOMPARE(chk.GlyphOrigin(), glyphAt);
        const QRect caption = chk.CaptionRect();
        QCOMPARE(caption.left(), captionLeft);
        // The caption box: as high as the text plus 3, centred 2 pixels up,
        // never outside the control.
        const int h = chk.fontMetrics().height();
        // For a font 13 high in a 17-high box: top = (17-13)/2-2 = 0 and bottom edge = min(17,
        // 0+13+3) = 16.
        const int top = (size.height() - h) / 2 - 2;
        QCOMPARE(caption.top(), std::max(0, top));
        QCOMPARE(caption.bottom() + 1, std::min(size.height(), top + h + 3));
        QVERIFY(chk.rect().contains(caption));
        // The "&" takes no room.
        QVERIFY(caption.width() < chk.fontMetrics().horizontalAdvance("Ab&c"));

        // Painted: the picture's normal cell where the geometry says, the
        // background on the caption's side.
        chk.SetColor(clWhite);
        const QImage screen = chk.grab().toImage();
        // (1,7) lies inside the normal cell wherever the row puts it.
        const QPoint inside = glyphAt + QPoint(1, 7);
        QCOMPARE(screen.pixelColor(inside), QColor(Qt::red));
        // Near the far edge on the bottom row, so no red means the picture does not reach the
        // caption's side.
        const int otherSide = alignment == taRightJustify ? size.width() - 2 : 2;
        QVERIFY(screen.pixelColor(otherSide, size.height() - 1) != QColor(Qt::red));
        // The caption is painted into its rectangle and nowhere else.
        bool inked = false, stray = false;
        // Every pixel outside the picture's cell that is not white must fall inside the caption
        // rectangle; inked shows the caption drew something.
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                if (QRect(glyphAt, QSize(glyph.width() / cells, glyph.height())).contains(x, y))
                    continue;
                if (screen.pixelColor(x, y) != QColor(Qt::white))
                    (caption.contains(x, y) ? inked : stray) = true;
            }
        QVERIFY(inked);
        QVERIFY(!stray);
    }

    void focusAndDisabledPainting()
    {
        auto* chk = new TBitCheckBox(form);
        auto* other = new QLineEdit(form);
        other->move(150, 100);
        chk->SetCaptionText("Keep");
        Activate();
        other->setFocus();
        // Grabbed while the line edit has the focus, then again after the box takes it, so the two
        // images differ only by focus painting.
        const QImage plain = chk->grab().toImage();
        chk->setFocus();
        QVERIFY(chk->hasFocus());
        const QImage focused = chk->grab().toImage();
        // The focus rectangle: one pixel around the caption's rectangle.
        const QRect ring = chk->CaptionRect().adjusted(-1, -1, 1, 1).intersected(chk->rect());
        bool changedOnRing = false, changedElsewhere = false;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != focused.pixel(x, y))
                    (ring.contains(x, y) ? changedOnRing : changedElsewhere) = true;
        QVERIFY(changedOnRing);
        QVERIFY(!changedElsewhere);

        // Disabled: the caption greys out (embossed with the 3D look).
        other->setFocus();
        chk->setEnabled(false);
        const QImage disabled = chk->grab().toImage();
        QVERIFY(disabled != plain);
        // The system grey-text colour resolved through the box's palette; at least one disabled
        // pixel is expected to match it exactly.
        const QColor gray = ColorFromBGR(clGrayText, chk->palette());
        bool grayInk = false;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x)
                grayInk = grayInk || disabled.pixelColor(x, y) == gray;
        QVERIFY(grayInk);
    }

    // ------------------------------------------------------------ data-aware

    void fieldToState_data()
    {
        QTest::addColumn<QString>("checkedList");
        QTest::addColumn<QString>("uncheckedList");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("null");
        QTest::addColumn<int>("state");
        // Matching ignores case. Lists split on ";" with spaces trimmed. A value in neither list
        // gives grayed and null gives unchecked. A value in both lists ("B") gives checked.
        QTest::newRow("Y") << "Y" << "N" << "Y" << false << int(cbChecked);
        QTest::newRow("y any case") << "Y" << "N" << "y" << false << int(cbChecked);
        QTest::newRow("N") << "Y" << "N" << "N" << false << int(cbUnchecked);
        QTest::newRow("X neither") << "Y" << "N" << "X" << false << int(cbGrayed);
        QTest::newRow("null") << "Y" << "N" << "" << true << int(cbUnchecked);
        QTest::newRow("list 1") << "Y;1" << "N;0" << "1" << false << int(cbChecked);
        QTest::newRow("list 0") << "Y;1" << "N;0" << "0" << false << int(cbUnchecked);
        QTest::newRow("list first") << "Y;1" << "N;0" << "y" << false << int(cbChecked);
        QTest::newRow("list spaced") << "Y ; T" << "N; F" << "t" << false << int(cbChecked);
        QTest::newRow("list 2") << "Y;1" << "N;0" << "2" << false << int(cbGrayed);
        QTest::newRow("in both: checked wins") << "A;B" << "B;C" << "B" << false << int(cbChecked);
        QTest::newRow("chinese") << U("是") << U("否") << U("否") << false << int(cbUnchecked);
    }
    void fieldToState()
    {
        QFETCH(QString, checkedList);
        QFETCH(QString, uncheckedList);
        QFETCH(QString, value);
        QFETCH(bool, null);
        QFETCH(int, state);
        Flags data;
        TFDbCheckBox chk(form);
        chk.SetValueCheckedText(checkedList);
        chk.SetValueUncheckedText(uncheckedList);
        chk.SetDataSource(&data.source);
        chk.SetDataField("TA010");
        // The record changes under the box...
        data.SetFlag(value, null);
        QCOMPARE(int(chk.State()), state);
        // ...and the same value seen through lists set afterwards.
        TFDbCheckBox late(form);
        late.SetDataSource(&data.source);
        late.SetDataField("TA010");
        late.SetValueCheckedText(checkedList);
        late.SetValueUncheckedText(uncheckedList);
        QCOMPARE(int(late.State()), state);
    }

    void booleanField()
    {
        Flags data;
        TFDbCheckBox chk(form);
        chk.SetDataSource(&data.source);
        chk.SetDataField("TA011");
        // The boolean field is read directly, without the value lists. The field left untouched by
        // Flags reads as unchecked.
        QCOMPARE(chk.State(), cbUnchecked);
        data.ds.Edit();
        data.active->SetAsBoolean(true);
        QCOMPARE(chk.State(), cbChecked);
        // The set is already editing, so the click toggles checked to unchecked and stores false,
        // not null.
        chk.Click();  // the data set is editing: accepted
        data.ds.Post();
        QCOMPARE(data.active->IsNull(), false);
        QCOMPARE(data.active->AsBoolean(), false);
        // No field, no state.
        chk.SetDataField("");
        QCOMPARE(chk.State(), cbUnchecked);
    }

    void stateToField_data()
    {
        QTest::addColumn<QString>("checkedList");
        QTest::addColumn<QString>("uncheckedList");
        QTest::addColumn<bool>("allowGrayed");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");  // "<null>" for a cleared field
        // A click writes the first entry of the list for the new state. "0" reads as unchecked
        // through "N;0", so the click writes "Y". "X" is grayed, but without AllowGrayed the click
        // goes to checked. With AllowGrayed, unchecked goes to grayed, which clears the field. An
        // empty checked list leaves the field null or empty.
        QTest::newRow("N to Y") << "Y" << "N" << false << "N" << "Y";
        QTest::newRow("Y to N") << "Y" << "N" << false << "Y" << "N";
        QTest::newRow("y to N") << "Y" << "N" << false << "y" << "N";
        QTest::newRow("X to Y") << "Y" << "N" << false << "X" << "Y";
        QTest::newRow("list 0 writes Y") << "Y;1" << "N;0" << false << "0" << "Y";
        QTest::newRow("list 1 writes N") << "Y;1" << "N;0" << false << "1" << "N";
        QTest::newRow("null to Y") << "Y" << "N" << false << "<null>" << "Y";
        QTest::newRow("grayed clears") << "Y" << "N" << true << "N" << "<null>";
        QTest::newRow("empty list writes nothing") << "" << "N" << false << "N" << "<null>";
    }
    void stateToField()
    {
        QFETCH(QString, checkedList);
        QFETCH(QString, uncheckedList);
        QFETCH(bool, allowGrayed);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Flags data;
        // "<null>" is only a marker: the field is cleared instead of storing it.
        data.SetFlag(before, before == "<null>");
        TFDbCheckBox chk(form);
        chk.SetValueCheckedText(checkedList);
        chk.SetValueUncheckedText(uncheckedList);
        chk.SetAllowGrayed(allowGrayed);
        chk.SetDataSource(&data.source);
        chk.SetDataField("TA010");
        // A click in browse state puts the data set into edit state.
        chk.Click();
        QCOMPARE(data.ds.State(), dsEdit);
        // Nothing is written before the record is.
        if (before != "<null>")
            QCOMPARE(ToQString(data.flag->AsString()), before);
        data.ds.Post();
        if (after == "<null>")
            QVERIFY(data.flag->IsNull() || data.flag->AsString().empty());
        else
            QCOMPARE(ToQString(data.flag->AsString()), after);
    }

    void refusedToggles_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("no auto edit in browse") << "autoedit";
        QTest::newRow("read-only box") << "readonly";
        QTest::newRow("read-only field") << "field";
        QTest::newRow("no field") << "nofield";
    }
    void refusedToggles()
    {
        QFETCH(QString, why);
        Flags data;
        data.SetFlag("N");
        TFDbCheckBox chk(form);
        chk.SetDataSource(&data.source);
        chk.SetDataField(why == "nofield" ? "" : "TA010");
        // Four ways to refuse: the source's AutoEdit off, the box read-only, the field read-only,
        // or no field bound.
        if (why == "autoedit")
            data.source.AutoEdit = false;
        if (why == "readonly")
            SetOrdPropByName(&chk, "ReadOnly", 1);
        if (why == "field")
            data.flag->SetReadOnly(true);
        int clicks = 0;
        chk.OnClick = [&](QObject*) { ++clicks; };
        chk.Click();
        QCOMPARE(chk.State(), cbUnchecked);
        QCOMPARE(data.ds.State(), dsBrowse);
        QCOMPARE(data.flag->AsString(), std::string("N"));
        // The refusal leaves state, data-set state and field alone but still fires OnClick.
        QCOMPARE(clicks, 1);  // the click still happened
        if (why == "autoedit") {
            // Once the data set edits, the box writes the first value.
            data.ds.Edit();
            chk.Click();
            QCOMPARE(chk.State(), cbChecked);
            data.ds.Post();
            QCOMPARE(data.flag->AsString(), std::string("Y"));
        }
    }

    void autoCaption()
    {
        Flags data;
        // The label is stored as ANSI text in the code page set by init and is expected back as a
        // QString.
        data.flag->SetDisplayLabel(Utf8ToAnsi("启用"));
        TFDbCheckBox chk(form);
        chk.SetCaptionText("Designed");
        // AutoCaption defaults to on, yet the designed caption survives while no field is bound.
        QVERIFY(chk.AutoCaption());
        // Without a field nothing is copied.
        chk.SetAutoCaption(true);
        QCOMPARE(chk.CaptionText(), QString("Designed"));
        chk.SetDataSource(&data.source);
        chk.SetDataField("TA010");
        // Turning it off keeps the current caption. Turning it back on by name, with a field
        // bound, copies the field's display label.
        chk.SetAutoCaption(false);
        QCOMPARE(chk.CaptionText(), QString("Designed"));
        SetOrdPropByName(&chk, "AutoCaption", 1);
        QCOMPARE(chk.CaptionText(), U("启用"));
    }

    void escapeAndExit()
    {
        Flags data;
        data.SetFlag("N");
        auto* chk = new TFDbCheckBox(form);
        auto* other = new QLineEdit(form);
        other->move(150, 100);
        chk->SetDataSource(&data.source);
        chk->SetDataField("TA010");
        Activate();
        chk->setFocus();
        // Space in browse state both toggles and puts the set into edit.
        QTest::keyClick(chk, Qt::Key_Space);
        QCOMPARE(chk->State(), cbChecked);
        QCOMPARE(data.ds.State(), dsEdit);
        // Escape shows the field again.
        QTest::keyClick(chk, Qt::Key_Escape);
        // Escape drops the toggle and shows the field's stored "N" again.
        QCOMPARE(chk->State(), cbUnchecked);

        // Leaving writes the value; a refusal keeps the focus in the box.
        QTest::keyClick(chk, Qt::Key_Space);
        // Every text assignment to the field now throws. The box is expected to catch the error on
        // leaving, show it once through the message service and keep the focus.
        data.flag->OnSetText = [](TField&, const std::string&) { throw EDatabaseError("refused"); };
        other->setFocus();
        QVERIFY(chk->hasFocus());
        QCOMPARE(box->Count(), size_t(1));
        QVERIFY(box->Shown()[0].text.find("refused") != std::string::npos);
        // With the handler removed, leaving writes the value and the focus moves on.
        data.flag->OnSetText = nullptr;
        other->setFocus();
        QVERIFY(other->hasFocus());
        QCOMPARE(data.flag->AsString(), std::string("Y"));
    }
};

ZENTAR_TEST_MAIN(TstCheckBox)
#include "tst_checkbox.moc"
