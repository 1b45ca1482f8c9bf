// Late binding: automation objects answer calls by member name. Member names
// compare without regard to case ("Whatis" and "WhatIs" are one member), as
// the original's automation does. Arguments are passed in call order in a
// vector the callee may write back into; the caller reads back the ones it
// passed by reference (ByRef).
#pragma once

#include "Variant.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

enum class InvokeKind { Method, PropertyGet, PropertyPut };

using VariantArgs = std::vector<Variant>;

class ZENTAR_API Dispatch : public std::enable_shared_from_this<Dispatch> {
public:
    virtual ~Dispatch();
    // Calls a member. An unknown member raises EOleError naming it. For a
    // property put the new value is the last argument.
    virtual Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) = 0;
};

// An automation object built from a table of members.
class ZENTAR_API AutoObject : public Dispatch {
public:
    using Method = std::function<Variant(VariantArgs& args)>;
    using Setter = std::function<void(VariantArgs& args, const Variant& value)>;

    Variant Invoke(std::string_view member, InvokeKind kind, VariantArgs& args) override;
    bool HasMember(std::string_view member) const;

protected:
    // A method, also answering property gets of the same name.
    void Member(std::string name, Method method);
    // A property put.
    void PutMember(std::string name, Setter setter);

    // Argument checks for member implementations.
    static const Variant& Arg(const VariantArgs& args, size_t index, std::string_view member);
    static void RequireArgs(const VariantArgs& args, size_t count, std::string_view member);

private:
    struct Less {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::map<std::string, Method, Less> methods_;
    std::map<std::string, Setter, Less> setters_;
};

// One argument of a terse call: a value, or a variable passed by reference.
class ZENTAR_API OleArg {
public:
    OleArg(const Variant& v) : value_(v) {}
    OleArg(const char* s) : value_(s) {}
    OleArg(int32_t v) : value_(v) {}
    OleArg(bool v) : value_(v) {}
    OleArg(double v) : value_(v) {}
    struct RefTag {};
    OleArg(RefTag, Variant& ref) : value_(ref), ref_(&ref) {}
    const Variant& Value() const { return value_; }
    Variant* Ref() const { return ref_; }

private:
    Variant value_;
    Variant* ref_ = nullptr;
};

inline OleArg ByRef(Variant& v) { return OleArg(OleArg::RefTag{}, v); }

// Raises the error for a call on a value that is not an automation object.
[[noreturn]] void RaiseNotAnObject(std::string_view member);

// Terse late-bound calls on a variant holding an object reference.
Variant OleCall(const Variant& obj, std::string_view member, std::initializer_list<OleArg> args = {});
Variant OleGet(const Variant& obj, std::string_view property, std::initializer_list<OleArg> args = {});
void OlePut(const Variant& obj, std::string_view property, const Variant& value);

// The factory a shared library exports for CreateOleObject. It returns a new
// object for the name, or nullptr when it does not make that name.
using OleFactoryFn = Dispatch* (*)(const char* progId);
using OleFactory = std::function<DispatchPtr(const std::string& progId)>;

// Creates an automation object by its name: an in-process registration made
// with RegisterOleFactory wins; otherwise the registry stand-in's section
// [HKEY_CLASSES_ROOT\<name>] gives "Library" (the shared library, relative
// paths taken from the registry file's folder) and "Factory" (the exported
// factory's symbol, "CreateAutomationObject" when missing). An unknown name
// raises EOleSysError naming it.
Variant CreateOleObject(const std::string& progId);
void RegisterOleFactory(const std::string& progId, OleFactory factory);
void UnregisterOleFactory(const std::string& progId);

}  // namespace zentar
