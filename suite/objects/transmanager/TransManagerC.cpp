/*
 * Carries one status change, or the check before one, from a document form to the application
 * server. DoIt2 and DoCheck both go through Call. Call checks the packet's shape, opens and signs
 * on a socket connection the first time, passes both arguments to the server member of the same
 * purpose, and stores the outcome in fields that ReturnSeq, ErrorCode, ResultDesc and
 * ErrorDescript read afterwards. The connection is kept across calls until CloseCOM, a transport
 * failure or the object's end drops it; the next call then connects and signs on again.
 */
#include "TransManagerC.h"

#include "platform/AppServerProtocol.h"
#include "platform/CodePage.h"
#include "runtime/MarshalINI.h"

namespace zentar::transmanager {

namespace {

// Gives the elements of a one-dimensional array and nothing for any other value, so a malformed
// packet fails the size checks in Call rather than throwing here.
std::vector<Variant> Items(const Variant& v)
{
    if (!v.IsArray() || v.Array().DimCount() != 1)
        return {};
    return v.Array().Items();
}

}  // namespace

TTransManager::TTransManager()
{
    // DoIt2 and DoCheck differ only in the server member that Call forwards the packet to.
    Member("DoIt2", [this](VariantArgs& args) { return Call(args, appserver_protocol::kStatusTransaction); });
    Member("DoCheck", [this](VariantArgs& args) { return Call(args, appserver_protocol::kStatusCheck); });
    Member("ReturnSeq", [this](VariantArgs&) { return Variant(returnSeq_); });
    Member("ErrorCode", [this](VariantArgs&) { return Variant(errorCode_); });
    Member("ResultDesc", [this](VariantArgs&) { return resultDesc_; });
    Member("ErrorDescript", [this](VariantArgs&) { return Variant(errorDescript_); });
    Member("CloseCOM", [this](VariantArgs&) {
        connection_.reset();
        return Variant();
    });
}

TTransManager::~TTransManager() = default;

void TTransManager::Fail(int32_t code, Variant desc, const std::string& text)
{
    errorCode_ = code;
    resultDesc_ = std::move(desc);
    errorDescript_ = Utf8ToWide(text);
}

Variant TTransManager::Call(VariantArgs& args, const char* serverMember)
{
    // Cleared first, so the getters never show an earlier call's outcome after this one.
    returnSeq_.clear();
    errorDescript_.clear();
    errorCode_ = 0;
    resultDesc_ = Variant();
    // What the sign-on needs; the server checks the rest of the packet.
    std::vector<Variant> p = args.empty() ? std::vector<Variant>() : Items(args[0]);
    std::vector<Variant> in = p.size() > 5 ? Items(p[5]) : std::vector<Variant>();
    if (args.size() != 2 || p.size() != 10 || in.size() < 7) {
        const char* what = "the packet is not [TXN, company, \"S\", user, \"\", inner array, ...] of 10 elements";
        Fail(200910, VarArrayOf({Variant(u"E"), Variant(u"200910"), VarArrayOf({Variant(Utf8ToWide(what))})}),
             std::string("The transaction request is not valid: ") + what);
        return Variant(false);
    }
    Variant answer;
    try {
        if (!connection_) {
            TClientServer server = ConfiguredClientServer();
            auto connection = std::make_unique<TSocketConnection>();
            connection->Address = server.address;
            connection->Port = server.port;
            connection->Open();
            bool programFlag = p[8].Type() == varBoolean && p[8].AsBoolean();
            // Signs on with I's last element (the program code), the user, the company, an empty
            // text, "True" and the ProgramFlag as text.
            Variant signOn = VarArrayOf({in.back(), p[3], p[1], Variant(std::u16string()), Variant(u"True"),
                                         Variant(programFlag ? u"True" : u"False")});
            int32_t refused = OleCall(connection->AppServer(), "Connect", {signOn}).AsInteger();
            if (refused != 0) {
                Fail(-1, Variant(), "The application server refused the sign-on (" + std::to_string(refused) + ").");
                return Variant(false);
            }
            // The connection is kept only after Connect answers 0; on a refusal the local one is
            // destroyed on return.
            connection_ = std::move(connection);
        }
        answer = OleCall(connection_->AppServer(), serverMember, {args[0], args[1]});
    } catch (const std::exception& e) {
        // Dropped, so the next call builds a fresh connection instead of reusing one in an unknown
        // state.
        connection_.reset();
        Fail(-1, Variant(), e.what());
        return Variant(false);
    }
    std::vector<Variant> a = Items(answer);
    // The answer must be [success, sequence, code, description, text]. For example, [false, Empty,
    // 200133, [...], "..."] leaves ErrorCode at 200133.
    if (a.size() != 5 || a[0].Type() != varBoolean) {
        Fail(-1, Variant(), "The application server answered the status transaction with no result.");
        return Variant(false);
    }
    if (a[0].AsBoolean()) {
        returnSeq_ = a[1].IsEmptyOrNull() ? std::u16string() : a[1].AsWide();
        return Variant(true);
    }
    errorCode_ = a[2].IsNumeric() ? a[2].AsInteger() : -1;
    resultDesc_ = a[3];
    errorDescript_ = a[4].IsEmptyOrNull() ? std::u16string() : a[4].AsWide();
    return Variant(false);
}

}  // namespace zentar::transmanager
