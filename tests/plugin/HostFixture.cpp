#include "HostFixture.h"

#include "platform/CodePage.h"
#include "shell/WorkCenter.h"

#include <QLibrary>

#include <stdexcept>
#include <strings.h>

namespace zentar::test {

TestWorkCenter::TestWorkCenter() : inner_(std::make_shared<shell::TWorkCenter>()) {}

namespace {

// The counter the work center hands out, with the named server functions
// the test refuses failing before they reach the server.
class RefusingCounter : public Dispatch {
public:
    RefusingCounter(DispatchPtr inner, TestWorkCenter& owner) : inner_(std::move(inner)), owner_(owner) {}
    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override
    {
        // Only a GetCounter call that has an argument is checked, and the name is matched
        // case-insensitively. The counter name is the first argument converted with VarToStr. The
        // call is otherwise forwarded unchanged.
        if (strcasecmp(std::string(member).c_str(), "GETCOUNTER") == 0 && !args.empty())
            owner_.RefuseIfAsked(VarToStr(args[0]));
        return inner_->Invoke(member, kind, args);
    }

private:
    DispatchPtr inner_;
    TestWorkCenter& owner_;
};

}  // namespace

void TestWorkCenter::RefuseIfAsked(const std::string& name)
{
    // Matching ignores case and stops at the first hit. The name is recorded as the caller spelled
    // it, so a duplicate in refuse still logs the call only once.
    for (const std::string& r : refuse)
        if (strcasecmp(r.c_str(), name.c_str()) == 0) {
            refused.push_back(name);
            throw EOleError(name + ": the server cannot do this now (refused by the test)");
        }
}

Variant TestWorkCenter::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    // The call is logged before any refusal, so refused members also appear in calls.
    calls.emplace_back(member);
    if (strcasecmp(std::string(member).c_str(), "DependencyVersion") == 0) {
        // An empty version makes the work center behave like a server that lacks this method.
        if (version.IsEmpty())
            throw EOleError("Method 'DependencyVersion' not supported by automation object");
        return version;
    }
    RefuseIfAsked(std::string(member));
    Variant answer = inner_->Invoke(member, kind, args);
    // Only object answers are wrapped. The wrapper keeps a reference to this TestWorkCenter, so it
    // must not outlive it.
    if (strcasecmp(std::string(member).c_str(), "Com_Counter") == 0 && answer.IsObject())
        return Variant(DispatchPtr(std::make_shared<RefusingCounter>(answer.AsDispatch(), *this)));
    return answer;
}

Host::Host(const char* library, const QString& uiCodePage) : Host(library, ServerSetup{uiCodePage, {}, 0, {}}) {}

Host::Host(const char* library, const ServerSetup& setup) : server_(setup)
{
    // Symbols stay local to the library; it stays loaded after `lib` goes.
    QLibrary lib(QString::fromLocal8Bit(library));
    lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib.load())
        throw std::runtime_error("dlopen: " + lib.errorString().toStdString());
    getController_ = reinterpret_cast<GetControllerFn>(lib.resolve("GetController"));
    if (!getController_)
        throw std::runtime_error("GetController is not exported");
    workCenter = std::make_shared<TestWorkCenter>();
    messages = std::make_shared<ScriptedMessageService>();
    // The previous message service is saved here and reinstated by the destructor.
    previous_ = SetMessageService(messages);
}

Host::~Host()
{
    SetMessageService(previous_);
}

std::unique_ptr<TDLLBaseController> Host::NewController()
{
    std::unique_ptr<TDLLBaseController> c(getController_());
    c->WorkCenter = Variant(DispatchPtr(workCenter));
    // The callback captures this, so notifications land in this Host's list, and the Host must
    // outlive the controller's notifications.
    c->OnNotify = [this](int32_t code, TDLLBaseController*) { notifications.push_back(code); };
    return c;
}

Variant Host::Params(int count)
{
    Variant all[] = {Variant(u"DS"), Variant(u"DEMO"), Variant(u"DEMO"), Variant(0), Variant(u"extra")};
    // count selects the leading values: 3 gives DS, DEMO, DEMO with bounds 0..2, and 0 gives an
    // empty array with bounds 0..-1.
    Variant p = VarArrayCreate({0, count - 1});
    for (int i = 0; i < count; ++i)
        p.Put(i, all[i]);
    return p;
}

QWidget* Host::FormOf(TDLLBaseController& c)
{
    THandle h = c.GetHandle();
    // A zero handle gives nullptr without a lookup. QWidget::find also returns nullptr for a
    // window id that no widget owns.
    return h ? QWidget::find(static_cast<WId>(h)) : nullptr;
}

std::vector<std::string> Host::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& m : messages->Shown())
        texts.push_back(AnsiToUtf8(m.text));
    return texts;
}

}  // namespace zentar::test
