// The small controls painted with their own font: where the caption of the
// check box and the radio button goes for each font size and side, the radio
// buttons of one parent, and the check list box (glyph geometry, toggling by
// click and Space, OnCheck, its painting).
#include "TestMain.h"

#include "controls/LibRTTI.h"
#include "controls/QvControls.h"

#include <QDir>
#include <QShortcutEvent>

using namespace zentar;

namespace {

// Renders the widget into an image so pixels can be checked.
QImage Shot(QWidget& w) { return w.grab().toImage(); }

// Reports whether any pixel of r, clipped to the image, differs from the background. A rectangle
// wholly outside the image gives false.
bool HasInk(const QImage& img, const QRect& r, const QColor& back)
{
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) != back)
                return true;
    return false;
}

// Reports whether any pixel of r, clipped to the image, equals the colour exactly.
bool HasColour(const QImage& img, const QRect& r, const QColor& colour)
{
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Returns the application font at the given point size.
QFont Points(int pt)
{
    QFont f = QApplication::font();
    f.setPointSize(pt);
    return f;
}

}  // namespace

class TstQvControls : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a point size with the expected left offset of the caption. Neighbouring rows
    // bound a step, for example 9 and 15 both give 19. The row for 0 points expects 44, the same
    // as 81.
    void captionOffset_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("offset");
        const int table[][2] = {{1, 17},  {8, 17},  {9, 19},  {15, 19}, {16, 20}, {17, 20}, {18, 21}, {23, 21},
                                {24, 23}, {29, 23}, {30, 25}, {35, 25}, {36, 27}, {41, 27}, {42, 29}, {43, 29},
                                {44, 31}, {60, 31}, {61, 39}, {80, 39}, {81, 44}, {0, 44}};
        // Each row is named after its point size, as in "9 pt".
        for (const auto& row : table)
            QTest::addRow("%d pt", row[0]) << row[0] << row[1];
    }
    void captionOffset()
    {
        QFETCH(int, points);
        QFETCH(int, offset);
        QCOMPARE(CaptionOffset(points), offset);
        // A QFont takes only point sizes above zero, so 0 points is checked on the function alone.
        if (points < 1)
            return;
        // Both controls write their caption there, the check box 2 lower at 9 points.
        TQVCheckBox box;
        box.setFont(Points(points));
        QCOMPARE(box.CaptionRect().left(), offset);
        QCOMPARE(box.CaptionRect().top(), points == 9 ? 2 : 0);
        // The area filled behind the caption starts 4 pixels left of the caption.
        QCOMPARE(box.CaptionFill().left(), offset - 4);
        TQvRadioButton radio;
        radio.setFont(Points(points));
        QCOMPARE(radio.CaptionRect().left(), offset);
        QCOMPARE(radio.CaptionRect().top(), 0);
        // The radio button draws its caption on one line, centred vertically.
        QVERIFY(radio.CaptionFlags() & Qt::TextSingleLine);
        QVERIFY(radio.CaptionFlags() & Qt::AlignVCenter);
    }

    // Caption at the left: right edge R - W (+ a shift per size), W = width
    // - 6 x length, top T + (height - 17) / 2 (+ a shift per size).
    void leftCaption_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QPoint>("corner");
        QTest::newRow("9 pt") << 9 << QSize(97, 17) << "Active" << QPoint(36, 2);
        QTest::newRow("11 pt") << 11 << QSize(97, 17) << "Active" << QPoint(36, 2);
        QTest::newRow("12 pt") << 12 << QSize(97, 17) << "Active" << QPoint(50, 0);
        QTest::newRow("14 pt") << 14 << QSize(97, 17) << "Active" << QPoint(36, 2);
        QTest::newRow("16 pt") << 16 << QSize(97, 17) << "Active" << QPoint(26, 1);
        QTest::newRow("20 pt, taller") << 20 << QSize(120, 27) << "Active" << QPoint(36, 5);
        QTest::newRow("24 pt") << 24 << QSize(120, 37) << "Active" << QPoint(32, 8);
        QTest::newRow("30 pt") << 30 << QSize(120, 37) << "Active" << QPoint(30, 6);
        QTest::newRow("36 pt") << 36 << QSize(120, 37) << "Active" << QPoint(28, 4);
        QTest::newRow("42 pt") << 42 << QSize(120, 37) << "Active" << QPoint(26, 2);
        QTest::newRow("50 pt") << 50 << QSize(120, 37) << "Active" << QPoint(24, 0);
        QTest::newRow("70 pt") << 70 << QSize(120, 37) << "Active" << QPoint(16, -8);
        QTest::newRow("90 pt") << 90 << QSize(120, 37) << "Active" << QPoint(11, -13);
        // The height 10 is lower than 17: (10 - 17) / 2 is -3 when halved toward zero, plus 2
        // gives -1.
        QTest::newRow("lower than the box: halves toward zero") << 9 << QSize(97, 10) << "Active" << QPoint(36, -1);
        // Two double-byte characters count as length 4, so W = 97 - 24 = 73 and the right edge is
        // 97 - 73 = 24.
        QTest::newRow("double-byte characters count two") << 9 << QSize(97, 17) << QString::fromUtf8("启用") << QPoint(24, 2);
        QTest::newRow("small fonts as 9 points") << 8 << QSize(97, 17) << "Active" << QPoint(36, 2);
    }
    void leftCaption()
    {
        QFETCH(int, points);
        QFETCH(QSize, size);
        QFETCH(QString, caption);
        QFETCH(QPoint, corner);
        // CaptionLength supplies the length used in the formula above.
        QCOMPARE(LeftCaptionCorner(points, QRect(QPoint(0, 0), size), size, CaptionLength(caption)), corner);
        TQVCheckBox box;
        box.setFont(Points(points));
        box.resize(size);
        box.SetCaption(caption);
        // Set by name, as a settings document or the form reader does.
        QVERIFY(SetPropertyByPath(&box, "Alignment", Variant("taLeftJustify")));
        QCOMPARE(box.Alignment(), taLeftJustify);
        const QRect r = box.CaptionRect();
        QCOMPARE(r.left(), 0);
        // The caption fills from the left edge up to the corner, right-aligned, and from corner.y
        // down to the bottom.
        QCOMPARE(r.right() + 1, corner.x());
        QCOMPARE(r.top(), corner.y());
        QCOMPARE(r.bottom(), size.height() - 1);
        QCOMPARE(box.CaptionFlags(), int(Qt::AlignRight | Qt::AlignTop));
        // The fill is the caption rectangle grown by 4 pixels on every side.
        QCOMPARE(box.CaptionFill(), r.adjusted(-4, -4, 4, 4));
    }

    // What the clerk sees: the box on one side, the caption on the other.
    void captionPainted_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("captionLeft");
        QTest::newRow("check box, caption right") << false << false;
        QTest::newRow("check box, caption left") << false << true;
        QTest::newRow("radio, caption right") << true << false;
        QTest::newRow("radio, caption left") << true << true;
    }
    void captionPainted()
    {
        QFETCH(bool, radio);
        QFETCH(bool, captionLeft);
        QWidget form;
        form.resize(200, 40);
        QAbstractButton* button = radio ? static_cast<QAbstractButton*>(new TQvRadioButton(&form))
                                        : static_cast<QAbstractButton*>(new TQVCheckBox(&form));
        button->setFont(Points(9));
        // At 9 points the radio button defaults to 113 x 17 and the check box to 97 x 17.
        QCOMPARE(button->size(), radio ? QSize(113, 17) : QSize(97, 17));
        button->resize(140, 17);
        // The Caption property sets the button's text.
        button->setProperty("Caption", "MMMMM");
        QCOMPARE(button->text(), QString("MMMMM"));
        if (captionLeft)
            QVERIFY(button->setProperty("Alignment", "taLeftJustify"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage img = Shot(*button);
        // The background is sampled at the middle of the top row.
        const QColor back = img.pixelColor(button->width() / 2, 0);
        // The box is expected in the 18 pixels at the left when the caption is on the right, and
        // in the last 22 pixels when the caption is on the left. The split divides the two sides
        // there.
        const int split = captionLeft ? button->width() - 22 : 18;
        const QRect left(0, 0, split, 17), right(split, 0, button->width() - split, 17);
        // Both sides carry something: the box on one, the caption on the other.
        QVERIFY(HasInk(img, left, back));
        QVERIFY(HasInk(img, right, back));
        // Without a caption the caption's side stays clear.
        button->setText(QString());
        const QImage empty = Shot(*button);
        // With no text, the caption's side must be clear. The 30 pixels nearest the box are left
        // out of the check.
        QVERIFY(!HasInk(empty, captionLeft ? left.adjusted(0, 0, -30, 0) : right.adjusted(30, 0, 0, 0), back));
    }

    // A picture of the controls as a clerk sees them (build/screenshots).
    void picture()
    {
        QWidget form;
        form.resize(360, 200);
        auto* right = new TQVCheckBox(&form);
        right->setGeometry(10, 10, 140, 17);
        right->SetCaption(QString::fromUtf8("已审核"));
        right->setChecked(true);
        auto* left = new TQVCheckBox(&form);
        left->setGeometry(10, 34, 140, 17);
        left->SetCaption(QString::fromUtf8("结案"));
        left->SetAlignment(taLeftJustify);
        auto* r1 = new TQvRadioButton(&form);
        r1->setGeometry(10, 60, 113, 17);
        r1->SetCaption(QString::fromUtf8("1.商品分类"));
        r1->setChecked(true);
        auto* r2 = new TQvRadioButton(&form);
        r2->setGeometry(10, 84, 113, 17);
        r2->SetCaption(QString::fromUtf8("2.品号"));
        auto* list = new TFCheckListBox(&form);
        list->setGeometry(170, 10, 180, 180);
        list->addItems({QString::fromUtf8("单别"), QString::fromUtf8("单号"), QString::fromUtf8("单据日期"),
                        QString::fromUtf8("客户编号"), QString::fromUtf8("备注")});
        list->SetChecked(0, true);
        list->SetChecked(2, true);
        list->setCurrentRow(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QByteArray build = qgetenv("ZENTAR_BUILD_DIR");
        const QString folder = (build.isEmpty() ? QString(".") : QString::fromLocal8Bit(build)) + "/screenshots";
        QDir().mkpath(folder);
        // save returning true confirms the picture was written.
        QVERIFY(form.grab().save(folder + "/controls_checks.png"));
    }

    void radioButtonsOfOneParent()
    {
        QWidget form;
        // a, b and c share one parent. elsewhere has a different parent.
        TQvRadioButton a(&form), b(&form), c(&form);
        QWidget other;
        TQvRadioButton elsewhere(&other);
        elsewhere.setChecked(true);
        QStringList events;
        for (TQvRadioButton* r : {&a, &b, &c}) {
            // Each OnChange handler checks that it is told its own button.
            r->OnChange = [&, r](QObject* s) {
                QCOMPARE(s, r);
                events << "change " + r->objectName();
            };
            r->OnClick = [&, r](QObject*) { events << "click " + r->objectName(); };
        }
        a.setObjectName("a");
        b.setObjectName("b");
        c.setObjectName("c");
        a.setGeometry(0, 0, 113, 17);
        b.setGeometry(0, 20, 113, 17);
        c.setGeometry(0, 40, 113, 17);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Setting a checked in code reports "change a".
        a.setChecked(true);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(60, 8));  // on the caption
        QVERIFY(b.isChecked());
        QVERIFY(!a.isChecked() && !c.isChecked());
        QVERIFY(elsewhere.isChecked());  // another parent's button is not touched
        // Only the button that becomes checked reports a change: a, unchecked by the click on b,
        // adds no second entry.
        QCOMPARE(events, QStringList({"change a", "change b", "click b"}));

        // A double click fires the double-click event.
        int doubles = 0;
        c.OnDblClick = [&](QObject* s) {
            QCOMPARE(s, &c);
            ++doubles;
        };
        QTest::mouseDClick(&c, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(doubles, 1);

        // The accelerator key focuses and does not check.
        a.setText("&Alpha");
        events.clear();
        const bool wasChecked = a.isChecked();
        // The shortcut event is sent straight to a rather than being typed.
        QShortcutEvent shortcut(QKeySequence("Alt+A"), 0);
        QCoreApplication::sendEvent(&a, &shortcut);
        QTest::qWait(250);  // a button's own answer would click it a moment later
        QCOMPARE(a.isChecked(), wasChecked);
        // The accelerator only gives a the focus and fires no events.
        QCOMPARE(form.focusWidget(), &a);
        QVERIFY(events.isEmpty());
    }

    void boxSize_data()
    {
        // Each row gives an item height, the box size asked for, and the size used, which is the
        // smaller of the two.
        QTest::addColumn<int>("itemHeight");
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("used");
        QTest::newRow("default") << 24 << 18 << 18;
        QTest::newRow("larger than the item") << 24 << 30 << 24;
        QTest::newRow("as high as the item") << 24 << 24 << 24;
        QTest::newRow("small") << 24 << 10 << 10;
        // An item height lowered after the box size still clamps the box.
        QTest::newRow("item lowered later") << 12 << 18 << 12;
    }
    void boxSize()
    {
        QFETCH(int, itemHeight);
        QFETCH(int, box);
        QFETCH(int, used);
        TFCheckListBox list;
        // Defaults before any change: item height 24, box 18, style 1, bar colour clActiveCaption,
        // an 11-point font.
        QCOMPARE(list.ItemHeight(), 24);
        QCOMPARE(list.BoxSize(), 18);
        QCOMPARE(list.CheckStyle(), 1);
        QCOMPARE(list.BarColor(), clActiveCaption);
        QCOMPARE(list.font().pointSize(), 11);
        // The box size is set before the item height, so the clamp must also apply when the item
        // height changes.
        list.SetBoxSize(box);
        list.SetItemHeight(itemHeight);
        QCOMPARE(list.BoxSize(), used);
        list.addItems({"one", "two", "three"});
        list.resize(200, 150);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        for (int i = 0; i < 3; ++i) {
            const QRect item = list.visualItemRect(list.item(i));
            QCOMPARE(item.height(), itemHeight);
            // The glyph sits 4 pixels in from the item's left and is centred vertically, for
            // example at top + 3 for a 24-pixel item with an 18-pixel box. The text starts 8
            // pixels after the glyph.
            QCOMPARE(list.GlyphRect(i), QRect(item.left() + 4, item.top() + (itemHeight - used) / 2, used, used));
            QCOMPARE(list.TextLeft(i), item.left() + used + 8);
        }
        // Style 0 draws no glyph, and the text starts 8 pixels from the item's left.
        list.SetCheckStyle(0);
        QVERIFY(list.GlyphRect(0).isEmpty());
        QCOMPARE(list.TextLeft(0), list.visualItemRect(list.item(0)).left() + 8);
    }

    void toggling()
    {
        TFCheckListBox list;
        list.addItems({"one", "two", "three"});
        list.resize(200, 150);
        QList<int> fired;
        list.OnCheck = [&](QObject* s, int index) {
            QCOMPARE(s, &list);
            fired << index;
        };
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(!list.Checked(1));  // unchecked until set

        // A click in the glyph toggles; one on the text only selects.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.GlyphRect(1).center());
        QVERIFY(list.Checked(1));
        QCOMPARE(list.currentRow(), 1);
        const QRect item2 = list.visualItemRect(list.item(2));
        // A click 10 pixels into the text selects item 2 without toggling it.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(list.TextLeft(2) + 10, item2.center().y()));
        QVERIFY(!list.Checked(2));
        QCOMPARE(list.currentRow(), 2);
        // Space toggles the selected item.
        QTest::keyClick(&list, Qt::Key_Space);
        QVERIFY(list.Checked(2));
        QTest::keyClick(&list, Qt::Key_Space);
        QVERIFY(!list.Checked(2));
        // Setting the same state still reports it.
        list.SetChecked(1, true);
        QVERIFY(list.Checked(1));
        // OnCheck is reported for clicks, keys and code alike: item 1 by click, item 2 twice by
        // Space, then item 1 by SetChecked.
        QCOMPARE(fired, QList<int>({1, 2, 2, 1}));
        // Out of range: nothing, no report.
        list.SetChecked(7, true);
        QCOMPARE(fired.size(), 4);
    }

    void painting_data()
    {
        // Styles 1 and 3 draw a checked glyph in red, style 2 draws an unchecked glyph in red, and
        // style 2 checked and style 4 checked draw in black.
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("red");
        QTest::newRow("style 1 checked: red") << 1 << true << true;
        QTest::newRow("style 1 unchecked: black") << 1 << false << false;
        QTest::newRow("style 2 checked: black") << 2 << true << false;
        QTest::newRow("style 2 unchecked: red") << 2 << false << true;
        QTest::newRow("style 3 checked: red") << 3 << true << true;
        QTest::newRow("style 4 checked: black") << 4 << true << false;
    }
    void painting()
    {
        QFETCH(int, style);
        QFETCH(bool, checked);
        QFETCH(bool, red);
        TFCheckListBox list;
        list.addItems({"one", "two"});
        list.resize(200, 100);
        list.SetCheckStyle(style);
        list.SetChecked(0, checked);
        list.SetBarColor(clYellow);
        // Item 1 is made current so that item 0, whose glyph is checked, is painted unselected.
        list.setCurrentRow(1);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage img = list.viewport()->grab().toImage();
        const QRect glyph = list.GlyphRect(0);
        // The glyph must contain exactly one of the two colours, red or black.
        QCOMPARE(HasColour(img, glyph, ColorFromBGR(clRed)), red);
        QCOMPARE(HasColour(img, glyph, QColor(Qt::black)), !red);
        // The selected item is filled with the bar colour, clear of glyph and text.
        const QRect selected = list.visualItemRect(list.item(1));
        // Sampled 2 pixels left of the right edge and 1 pixel down, where neither glyph nor text
        // reaches.
        QCOMPARE(img.pixelColor(selected.right() - 2, selected.top() + 1), ColorFromBGR(clYellow));
        // The other item is in the list colour.
        const QRect plain = list.visualItemRect(list.item(0));
        // clWindow is a system colour, so the list's palette is passed to turn it into an actual
        // colour.
        QCOMPARE(img.pixelColor(plain.right() - 2, plain.top() + 1), ColorFromBGR(clWindow, list.palette()));
    }
};

ZENTAR_TEST_MAIN(TstQvControls)
#include "tst_qvcontrols.moc"
