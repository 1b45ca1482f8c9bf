// The wire encoding: round trips, and hostile input refused cleanly and
// cheaply (what the reader allocates is measured by counting every operator
// new of this program); the framed stream's buffer and deadline; the sign-on
// proof.
#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/WireFormat.h"
#include "platform/WireStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

using namespace zentar;

// This registers Variant so it can be used in QTest data columns here too.
Q_DECLARE_METATYPE(zentar::Variant)

// ------------------------------------------------------------------ counting allocator

namespace {

// g_live holds the bytes currently allocated through this program's operator new. g_peak holds the
// highest g_live since PeakDuring last reset it. Both are atomic because other threads, such as
// the trickle sender, allocate as well.
std::atomic<size_t> g_live{0}, g_peak{0};
// Each block starts with a header that records the requested size. The header is as wide as
// max_align_t's alignment, so the pointer handed out after it stays aligned for any fundamental
// type.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t n)
{
    // Even a request for zero bytes asks malloc for kHeader bytes, so each call to new returns a
    // distinct block.
    void* p = std::malloc(n + kHeader);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    // fetch_add returns the total before the add, so adding n gives the total after this
    // allocation.
    size_t live = g_live.fetch_add(n) + n;
    size_t peak = g_peak.load();
    // On failure, compare_exchange_weak reloads peak. The loop therefore stops once this thread
    // has recorded its total, or once another thread has recorded a higher one.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void Release(void* p) noexcept
{
    if (!p)
        return;
    // The pointer is stepped back by kHeader to reach malloc's block, and the size stored there is
    // subtracted from the live total.
    char* base = static_cast<char*>(p) - kHeader;
    g_live.fetch_sub(*reinterpret_cast<size_t*>(base));
    std::free(base);
}

// The most memory held at once, above what was held before, while f runs.
template <class F>
size_t PeakDuring(F&& f)
{
    // The peak is reset to the current live total, so the result is only the growth during f. For
    // example, a base of 1000 and a peak of 5000 returns 4000. The peak never drops below the
    // base, so the subtraction cannot wrap around.
    size_t base = g_live.load();
    g_peak = base;
    f();
    return g_peak.load() - base;
}

}  // namespace

// These replacements send every allocation in the process through the counter, including those
// made by Qt and by the code under test. Every delete form ends in Release.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// The nothrow form turns Allocate's bad_alloc into a nullptr result.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The sized forms ignore their size argument; the size recorded in the header is what gets
// subtracted.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

class Echo : public AutoObject {};

// Sample covers one value of each kind: Empty, Null, boolean, int16, an int32 above the int16
// range, 2^40 as int64, double, date, byte, 4-byte ANSI text with a NUL inside, wide text, a 2-D
// array whose low bounds are 0 and 5, a byte array ending in a zero byte, and a doubly nested
// array.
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

// The frame header is the two signature bytes, a version byte, a zero byte, and the 4-byte length
// in host byte order. The tests build it by hand so they can write headers the encoder would never
// produce.
std::string Header(uint32_t length, char version = 1)
{
    std::string h = "ZV";
    h.push_back(version);
    h.push_back('\0');
    h.append(reinterpret_cast<const char*>(&length), 4);
    return h;
}

template <class T>
void Put(std::string& out, T v)
{
    // Appends the raw bytes of v, sizeof v of them, in host byte order.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Arrays nested `levels` deep, each announcing as many elements as there are
// bytes after it, and `pad` up to `size` bytes: every count passes a check
// against the bytes left, none is backed by elements.
std::string NestedArrays(int levels, size_t size, char pad)
{
    std::string p;
    for (int i = 0; i < levels; ++i) {
        p += "\x80\x01";
        Put<int32_t>(p, 0);
        // Each level takes 10 bytes, and every level announces the same count. For 6 levels over 1
        // MiB, that count is 1048576 - 60 = 1048516.
        Put<int32_t>(p, static_cast<int32_t>(size - 10 * static_cast<size_t>(levels)));
    }
    // The padding fills the rest of the payload, so each announced count is matched by enough
    // bytes to pass a check against the bytes remaining.
    p.resize(size, pad);
    return p;
}

// Builds only a version-1 header announcing a length; the caller appends whatever payload it
// wants.
std::string StartFrame(uint32_t announced)
{
    std::string h = "ZV\x01";
    h.push_back('\0');
    Put(h, announced);
    return h;
}

std::string Hex(const std::string& bytes)
{
    // QByteArray::toHex writes lowercase digits, which matches the expected vector in signOnProof.
    return QByteArray::fromStdString(bytes).toHex().toStdString();
}

}  // namespace

class TstWireFormat : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        Variant v = Sample();
        // The framed round trip is compared with Variant ==, and the unframed payload is compared
        // through its debug text.
        QCOMPARE(DecodeFrame(EncodeFrame(v)), v);
        QCOMPARE(DecodeVariant(EncodeVariant(v)).DebugString(), v.DebugString());
        // An empty wide string must come back as varOleStr and not turn into Empty.
        QCOMPARE(DecodeVariant(EncodeVariant(Variant(u""))).Type(), varOleStr);
    }

    void callsAndReplies()
    {
        // The WireCall is built from object handle 7, member name, invoke kind and arguments. Each
        // of these must survive the conversion to a Variant, framing, and the conversion back.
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
        // The first refused shape has an empty member name. The second has a kind value of 9,
        // which the decoder does not accept.
        QVERIFY_THROWS_EXCEPTION(EWireError, CallFromVariant(VarArrayOf({Variant(int64_t(0)), Variant(u""), Variant(0), VarArrayOf({})})));
        QVERIFY_THROWS_EXCEPTION(EWireError, CallFromVariant(VarArrayOf({Variant(int64_t(0)), Variant(u"m"), Variant(9), VarArrayOf({})})));
        QVERIFY_THROWS_EXCEPTION(EWireError, ReplyFromVariant(VarArrayOf({Variant(1)})));
    }

    void objectsNeedAMapper()
    {
        auto obj = std::make_shared<Echo>();
        // Without a mapper, encoding an object reference fails. The mapper turns an object into
        // handle 42 and handle 42 back into the same object.
        QVERIFY_THROWS_EXCEPTION(EWireError, EncodeFrame(Variant(DispatchPtr(obj))));
        WireObjectMapper m{[&](const DispatchPtr&) { return uint64_t(42); },
                           [&](uint64_t h) { return h == 42 ? DispatchPtr(obj) : DispatchPtr(); }};
        std::string frame = EncodeFrame(Variant(DispatchPtr(obj)), {}, &m);
        QCOMPARE(DecodeFrame(frame, {}, &m).AsDispatch().get(), static_cast<Dispatch*>(obj.get()));
        QVERIFY_THROWS_EXCEPTION(EWireError, DecodeFrame(frame));  // no mapper on this side
        std::string unknown = frame;
        // This changes the payload's second byte from what the mapper wrote. The mapper returns a
        // null reference for the resulting handle, and decoding refuses it.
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
        // The announced length is above the default frame limit, so the header alone is refused
        // and no payload is needed.
        QTest::newRow("oversized") << QByteArray::fromStdString(Header(0xFFFFFFF0u)) << "exceeds the limit";
        // The header announces 10 payload bytes but only 3 follow. In the next row it announces 1
        // byte and 2 follow.
        QTest::newRow("truncated payload") << QByteArray::fromStdString(Header(10) + std::string(3, '\0')) << "truncated frame";
        QTest::newRow("trailing bytes") << QByteArray::fromStdString(Header(1) + std::string(2, '\0')) << "unexpected bytes";
        QTest::newRow("unknown tag") << QByteArray::fromStdString(Header(1) + "\x7F") << "unknown type tag";
        // The tag is followed by 5, which the decoder does not accept as a boolean.
        QTest::newRow("bad boolean") << QByteArray::fromStdString(Header(2) + "\x0B\x05") << "invalid boolean";
        // A text that claims 4 GB in a 5-byte payload.
        QTest::newRow("lying text length") << QByteArray::fromStdString(Header(5) + "\x40\xFF\xFF\xFF\xFF") << "truncated text";
        // An array that claims a billion elements in a few bytes.
        std::string arr = "\x80\x01";
        int32_t low = 0, count = 1000000000;
        // The low bound and count are written in host order. The 10-byte payload announces a
        // billion elements, and it must be refused before any storage is reserved for them.
        arr.append(reinterpret_cast<char*>(&low), 4).append(reinterpret_cast<char*>(&count), 4);
        QTest::newRow("lying array count") << QByteArray::fromStdString(Header(static_cast<uint32_t>(arr.size())) + arr) << "elements in";
        std::string dims = "\x80\x03";
        // The header announces exactly the two-byte array start, whose dimension count of 3 is
        // refused.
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
            // On a mismatch, the exception's what() text is printed alongside the failure.
            QVERIFY2(QString::fromStdString(e.Message()).contains(reason), e.what());
        }
    }

    void deepNestingIsRefused()
    {
        Variant v(1);
        // Wraps the integer in 40 levels of arrays. The default depth limit refuses this, while
        // maxDepth 64 accepts it and the result compares equal.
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
        // The encoder enforces maxFrame too: a 100-byte text does not fit in 16 bytes.
        QVERIFY_THROWS_EXCEPTION(EWireError, EncodeFrame(Variant(std::string(100, 'x')), small));
        std::string frame = EncodeFrame(Variant(std::string(100, 'x')));
        QVERIFY_THROWS_EXCEPTION(EWireError, FramePayloadLength(frame, small));
        // With the default limits, FramePayloadLength returns the announced payload size, which is
        // the frame size minus the header.
        QCOMPARE(FramePayloadLength(frame), frame.size() - kFrameHeaderSize);
    }

    void everyTruncationIsRefused()
    {
        std::string frame = EncodeFrame(Sample());
        // Every prefix is tried, from zero bytes up to one byte short of the whole frame,
        // including a header alone and cuts inside the length fields.
        for (size_t n = 0; n < frame.size(); ++n) {
            try {
                DecodeFrame(std::string_view(frame).substr(0, n));
                QFAIL(qPrintable(QString("a frame cut at %1 was accepted").arg(n)));
            } catch (const EWireError&) {
            }
        }
        // The payload alone, cut anywhere, is refused too (the header would not catch it).
        std::string payload = frame.substr(kFrameHeaderSize);
        // Without a header there is no announced length to compare against, so the decoder has to
        // notice each value that is cut short by itself.
        for (size_t n = 0; n < payload.size(); ++n)
            QVERIFY_THROWS_EXCEPTION(EWireError, DecodeVariant(std::string_view(payload).substr(0, n)));
    }

    // Hostile payloads fail with EWireError, and what the reader holds on the
    // way stays within the value budget and the payload's own size, whatever
    // the counts announce.
    void hostilePayloadsAllocateLittle_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<qulonglong>("maxValues");
        QTest::addColumn<QString>("reason");
        // mb is 1 MiB, which is 1048576 bytes.
        const size_t mb = 1 << 20;
        const qulonglong standard = WireLimits{}.maxValues;
        // With 0x7F padding, decoding fails on the first element's tag. With zero padding, the
        // elements decode and the value budget has to stop the reader, including with a budget as
        // small as 1000.
        QTest::newRow("nested counts, junk elements")
            << QByteArray::fromStdString(NestedArrays(6, mb, '\x7F')) << standard << "unknown type tag";
        QTest::newRow("nested counts, empty elements")
            << QByteArray::fromStdString(NestedArrays(6, mb, '\0')) << standard << "values in one frame";
        QTest::newRow("nested counts, small budget")
            << QByteArray::fromStdString(NestedArrays(6, mb, '\0')) << qulonglong(1000) << "values in one frame";
        std::string flat = "\x80\x01";
        Put<int32_t>(flat, 0);
        Put<int32_t>(flat, static_cast<int32_t>(mb));
        flat.resize(flat.size() + mb, '\0');
        // A count of 1048576 backed by 1048576 zero bytes passes the bytes-left check, so only the
        // value budget can refuse it.
        QTest::newRow("a million empties") << QByteArray::fromStdString(flat) << standard << "values in one frame";
        std::string matrix = "\x80\x02";
        Put<int32_t>(matrix, 0);
        Put<int32_t>(matrix, 1000);
        Put<int32_t>(matrix, 0);
        Put<int32_t>(matrix, 1000);
        matrix.resize(matrix.size() + mb, '\0');
        // 1000 × 1000 is a million elements, and a full mebibyte of zeros backs them.
        QTest::newRow("two dimensions") << QByteArray::fromStdString(matrix) << standard << "values in one frame";
        std::string text = "\x08";
        Put<uint32_t>(text, 0x7FFFFFFF);
        text.resize(mb, 'x');
        // The wide text claims 0x7FFFFFFF characters in a 1 MiB payload. The byte-array row below
        // claims 0x7FFFFFF0 elements in the same space.
        QTest::newRow("lying wide text") << QByteArray::fromStdString(text) << standard << "truncated wide text";
        std::string bytes = "\x81\x01";
        Put<int32_t>(bytes, 0);
        Put<int32_t>(bytes, 0x7FFFFFF0);
        bytes.resize(mb, 'x');
        QTest::newRow("lying byte count") << QByteArray::fromStdString(bytes) << standard << "elements in";
    }
    void hostilePayloadsAllocateLittle()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qulonglong, maxValues);
        QFETCH(QString, reason);
        std::string p = payload.toStdString();
        WireLimits limits;
        limits.maxValues = maxValues;
        std::string message;
        size_t peak = PeakDuring([&] {
            try {
                // The exception is caught inside the measured lambda, so unwinding is included in
                // the peak.
                DecodeVariant(p, limits);
            } catch (const EWireError& e) {
                message = e.Message();
            }
        });
        QVERIFY2(QString::fromStdString(message).contains(reason), message.c_str());
        // Values with their vectors' slack and an array's swap, plus copies of
        // payload bytes: a small multiple of the budget, never of the counts.
        size_t bound = 4 * maxValues * sizeof(Variant) + p.size() + (64 << 10);
        QVERIFY2(peak < bound, qPrintable(QString("held %1 bytes, bound %2").arg(peak).arg(bound)));
    }

    // A frame's payload buffer grows with the bytes that arrive, not with the
    // length its header announces.
    void announcedLengthIsNotAllocated()
    {
        int sv[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // The header announces 48 MiB but only 100 bytes follow. The writing end is then closed,
        // so the reader reaches end of stream and the test expects EWireClosed.
        std::string lie = StartFrame(48u << 20) + std::string(100, '\0');
        QCOMPARE(write(sv[1], lie.data(), lie.size()), static_cast<ssize_t>(lie.size()));
        close(sv[1]);
        WireStream stream(sv[0]);
        std::string message;
        size_t peak = PeakDuring([&] {
            try {
                stream.ReadFrame({}, WireClock::now() + std::chrono::seconds(5), std::chrono::seconds(5));
            } catch (const EWireClosed& e) {
                message = e.Message();
            }
        });
        QVERIFY2(message.find("closed") != std::string::npos, message.c_str());
        // A peak under 256 KiB shows that the buffer was never sized from the 48 MiB announcement.
        QVERIFY2(peak < (256u << 10), qPrintable(QString("held %1 bytes").arg(peak)));
    }

    // One deadline for the whole frame: a byte now and then does not extend it.
    void frameDeadlineIsNotPerPiece()
    {
        int sv[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::string frame = EncodeFrame(Variant(std::string(64, 'x')));
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            for (size_t i = 0; i < frame.size() && !stop; ++i) {
                // One byte is sent every 40 ms. MSG_NOSIGNAL turns a closed peer into a failed
                // send instead of a SIGPIPE that would kill the test process.
                if (send(sv[1], frame.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
        WireStream stream(sv[0]);
        auto started = WireClock::now();
        // The overall deadline is 5 s away, so it is the 300 ms argument that must end the read.
        // It has to run out even though bytes keep arriving.
        QVERIFY_THROWS_EXCEPTION(EWireTimeout, stream.ReadFrame({}, started + std::chrono::seconds(5),
                                                                std::chrono::milliseconds(300)));
        auto took = WireClock::now() - started;
        // The sender is stopped and joined before sv[1] is closed, so the thread never sends on a
        // closed descriptor.
        stop = true;
        trickle.join();
        close(sv[1]);
        // The trickle would need about 3 s for the frame; 300 ms after its first byte it is over.
        QVERIFY(took >= std::chrono::milliseconds(250));
        // The 250 ms to 1500 ms window allows for scheduling delays while still proving that the
        // timeout did not restart with each byte.
        QVERIFY(took < std::chrono::milliseconds(1500));
    }

    // The proof over both nonces: a fixed vector (both ends must agree
    // across versions), and every input matters.
    void signOnProof()
    {
        std::string ns(kSignOnNonceSize, '\x11'), nc(kSignOnNonceSize, '\x22');
        // The fixed vector pins down the exact output for this secret, role and pair of nonces.
        QCOMPARE(Hex(SignOnProof("s3cret", SignOnRole::Client, ns, nc)),
                 std::string("aeda435a8778992132286a84b00600a0867fcf5a8d552fc31348559cccf76ba2"));
        std::string proof = SignOnProof("s3cret", SignOnRole::Client, ns, nc);
        QCOMPARE(proof.size(), size_t(32));
        // Changing the role, the case of one character of the secret, or the order of the nonces
        // each produces a different proof. An empty secret still yields 32 bytes.
        QVERIFY(proof != SignOnProof("s3cret", SignOnRole::Server, ns, nc));
        QVERIFY(proof != SignOnProof("s3creT", SignOnRole::Client, ns, nc));
        QVERIFY(proof != SignOnProof("s3cret", SignOnRole::Client, nc, ns));
        QVERIFY(SignOnProof("", SignOnRole::Client, ns, nc).size() == 32);
        // Two random draws of nonce size are expected to differ.
        QVERIFY(WireRandomBytes(kSignOnNonceSize) != WireRandomBytes(kSignOnNonceSize));

        QVERIFY(SameBytes(proof, proof));
        QVERIFY(SameBytes("", ""));
        std::string last = proof;
        last.back() ^= 1;
        // SameBytes is true only when the lengths and every byte match. It is false for a
        // different last byte, for a 31-byte prefix in either argument position, and against an
        // empty string.
        QVERIFY(!SameBytes(proof, last));
        QVERIFY(!SameBytes(proof, proof.substr(0, 31)));
        QVERIFY(!SameBytes(proof.substr(0, 31), proof));
        QVERIFY(!SameBytes(proof, ""));
    }

    void randomBytesNeverCrash()
    {
        // The fixed seed makes every round reproducible when a run fails.
        std::mt19937 rng(20261212);
        std::string base = EncodeVariant(Sample());
        int refused = 0, accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string p;
            if (round % 2) {
                // Mutations of a valid payload hit the length fields too.
                p = base;
                // Odd rounds change between 1 and 5 bytes of a valid payload (round 3 changes 4).
                // Even rounds use 0 to 63 random bytes.
                for (int k = 0; k < 1 + round % 5; ++k)
                    p[rng() % p.size()] = static_cast<char>(rng());
            } else {
                p.resize(rng() % 64);
                for (char& c : p)
                    c = static_cast<char>(rng());
            }
            // Any exception other than these two escapes and fails the test, as would a crash.
            try {
                DecodeVariant(p);
                ++accepted;
            } catch (const EWireError&) {
                ++refused;
            } catch (const EVariantError&) {
                ++refused;  // well-formed but impossible values (bounds) are refused by the variant
            }
        }
        // At least one input must be refused; some mutated inputs may still decode.
        QVERIFY(refused > 0);
        QCOMPARE(refused + accepted, 20000);
    }
};

ZENTAR_TEST_MAIN(TstWireFormat)
#include "tst_wireformat.moc"
