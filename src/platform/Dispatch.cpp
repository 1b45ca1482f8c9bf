/*
 * Late-bound automation calls. AutoObject keeps two name-keyed tables: methods, which also answer
 * property gets, and setters, and Invoke picks the table by the call kind. OleCall, OleGet and
 * OlePut copy their OleArg values into a vector, invoke the member on the object the variant
 * refers to, and then copy the slots of by-reference arguments back into the caller's variables.
 * CreateOleObject first looks for a factory registered in the process under the lower-cased name,
 * under a mutex. Otherwise it reads the class's registry key to load a shared library and call the
 * factory function it exports.
 */
#include "Dispatch.h"

#include "CodePage.h"
#include "Registry.h"
#include "Text.h"

#include <QLibrary>

#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace zentar {

Dispatch::~Dispatch() = default;

// Less is transparent (is_transparent), so find can take a string_view and needs no std::string
// key; every lookup and insert orders names by CompareTextAscii.
bool AutoObject::Less::operator()(std::string_view a, std::string_view b) const
{
    return CompareTextAscii(a, b) < 0;
}

// A second registration under a name the comparator counts as equal replaces the first method
// rather than adding one.
void AutoObject::Member(std::string name, Method method) { methods_[std::move(name)] = std::move(method); }

void AutoObject::PutMember(std::string name, Setter setter) { setters_[std::move(name)] = std::move(setter); }

bool AutoObject::HasMember(std::string_view member) const
{
    return methods_.find(member) != methods_.end() || setters_.find(member) != setters_.end();
}

Variant AutoObject::Invoke(std::string_view member, InvokeKind kind, VariantArgs& args)
{
    // Only puts reach the setters; Method and PropertyGet both use methods_, which is how a Member
    // answers a get of its name.
    if (kind == InvokeKind::PropertyPut) {
        auto it = setters_.find(member);
        if (it == setters_.end())
            throw EOleError("Property '" + std::string(member) + "' not supported by automation object");
        if (args.empty())
            throw EOleError("Property '" + std::string(member) + "': no value given");
        // The value is the last argument and the rest are indexes: args {2, "x"} gives index {2}
        // and value "x". The empty check above is needed because end() - 1 on an empty vector
        // would be invalid.
        Variant value = args.back();
        VariantArgs index(args.begin(), args.end() - 1);
        it->second(index, value);
        return {};
    }
    auto it = methods_.find(member);
    if (it == methods_.end())
        throw EOleError("Method '" + std::string(member) + "' not supported by automation object");
    // The method gets the caller's vector by reference, so whatever it writes into args is what
    // InvokeOn copies back to ByRef arguments.
    return it->second(args);
}

const Variant& AutoObject::Arg(const VariantArgs& args, size_t index, std::string_view member)
{
    // index counts from zero but the message counts from one: a missing index 1 reads "missing
    // argument 2".
    if (index >= args.size())
        throw EOleError("Member '" + std::string(member) + "': missing argument " + std::to_string(index + 1));
    return args[index];
}

void AutoObject::RequireArgs(const VariantArgs& args, size_t count, std::string_view member)
{
    // Only a lower bound: extra arguments pass this check.
    if (args.size() < count)
        throw EOleError("Member '" + std::string(member) + "' needs " + std::to_string(count) + " arguments, got " +
                        std::to_string(args.size()));
}

void RaiseNotAnObject(std::string_view member)
{
    throw EVariantError("Variant does not reference an automation object (calling '" + std::string(member) + "')");
}

