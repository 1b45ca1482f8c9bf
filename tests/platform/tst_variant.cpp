// The variant's values and conversions.
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/Variant.h"

using namespace zentar;

// Registering Variant as a Qt metatype lets the data-driven tests below use it as a QTest column
// type and read it back with QFETCH.
Q_DECLARE_METATYPE(zentar::Variant)

namespace {
// Dummy adds nothing to AutoObject; it only exists so that objectReferences has a live object to
// wrap in a DispatchPtr.
class Dummy : public AutoObject {};
}

class TstVariant : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the first test. It sets the ANSI code page that every
    // narrow-text conversion uses. wideAndAnsiTextFollowTheCodePage changes the page and sets it
    // back to this value, so later tests see the same page.
    void initTestCase() { SetACP(936); }

    void emptyAndNullAreDifferent()
    {
        // A default-constructed Variant is Empty, and Null is a separate state. Comparing them
        // with != shows that equality takes the state into account and not just the converted
        // value.
        Variant empty, null = Variant::Null();
        QVERIFY(empty.IsEmpty() && !empty.IsNull());
        QVERIFY(null.IsNull() && !null.IsEmpty());
        QVERIFY(empty != null);
        // Unassigned reads as nothing; Null refuses to become a value.
        QCOMPARE(empty.AsText(), std::string());
        QCOMPARE(empty.AsInteger(), 0);
        QCOMPARE(empty.AsBoolean(), false);
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, null.AsText());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, null.AsInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, null.AsDouble());
        // VarToStr behaves differently from AsText: it maps Null to an empty string instead of
        // throwing.
        QCOMPARE(VarToStr(null), std::string());
    }

    void toText_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("true") << Variant(true) << "True";
        QTest::newRow("false") << Variant(false) << "False";
        QTest::newRow("smallint") << Variant(int16_t(-7)) << "-7";
        QTest::newRow("int") << Variant(2147483647) << "2147483647";
        // This value is 2^53 + 1, which a double cannot hold exactly, so the row shows that int64
        // text is formatted without going through a double.
        QTest::newRow("int64") << Variant(int64_t(-9007199254740993)) << "-9007199254740993";
        // As a double, 0.1 + 0.2 is 0.30000000000000004. Together with the 1/3 row, which expects
        // fifteen 3s, this shows that the text keeps at most 15 significant digits.
        QTest::newRow("double tenth sum") << Variant(0.1 + 0.2) << "0.3";
        QTest::newRow("double integral") << Variant(100.0) << "100";
        QTest::newRow("double negative") << Variant(-2.5) << "-2.5";
        // The format switches from fixed to exponent notation between 0.0001 and 0.000001.
        // Exponents have no plus sign and no leading zeros, as "1E-6" and "1E20" show.
        QTest::newRow("double small fixed") << Variant(0.0001) << "0.0001";
        QTest::newRow("double small exp") << Variant(0.000001) << "1E-6";
        // A 15-digit integral value still prints in fixed notation, while 1e20 switches to an
        // exponent.
        QTest::newRow("double big fixed") << Variant(123456789012345.0) << "123456789012345";
        QTest::newRow("double big exp") << Variant(1e20) << "1E20";
        QTest::newRow("double 15 digits") << Variant(1.0 / 3.0) << "0.333333333333333";
        // Currency stores a scaled integer with four implied decimals, so 123456 prints as
        // 12.3456.
        QTest::newRow("currency") << Variant(VarCurrency{123456}) << "12.3456";
        // The whole part of a date counts days and the fraction gives the time of day: .5 becomes
        // 12:00:00. Row 56 shows that a zero fraction drops the time entirely, and that day 2.0 is
        // 1900/01/01.
        QTest::newRow("date") << Variant(VarDate{45000.5}) << "2023/03/15 12:00:00";
        QTest::newRow("date only") << Variant(VarDate{2.0}) << "1900/01/01";
    }
    void toText()
    {
        QFETCH(Variant, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(value.AsText()), text);
    }

    void toInteger_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("true is all bits") << Variant(true) << -1;
        QTest::newRow("false") << Variant(false) << 0;
        // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
        QTest::newRow("half to even down") << Variant(2.5) << 2;
        QTest::newRow("half to even up") << Variant(3.5) << 4;
        QTest::newRow("negative half") << Variant(-2.5) << -2;
        // Leading blanks are allowed, a "$" prefix reads hex ($1F = 31), decimal text rounds like
        // a double (7.5 gives 8), and boolean words give -1.
        QTest::newRow("text") << Variant("  42") << 42;
        QTest::newRow("hex text") << Variant("$1F") << 31;
        QTest::newRow("float text rounds") << Variant("7.5") << 8;
        QTest::newRow("bool text") << Variant("True") << -1;
        QTest::newRow("wide text") << Variant(u"-12") << -12;
    }
    void toInteger()
    {
        QFETCH(Variant, value);
        QFETCH(int, expected);
        QCOMPARE(value.AsInteger(), expected);
    }

    void impossibleConversionsRaise()
    {
        // Trailing junk and empty text both throw. An Empty variant, by contrast, reads as 0.
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, Variant("12abc").AsInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, Variant("").AsInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, Variant("x").AsDouble());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, Variant("maybe").AsBoolean());
        QVERIFY_THROWS_EXCEPTION(EVariantOverflowError, Variant(3e9).AsInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantOverflowError, Variant("99999999999").AsInteger());
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, VarArrayOf({Variant(1)}).AsText());
        // Only the base EVariantError type is required here, so any subclass passes.
        QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(5).AsDispatch());
        try {
            Variant::Null().AsInteger();
            QFAIL("no error");
        } catch (const EVariantTypeCastError& e) {
            // The message names both the source type (Null) and the target type (Integer), in that
            // exact wording.
            QCOMPARE(e.Message(), std::string("Could not convert variant of type (Null) into type (Integer)"));
        }
    }

    void booleansFromTextAndNumbers()
    {
        QVERIFY(Variant("true").AsBoolean());
        QVERIFY(!Variant(" FALSE ").AsBoolean());
        QVERIFY(Variant("2").AsBoolean());
        QVERIFY(!Variant("0").AsBoolean());
        QVERIFY(Variant(0.5).AsBoolean());
        QCOMPARE(Variant(true).AsDouble(), -1.0);
    }

    void wideAndAnsiTextFollowTheCodePage()
    {
        // "中文" in GB: D6 D0 CE C4.
        Variant ansi(std::string("\xD6\xD0\xCE\xC4"));
        QCOMPARE(ansi.AsWide(), std::u16string(u"中文"));
        Variant wide(u"中文");
        QCOMPARE(wide.AsText(), std::string("\xD6\xD0\xCE\xC4"));
        // The same wide value converts to different bytes under another code page, so AsText
        // converts on every call. The page is restored before FromUtf8 is checked.
        SetACP(950);
        QCOMPARE(wide.AsText(), std::string("\xA4\xA4\xA4\xE5"));
        SetACP(936);
        QCOMPARE(Variant::FromUtf8("员工").AsWide(), std::u16string(u"员工"));
    }

    void arraysHaveBoundsAndDimensions()
    {
        // Bounds come as low/high pairs, one pair per dimension: {1, 3} means one dimension
        // indexed 1 to 3. Elements that were never Put read as Empty.
        Variant a = VarArrayCreate({1, 3});
        QCOMPARE(VarArrayDimCount(a), 1);
        QCOMPARE(VarArrayLowBound(a, 1), 1);
        QCOMPARE(VarArrayHighBound(a, 1), 3);
        a.Put(1, Variant("x"));
        a.Put(3, Variant(3));
        QVERIFY(a[2].IsEmpty());
        QCOMPARE(a[3].AsInteger(), 3);
        QVERIFY_THROWS_EXCEPTION(EVariantBadIndexError, a[0]);
        QVERIFY_THROWS_EXCEPTION(EVariantBadIndexError, a[4]);

        // {0,1,0,2} gives two dimensions, with rows 0..1 and columns 0..2, which is 6 elements.
        Variant m = VarArrayCreate({0, 1, 0, 2});
        QCOMPARE(VarArrayDimCount(m), 2);
        QCOMPARE(VarArrayHighBound(m, 2), 2);
        m.Put(1, 2, Variant(12));
        m.Put(0, 2, Variant(2));
        QCOMPARE(m.At(1, 2).AsInteger(), 12);
        QCOMPARE(m.At(0, 2).AsInteger(), 2);
        QVERIFY(m.At(1, 1).IsEmpty());
        QVERIFY_THROWS_EXCEPTION(EVariantBadIndexError, m.At(2, 0));
        QVERIFY_THROWS_EXCEPTION(EVariantBadIndexError, m[0]);  // wrong number of subscripts
        QVERIFY_THROWS_EXCEPTION(EVariantArrayCreateError, VarArrayCreate({0, 1, 0, 1, 0, 1}));
        QVERIFY_THROWS_EXCEPTION(EVariantArrayCreateError, VarArrayCreate({3, 1}));
        QCOMPARE(VarArrayHighBound(VarArrayCreate({0, -1}), 1), -1);  // an empty array
    }

    void arraysNestAndCopyByValue()
    {
        Variant inner = VarArrayOf({Variant("a"), Variant(1)});
        Variant outer = VarArrayOf({inner, Variant::Null()});
        Variant copy = outer;
        // copy[0] returns its own copy of the inner array. Changing it and putting it back alters
        // copy alone, which proves value semantics at every nesting level.
        Variant changed = copy[0];
        changed.Put(0, Variant("b"));
        copy.Put(0, changed);
        QCOMPARE(outer[0][0].AsText(), std::string("a"));  // the original is untouched
        QCOMPARE(copy[0][0].AsText(), std::string("b"));
        QVERIFY(outer[1].IsNull());
        QVERIFY(outer != copy);
        copy.Put(0, inner);
        // Putting the original inner array back makes the arrays equal again, so == compares
        // contents element by element.
        QVERIFY(outer == copy);
    }

    void byteArrays()
    {
        // The length is passed explicitly so that the leading \x00 is kept, giving three elements.
        // Each element reads as an unsigned varByte (255, not -1), and Put stores an integer into
        // the byte storage.
        Variant b = VarByteArray(std::string("\x00\xFF\x10", 3));
        QCOMPARE(b.Array().ElementType(), varByte);
        QCOMPARE(b[1].AsInteger(), 255);
        QCOMPARE(b[1].Type(), varByte);
        b.Put(0, Variant(7));
        QCOMPARE(b.Array().Bytes()[0], '\x07');
    }

    void objectReferences()
    {
        auto obj = std::make_shared<Dummy>();
        Variant v{DispatchPtr(obj)};
        QVERIFY(v.IsObject());
        QCOMPARE(v.AsDispatch().get(), static_cast<Dispatch*>(obj.get()));
        // A Variant built from a null DispatchPtr does not count as an object.
        QVERIFY(!Variant(DispatchPtr()).IsObject());  // a nil reference is no object
        QVERIFY_THROWS_EXCEPTION(EVariantTypeCastError, v.AsText());
        QVERIFY(!Variant(7).IsObject());
    }
};

ZENTAR_TEST_MAIN(TstVariant)
#include "tst_variant.moc"
