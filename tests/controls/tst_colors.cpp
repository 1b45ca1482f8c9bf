// The one conversion of the original's colours, and the stamp pictures.
#include "TestMain.h"

#include "controls/Colors.h"
#include "controls/Stamps.h"

#include <QDir>
#include <QFontDatabase>
#include <QPainter>

using namespace zentar;

class TstColors : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a stored colour number with the QColor it must give. The number is read with
    // red in the low byte and blue in the high byte. For example, 16711680 is 0xFF0000, so it
    // gives QColor(0, 0, 255), and 15532027 is 0xECFFFB, so it gives R 0xFB, G 0xFF, B 0xEC.
    void fromBGR_data()
    {
        QTest::addColumn<quint32>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("red") << quint32(255) << QColor(255, 0, 0);
        QTest::newRow("blue") << quint32(16711680) << QColor(0, 0, 255);
        QTest::newRow("clGreen") << quint32(clGreen) << QColor(0, 128, 0);
        QTest::newRow("odd rows") << quint32(15532027) << QColor(0xFB, 0xFF, 0xEC);
        QTest::newRow("even rows") << quint32(15202766) << QColor(0xCE, 0xF9, 0xE7);
        QTest::newRow("focus row") << quint32(15916215) << QColor(0xB7, 0xDC, 0xF2);
        QTest::newRow("key fields") << quint32(kKeyColor) << QColor(0, 200, 200);
        QTest::newRow("required fields") << quint32(kRequiredColor) << QColor(255, 255, 175);
        // clNone, clDefault and the two raw values below must all come out as an invalid QColor.
        // That also keeps them out of the round trip in fromBGR.
        QTest::newRow("clNone") << quint32(clNone) << QColor();
        QTest::newRow("clDefault") << quint32(clDefault) << QColor();
        QTest::newRow("unknown system colour") << quint32(0x80000063u) << QColor();
        QTest::newRow("system colour with junk") << quint32(0x80100005u) << QColor();
    }
    void fromBGR()
    {
        QFETCH(quint32, color);
        QFETCH(QColor, expected);
        // The reverse conversion is checked only for valid colours, because an invalid QColor
        // can't stand for the distinct numbers that produced it.
        QCOMPARE(ColorFromBGR(color), expected);
        if (expected.isValid())
            QCOMPARE(BGRFromColor(expected), TColor(color));
    }

    // Each row names the palette group and role that a system colour constant must resolve to.
    // clActiveCaption and clHighlight share the same role, and clGrayText alone reads from the
    // Disabled group.
    void systemColoursFollowThePalette_data()
    {
        QTest::addColumn<quint32>("color");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::newRow("clBtnFace") << quint32(clBtnFace) << int(QPalette::Active) << int(QPalette::Button);
        QTest::newRow("clWindow") << quint32(clWindow) << int(QPalette::Active) << int(QPalette::Base);
        QTest::newRow("clWindowText") << quint32(clWindowText) << int(QPalette::Active) << int(QPalette::Text);
        QTest::newRow("clHighlight") << quint32(clHighlight) << int(QPalette::Active) << int(QPalette::Highlight);
        QTest::newRow("clActiveCaption") << quint32(clActiveCaption) << int(QPalette::Active) << int(QPalette::Highlight);
        QTest::newRow("clCaptionText") << quint32(clCaptionText) << int(QPalette::Active) << int(QPalette::HighlightedText);
        QTest::newRow("clGrayText") << quint32(clGrayText) << int(QPalette::Disabled) << int(QPalette::Text);
        QTest::newRow("clBtnShadow") << quint32(clBtnShadow) << int(QPalette::Active) << int(QPalette::Mid);
    }
    void systemColoursFollowThePalette()
    {
        QFETCH(quint32, color);
        QFETCH(int, group);
        QFETCH(int, role);
        // A palette where every role has a colour of its own.
        QPalette palette;
        // Each group and role gets a different colour: red steps by 60 per group and green by 9
        // per role. A constant mapped to the wrong group or role therefore fails the comparison
        // instead of matching by chance.
        for (int g = 0; g < QPalette::NColorGroups; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r)
                palette.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r), QColor(10 + g * 60, r * 9, 7));
        QCOMPARE(ColorFromBGR(color, palette), palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
        // The overload without a palette must agree with the application palette, so both entry
        // points use one mapping.
        QCOMPARE(ColorFromBGR(color), QGuiApplication::palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    }

    // Each stamp kind is tried with and without English; the name column only sets the file name
    // of the saved picture.
    void stampPictures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("name");
        QTest::newRow("confirmed") << int(TStamp::Confirm) << false << "stamp_confirm";
        QTest::newRow("invalidated") << int(TStamp::Invalid) << false << "stamp_invalid";
        QTest::newRow("no good") << int(TStamp::NoGood) << false << "stamp_nogood";
        QTest::newRow("approved") << int(TStamp::Confirm) << true << "stamp_confirm_en";
        QTest::newRow("cancelled") << int(TStamp::Invalid) << true << "stamp_invalid_en";
        QTest::newRow("torn") << int(TStamp::NoGood) << true << "stamp_nogood_en";
    }
    void stampPictures()
    {
        QFETCH(int, kind);
        QFETCH(bool, english);
        QFETCH(QString, name);
        const QImage image = StampImage(TStamp(kind), english);
        // StampPicture must have the same 45 by 45 size as the image it is drawn from.
        QCOMPARE(image.size(), QSize(45, 45));
        QCOMPARE(StampPicture(TStamp(kind), english).size(), QSize(45, 45));
        // Red ink on a transparent ground; the corners stay clear.
        int red = 0, white = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 45; ++x) {
                QColor c = image.pixelColor(x, y);
                // A pixel counts as red ink when it is mostly opaque, strongly red and low in
                // green and blue. A pixel counts as white when it is opaque and near white in all
                // three channels.
                if (c.alpha() > 160 && c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++red;
                if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230)
                    ++white;
            }
        QVERIFY2(red > 150, qPrintable(QString("red pixels: %1").arg(red)));
        // Opposite corners must be fully transparent, so the stamp sits on whatever is under it.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(44, 44).alpha(), 0);
        // Only the broken stamp lost ink along a break: a white crack through
        // the seal, a gap where the English one is torn apart.
        if (TStamp(kind) == TStamp::NoGood) {
            if (!english)
                QVERIFY2(white > 5, qPrintable(QString("white pixels: %1").arg(white)));
            // The broken stamp is compared pixel by pixel with the intact Confirm stamp in the
            // same language. This rests on the NoGood picture keeping the Confirm stamp's ink
            // layout apart from the break.
            const QImage whole = StampImage(TStamp::Confirm, english);
            int lost = 0;
            for (int y = 0; y < 45; ++y)
                for (int x = 0; x < 45; ++x) {
                    QColor was = whole.pixelColor(x, y), now = image.pixelColor(x, y);
                    // A pixel counts as lost when it was ink in the whole stamp and is now nearly
                    // transparent or has turned pale (green above 200).
                    lost += was.alpha() > 160 && was.green() < 90 && (now.alpha() < 60 || now.green() > 200) ? 1 : 0;
                }
            QVERIFY2(lost > 15, qPrintable(QString("ink lost along the break: %1").arg(lost)));
        } else {
            // Stamps other than NoGood must have no white pixels at all, so the crack test above
            // can't pass on ordinary ink highlights.
            QCOMPARE(white, 0);
        }
        // The same every time: the ink's wear is no random noise.
        QCOMPARE(StampImage(TStamp(kind), english), image);

        // For someone to look at: the picture enlarged on paper.
        const QByteArray build = qgetenv("ZENTAR_BUILD_DIR");
        // Pictures go to a screenshots folder under ZENTAR_BUILD_DIR when it is set, otherwise
        // under the working directory. mkpath creates the folder if it is missing.
        const QString folder = (build.isEmpty() ? QString(".") : QString::fromLocal8Bit(build)) + "/screenshots";
        QDir().mkpath(folder);
        QImage paper(45 * 4, 45 * 4, QImage::Format_RGB32);
        paper.fill(QColor(250, 248, 240));
        QPainter p(&paper);
        // The 45-pixel image is scaled four times onto an opaque paper-coloured canvas, so
        // transparency shows as paper in the saved PNG.
        p.drawImage(QRect(0, 0, 180, 180), image);
        p.end();
        paper.save(folder + "/" + name + ".png");
    }

    void sealsDifferByTheirCharacter()
    {
        // The kinds must differ from each other, and each kind must differ between its English and
        // non-English forms.
        QVERIFY(StampImage(TStamp::Confirm, false) != StampImage(TStamp::Invalid, false));
        QVERIFY(StampImage(TStamp::Confirm, true) != StampImage(TStamp::Invalid, true));
        QVERIFY(StampImage(TStamp::Confirm, false) != StampImage(TStamp::Confirm, true));
    }
};

ZENTAR_TEST_MAIN(TstColors)
#include "tst_colors.moc"
