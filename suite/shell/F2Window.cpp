// The work center's lookup window service (TF2Window, handed out by
// "Com_F2Window"): what the host calls by name, each member a function of
// its own. The windows themselves live in F2Dialogs.cpp; the lookups and
// their rows are the database layer's, shared with the lookup server.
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
    appserver::LookupRequest r = appserver::ParseLookupRequest(args[0], db_->CodePage());
    TLookupDialog dialog(*r.def, r.conditions, *db_, r.search, r.many, WidgetOfHandle(r.p[7]));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const std::vector<LookupRow>& rows = dialog.Rows();
    std::vector<Variant> chosen;
    for (int row : dialog.Chosen()) {
        std::vector<Variant> values;
        for (int c : r.answer)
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
