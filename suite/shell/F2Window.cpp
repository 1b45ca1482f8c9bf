// The lookup window service "F2WindowS.Class1" (TF2Window): what the host
// calls by name, each member a function of its own. The windows themselves
// live in F2Dialogs.cpp.
#include "Calc.h"
#include "F2Dialogs.h"
#include "Services.h"
#include "platform/Text.h"

#include <QDate>

#include <algorithm>
#include <cstdlib>

namespace zentar::shell {

namespace {

QString TextOf(const Variant& v) { return v.IsEmptyOrNull() ? QString() : QString::fromStdU16String(v.AsWide()); }
Variant WideOf(const QString& s) { return Variant(s.toStdU16String()); }

// A comma list of field names, positions kept (an empty name stays in its
// place); the empty text is no name at all.
std::vector<std::string> NameList(const Variant& v)
{
    std::vector<std::string> names = SplitText(VarToStr(v), ',');
    for (std::string& n : names)
        n = Trim(n);
    if (names.size() == 1 && names[0].empty())
        names.clear();
    return names;
}

// The lookup array of F2GetData: [table, kind, conditions, many, search, .., handle (7),
// .., RefFieldID (11), .., F2Field (13), ...], 19 elements.
struct LookupRequest {
    const LookupDef* def = nullptr;
    std::string table, kind;
    std::vector<Variant> p;

