// The wire encoding: round trips, and hostile input refused cleanly.
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/WireFormat.h"

#include <cstring>
#include <random>

using namespace zentar;

Q_DECLARE_METATYPE(zentar::Variant)

namespace {

class Echo : public AutoObject {};

Variant Sample()
{
    Variant matrix = VarArrayCreate({0, 1, 5, 7});
    matrix.Put(1, 6, Variant(u"名称"));
    matrix.Put(0, 5, Variant(VarCurrency{-12345}));
    return VarArrayOf({Variant(), Variant::Null(), Variant(true), Variant(int16_t(-3)), Variant(70000),
                       Variant(int64_t(1) << 40), Variant(2.75), Variant(VarDate{45000.25}), Variant(uint8_t(200)),
                       Variant(std::string("\xD6\xD0\x00x", 4)), Variant(u"中文"), matrix,
                       VarByteArray(std::string("\x01\x02\x00", 3)), VarArrayOf({VarArrayOf({Variant(1)})})});
}

std::string Header(uint32_t length, char version = 1)
{
    std::string h = "ZV";
    h.push_back(version);
    h.push_back('\0');
    h.append(reinterpret_cast<const char*>(&length), 4);
    return h;
}

}  // namespace

class TstWireFormat : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        Variant v = Sample();
        QCOMPARE(DecodeFrame(EncodeFrame(v)), v);
        QCOMPARE(DecodeVariant(EncodeVariant(v)).DebugString(), v.DebugString());
        QCOMPARE(DecodeVariant(EncodeVariant(Variant(u""))).Type(), varOleStr);
    }

    void callsAndReplies()
    {
        WireCall c{7, "GetRecCount", InvokeKind::PropertyGet, {Variant(u"x"), Variant(1)}};
        WireCall back = CallFromVariant(DecodeFrame(EncodeFrame(CallToVariant(c))));
        QCOMPARE(back.object, uint64_t(7));
        QCOMPARE(back.member, std::string("GetRecCount"));
        QVERIFY(back.kind == InvokeKind::PropertyGet);
        QCOMPARE(back.args, c.args);
        WireReply r{false, Variant(), {Variant(3)}, "Method 'x' not supported"};
        WireReply rb = ReplyFromVariant(DecodeFrame(EncodeFrame(ReplyToVariant(r))));
        QVERIFY(!rb.ok);
        QCOMPARE(rb.error, r.error);
        QCOMPARE(rb.args, r.args);
        // Shapes that are not calls are refused.
        QVERIFY_THROWS_EXCEPTION(EWireError, CallFromVariant(Variant(1)));
        QVERIFY_THROWS_EXCEPTION(EWireError, CallFromVariant(VarArrayOf({Variant(int64_t(0)), Variant(u""), Variant(0), VarArrayOf({})})));
        QVERIFY_THROWS_EXCEPTION(EWireError, CallFromVariant(VarArrayOf({Variant(int64_t(0)), Variant(u"m"), Variant(9), VarArrayOf({})})));
        QVERIFY_THROWS_EXCEPTION(EWireError, ReplyFromVariant(VarArrayOf({Variant(1)})));
    }

    void objectsNeedAMapper()
    {
        auto obj = std::make_shared<Echo>();
        QVERIFY_THROWS_EXCEPTION(EWireError, EncodeFrame(Variant(DispatchPtr(obj))));
        WireObjectMapper m{[&](const DispatchPtr&) { return uint64_t(42); },
                           [&](uint64_t h) { return h == 42 ? DispatchPtr(obj) : DispatchPtr(); }};
        std::string frame = EncodeFrame(Variant(DispatchPtr(obj)), {}, &m);
        QCOMPARE(DecodeFrame(frame, {}, &m).AsDispatch().get(), static_cast<Dispatch*>(obj.get()));
        QVERIFY_THROWS_EXCEPTION(EWireError, DecodeFrame(frame));  // no mapper on this side
        std::string unknown = frame;
        unknown[kFrameHeaderSize + 1] = 43;
        QVERIFY_THROWS_EXCEPTION(EWireError, DecodeFrame(unknown, {}, &m));
    }

    void badHeaders_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("reason");
        QTest::newRow("short header") << QByteArray("ZV\x01", 3) << "truncated frame header";
        QTest::newRow("signature") << QByteArray::fromStdString("XX" + Header(1).substr(2) + "\x00") << "bad signature";
        QTest::newRow("version") << QByteArray::fromStdString(Header(1, 2) + std::string(1, '\0')) << "unsupported frame version";
        QTest::newRow("oversized") << QByteArray::fromStdString(Header(0xFFFFFFF0u)) << "exceeds the limit";
        QTest::newRow("truncated payload") << QByteArray::fromStdString(Header(10) + std::string(3, '\0')) << "truncated frame";
        QTest::newRow("trailing bytes") << QByteArray::fromStdString(Header(1) + std::string(2, '\0')) << "unexpected bytes";
        QTest::newRow("unknown tag") << QByteArray::fromStdString(Header(1) + "\x7F") << "unknown type tag";
        QTest::newRow("bad boolean") << QByteArray::fromStdString(Header(2) + "\x0B\x05") << "invalid boolean";
        // A text that claims 4 GB in a 5-byte payload.
        QTest::newRow("lying text length") << QByteArray::fromStdString(Header(5) + "\x40\xFF\xFF\xFF\xFF") << "truncated text";
        // An array that claims a billion elements in a few bytes.
        std::string arr = "\x80\x01";
        int32_t low = 0, count = 1000000000;
        arr.append(reinterpret_cast<char*>(&low), 4).append(reinterpret_cast<char*>(&count), 4);
        QTest::newRow("lying array count") << QByteArray::fromStdString(Header(static_cast<uint32_t>(arr.size())) + arr) << "elements in";
        std::string dims = "\x80\x03";
        QTest::newRow("three dimensions") << QByteArray::fromStdString(Header(2) + dims) << "1 or 2 dimensions";
    }
    void badHeaders()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, reason);
        try {
            DecodeFrame(frame.toStdString());
            QFAIL("accepted");
        } catch (const EWireError& e) {
            QVERIFY2(QString::fromStdString(e.Message()).contains(reason), e.what());
        }
    }

    void deepNestingIsRefused()
    {
        Variant v(1);
        for (int i = 0; i < 40; ++i)
            v = VarArrayOf({v});
        std::string frame = EncodeFrame(v);
        QVERIFY_THROWS_EXCEPTION(EWireError, DecodeFrame(frame));
        WireLimits deep;
        deep.maxDepth = 64;
        QCOMPARE(DecodeFrame(frame, deep), v);
    }

    void configurableMaximum()
    {
        WireLimits small;
        small.maxFrame = 16;
        QVERIFY_THROWS_EXCEPTION(EWireError, EncodeFrame(Variant(std::string(100, 'x')), small));
        std::string frame = EncodeFrame(Variant(std::string(100, 'x')));
        QVERIFY_THROWS_EXCEPTION(EWireError, FramePayloadLength(frame, small));
        QCOMPARE(FramePayloadLength(frame), frame.size() - kFrameHeaderSize);
    }

    void everyTruncationIsRefused()
    {
        std::string frame = EncodeFrame(Sample());
        for (size_t n = 0; n < frame.size(); ++n) {
            try {
                DecodeFrame(std::string_view(frame).substr(0, n));
                QFAIL(qPrintable(QString("a frame cut at %1 was accepted").arg(n)));
            } catch (const EWireError&) {
            }
        }
        // The payload alone, cut anywhere, is refused too (the header would not catch it).
        std::string payload = frame.substr(kFrameHeaderSize);
        for (size_t n = 0; n < payload.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(EWireError, DecodeVariant(std::string_view(payload).substr(0, n)));
    }

    void randomBytesNeverCrash()
    {
        std::mt19937 rng(20261212);
        std::string base = EncodeVariant(Sample());
        int refused = 0, accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string p;
            if (round % 2) {
                // Mutations of a valid payload hit the length fields too.
                p = base;
                for (int k = 0; k < 1 + round % 5; ++k)
                    p[rng() % p.size()] = static_cast<char>(rng());
            } else {
                p.resize(rng() % 64);
                for (char& c : p)
                    c = static_cast<char>(rng());
            }
            try {
                DecodeVariant(p);
                ++accepted;
            } catch (const EWireError&) {
                ++refused;
            } catch (const EVariantError&) {
                ++refused;  // well-formed but impossible values (bounds) are refused by the variant
            }
        }
        QVERIFY(refused > 0);
        QCOMPARE(refused + accepted, 20000);
    }
};

ZENTAR_TEST_MAIN(TstWireFormat)
#include "tst_wireformat.moc"