namespace {

Variant InvokeOn(const Variant& obj, std::string_view member, InvokeKind kind, std::initializer_list<OleArg> args)
{
    if (!obj.IsObject())
        RaiseNotAnObject(member);
    VariantArgs values;
    values.reserve(args.size());
    for (const OleArg& a : args)
        values.push_back(a.Value());
    DispatchPtr target = obj.AsDispatch();  // keeps the object alive for the call
    Variant result = target->Invoke(member, kind, values);
    // Slot i of values belongs to the i-th OleArg. The i < values.size() test covers a callee that
    // shrank the vector; for ByRef(v) passed second, v receives values[1] after the call.
    size_t i = 0;
    for (const OleArg& a : args) {
        if (a.Ref() && i < values.size())
            *a.Ref() = values[i];
        ++i;
    }
    return result;
}

// Guards the map that Factories returns; every reader and writer of it takes this lock.
std::mutex g_factoryLock;
std::unordered_map<std::string, OleFactory>& Factories()
{
    // A function-local static, so the map is built on first use whatever the order of static
    // initialisation.
    static std::unordered_map<std::string, OleFactory> map;
    return map;
}

DispatchPtr CreateFromLibrary(const std::string& progId)
{
    RegistryKey key = Registry::Open(RootKey::ClassesRoot, progId);
    if (!key.Exists())
        throw EOleSysError("Invalid class string: \"" + progId + "\" is not registered");
    std::string lib = key.ReadUtf8("Library");
    if (lib.empty())
        throw EOleSysError("Class \"" + progId + "\" is registered without a \"Library\" value");
    std::filesystem::path path(lib);
    // A relative Library value is taken from the registry file's folder: "plug/x.so" beside
    // "/etc/app/reg.ini" becomes "/etc/app/plug/x.so".
    if (path.is_relative())
        path = std::filesystem::path(Registry::FileName()).parent_path() / path;
    std::string factoryName = key.ReadUtf8("Factory");
    if (factoryName.empty())
        factoryName = "CreateAutomationObject";

    // Libraries stay loaded (QLibrary never unloads on its own): the objects
    // they make carry their code.
    QLibrary library(QString::fromStdString(path.string()));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load())
        throw EOleSysError("Cannot load the library of \"" + progId + "\" (" + path.string() +
                           "): " + library.errorString().toStdString());
    auto factory = reinterpret_cast<OleFactoryFn>(library.resolve(factoryName.c_str()));
    if (!factory)
        throw EOleSysError("The library of \"" + progId + "\" (" + path.string() + ") does not export \"" +
                           factoryName + "\"");
    // The factory receives the name it was looked up by, so one library can make several classes
    // and returns null for names it does not make.
    Dispatch* obj = factory(progId.c_str());
    if (!obj)
        throw EOleSysError("The library " + path.string() + " does not make objects of class \"" + progId + "\"");
    return DispatchPtr(obj);
}

}  // namespace

Variant OleCall(const Variant& obj, std::string_view member, std::initializer_list<OleArg> args)
{
    return InvokeOn(obj, member, InvokeKind::Method, args);
}

Variant OleGet(const Variant& obj, std::string_view property, std::initializer_list<OleArg> args)
{
    return InvokeOn(obj, property, InvokeKind::PropertyGet, args);
}

void OlePut(const Variant& obj, std::string_view property, const Variant& value)
{
    // The value travels as the only argument, so it is the last one, where Invoke's PropertyPut
    // branch looks for it.
    InvokeOn(obj, property, InvokeKind::PropertyPut, {OleArg(value)});
}

void RegisterOleFactory(const std::string& progId, OleFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    // The name is lower-cased on both registration and lookup, so registrations differ only by
    // more than ASCII case; registering again replaces the earlier factory.
    Factories()[LowerAscii(progId)] = std::move(factory);
}

void UnregisterOleFactory(const std::string& progId)
{
    std::lock_guard lock(g_factoryLock);
    Factories().erase(LowerAscii(progId));
}

Variant CreateOleObject(const std::string& progId)
{
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // that registers or unregisters others does not block on the non-recursive std::mutex.
    OleFactory factory;
    {
        std::lock_guard lock(g_factoryLock);
        auto it = Factories().find(LowerAscii(progId));
        if (it != Factories().end())
            factory = it->second;
    }
    if (factory) {
        DispatchPtr obj = factory(progId);
        // A registered factory that returns null raises an error; it does not fall through to the
        // library lookup.
        if (!obj)
            throw EOleSysError("The factory registered for \"" + progId + "\" made no object");
        return Variant(obj);
    }
    return Variant(CreateFromLibrary(progId));
}

}  // namespace zentar