    [[noreturn]] void NoField(const std::string& name) const
    {
        throw EOleError("F2GetData: the lookup " + table + " " + kind + " has no field '" + name + "'");
    }
};

LookupRequest ParseLookupRequest(const Variant& array)
{
    LookupRequest r;
    r.p = Elements(array);
    if (r.p.size() < 2)
        throw EOleError("F2GetData: expects the lookup array [table, kind, conditions, ...] of 19 elements");
    r.p.resize(std::max<size_t>(r.p.size(), 19));
    r.table = Trim(VarToStr(r.p[0]));
    r.kind = Trim(VarToStr(r.p[1]));
    r.def = FindLookup(r.table, r.kind);
    if (!r.def)
        throw EOleError("F2GetData: there is no lookup for table '" + r.table + "' kind '" + r.kind + "'");
    return r;
}

// The columns answered: those F2Field names, else every column of the lookup.
std::vector<int> AnswerColumns(const LookupRequest& r)
{
    std::vector<int> answer;
    for (const std::string& n : NameList(r.p[13])) {
        int i = r.def->ColumnIndex(n);
        if (i < 0)
            r.NoField(n);
        answer.push_back(i);
    }
    if (answer.empty())
        for (size_t i = 0; i < r.def->columns.size(); ++i)
            answer.push_back(static_cast<int>(i));
    return answer;
}

// Conditions named by RefFieldID, else the lookup's extra column (the
// category kind and the like); without either, the first condition is the
// typed text the quick-code handlers pass as the key, and becomes the search.
LookupConditions Conditions(const LookupRequest& r, ShellDatabase& db, QString& search)
{
    LookupConditions conditions;
    std::vector<Variant> cond = Elements(r.p[2]);
    std::vector<std::string> refs = NameList(r.p[11]);
    if (!refs.empty()) {
        for (size_t i = 0; i < refs.size() && i < cond.size(); ++i) {
            if (refs[i].empty() || VarToStr(cond[i]).empty())
                continue;
            int c = r.def->ColumnIndex(refs[i]);
            if (c < 0)
                r.NoField(refs[i]);
            conditions.emplace_back(c, db.ToDb(cond[i]));
        }
    } else if (!r.def->extraColumn.empty()) {
        if (cond.empty() || VarToStr(cond[0]).empty())
            throw EOleError("F2GetData: the lookup " + r.table + " " + r.kind + " needs the value of " +
                            r.def->extraColumn + " as its condition");
        conditions.emplace_back(r.def->ColumnIndex(r.def->extraColumn), db.ToDb(cond[0]));
    } else if (search.isEmpty() && !cond.empty()) {
        search = TextOf(cond[0]);
    }
    return conditions;
}

}  // namespace

TF2Window::TF2Window(ShellDbPtr db) : db_(std::move(db))
{
    Methods(this, {
                      {"F2GetData", &TF2Window::F2GetData},
                      {"ShowInputDay", &TF2Window::ShowInputDay},
                      {"GetPhrase2", &TF2Window::GetPhrase2},
                      {"ShowCharaters", &TF2Window::ShowCharaters},
                      {"GetCalcValue", &TF2Window::GetCalcValue},
                  });
}

// The rows the user picked, each the answered columns; Empty when none.
Variant TF2Window::F2GetData(VariantArgs& args)
{
    RequireArgs(args, 1, "F2GetData");
    LookupRequest r = ParseLookupRequest(args[0]);
    std::vector<int> answer = AnswerColumns(r);
    QString search = TextOf(r.p[4]);
    LookupConditions conditions = Conditions(r, *db_, search);
    TLookupDialog dialog(*r.def, conditions, *db_, search, r.p[3].IsEmptyOrNull() ? false : r.p[3].AsBoolean(),
                         WidgetOfHandle(r.p[7]));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const std::vector<LookupRow>& rows = dialog.Rows();
    std::vector<Variant> chosen;
    for (int row : dialog.Chosen()) {
        std::vector<Variant> values;
        for (int c : answer)
            values.push_back(db_->FromDb(rows[static_cast<size_t>(row)].values[static_cast<size_t>(c)]));
        chosen.push_back(VarArrayOf(values));
    }
    if (chosen.empty())
        return {};
    return VarArrayOf(chosen);
}

// [ROC years, start "yyyymmdd"] → the picked date "yyyymmdd", or "" when cancelled.
Variant TF2Window::ShowInputDay(VariantArgs& args)
{
    RequireArgs(args, 1, "ShowInputDay");
    std::vector<Variant> p = Elements(args[0]);
    bool roc = !p.empty() && !p[0].IsEmptyOrNull() && p[0].AsBoolean();
    QDate start = p.size() > 1 ? QDate::fromString(TextOf(p[1]).trimmed(), "yyyyMMdd") : QDate();
    TDateDialog dialog(roc, start, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return Variant(std::u16string());
    return WideOf(dialog.Date().toString("yyyyMMdd"));
}

// (user, company, handle, var phrase) → the index picked, -1 when cancelled.
Variant TF2Window::GetPhrase2(VariantArgs& args)
{
    RequireArgs(args, 4, "GetPhrase2");
    std::string user = Trim(db_->ToDb(args[0])), company = Trim(db_->ToDb(args[1]));
    if (user.empty())
        throw EOleError("GetPhrase2: the user is empty");
    TPhraseDialog dialog(*db_, company, user, TextOf(args[3]), WidgetOfHandle(args[2]));
    if (dialog.exec() != QDialog::Accepted || dialog.Phrase().isEmpty())
        return Variant(int32_t{-1});
    args[3] = WideOf(dialog.Phrase());
    return Variant(static_cast<int32_t>(dialog.PickedIndex()));
}

// (.., .., kind, .., handle) → [code, name] of the characteristic picked.
Variant TF2Window::ShowCharaters(VariantArgs& args)
{
    RequireArgs(args, 5, "ShowCharaters");
    int kind = args[2].IsNumeric() ? args[2].AsInteger()
                                   : static_cast<int>(std::strtol(VarToStr(args[2]).c_str(), nullptr, 10));
    const LookupDef* def = FindCharacterLookup(kind);
    if (!def)
        throw EOleError("ShowCharaters: there is no characteristics window of kind " + VarToStr(args[2]));
    TLookupDialog dialog(*def, {}, *db_, QString(), false, WidgetOfHandle(args[4]), "F2CharacterDialog");
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().empty())
        return {};
    const LookupRow& r = dialog.Rows()[static_cast<size_t>(dialog.Chosen().front())];
    return VarArrayOf({db_->FromDb(r.values[0]), db_->FromDb(r.values[1])});
}

// (var expression, [handle]) → its value; the expression the user ended with goes back.
Variant TF2Window::GetCalcValue(VariantArgs& args)
{
    RequireArgs(args, 1, "GetCalcValue");
    QString expression = TextOf(args[0]).trimmed();
    // What the control held must already be arithmetic; the window then lets the user go on.
    if (!expression.isEmpty()) {
        try {
            EvaluateArithmetic(expression.toStdU16String());
        } catch (const ECalcError& e) {
            throw EOleError("GetCalcValue: " + e.Message());
        }
    }
    TCalcDialog dialog(expression, args.size() > 1 ? WidgetOfHandle(args[1]) : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    args[0] = WideOf(dialog.Expression());
    return Variant(dialog.Value());
}

}  // namespace zentar::shell
