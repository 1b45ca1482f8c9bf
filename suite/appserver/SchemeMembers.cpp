// The query schemes a user keeps (table DOCUS): which user's and program's
// schemes pvdConSave reads, and saving, deleting and renaming one scheme.
// Refusals come back as texts for the client to show, not as errors.
#include "AppServerSession.h"

namespace zentar::appserver {

namespace {

// The widths of DOCUS in stored bytes (code page 936: two bytes per Chinese
// character). A longer text is refused, never cut: a cut name would no longer
// be the name the client knows, and a cut scheme would not decode.
constexpr size_t kNameBytes = 20;
constexpr size_t kUserBytes = 10;
constexpr size_t kProgramBytes = 20;
// The dialog's state is a few lines of conditions; anything larger is not a
// scheme.
constexpr size_t kSchemeBytes = 16 * 1024;

// Each refusal carries a code so that a client can tell them apart.
std::string Refusal(int code, const std::string& text) { return "[E" + std::to_string(code) + "] " + text; }

bool HasControl(const std::string& text, std::string_view allowed)
{
    for (unsigned char c : text)
        if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
            return true;
    return false;
}

// Why a name cannot be stored; empty when it can.
std::string NameFault(const std::string& name, const char* what)
{
    if (name.empty())
        return Refusal(920001, std::string("The ") + what + " is empty.");
    if (HasControl(name, {}))
        return Refusal(920002, std::string("The ") + what + " holds a control character.");
    if (name.size() > kNameBytes)
        return Refusal(920003, std::string("The ") + what + " is " + std::to_string(name.size()) +
                                   " bytes long; at most " + std::to_string(kNameBytes) + " are stored.");
    return {};
}

// The owner and program of a call: the signed-on user only, and texts that
// fit their columns.
std::string OwnerFault(const Session& s, const std::string& user, const std::string& program)
{
    if (user != s.user)
        return Refusal(920010, "Only the user's own query schemes can be changed.");
    if (user.size() > kUserBytes || program.empty() || program.size() > kProgramBytes || HasControl(program, {}))
        return Refusal(920011, "The program code is not valid.");
    return {};
}

}  // namespace

Variant AppServerObject::LoadTable(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("LoadTable");
    std::vector<Variant> e = Elements(args);
    if (e.size() < 2)
        throw EOleError("LoadTable: expects [user, program]");
    std::string user = Trim(DbText(e[0]));
    if (user != s.user || DbText(e[1]).size() > kProgramBytes)
        throw EOleError("LoadTable: the query schemes of another user cannot be read");
    s.conUser = user;
    s.conProgram = Trim(DbText(e[1]));
    return {};
}

Variant AppServerObject::InsertConTable(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("InsertConTable");
    std::vector<Variant> e = Elements(args);
    if (e.size() < 6)
        return Variant("InsertConTable: expects [name, user, date, program, condition, page, replace]");
    std::string name = Trim(DbText(e[0])), user = Trim(DbText(e[1])), date = Trim(DbText(e[2])),
                program = Trim(DbText(e[3])), text = DbText(e[4]);
    if (std::string fault = NameFault(name, "scheme name"); !fault.empty())
        return Variant(fault);
    if (std::string fault = OwnerFault(s, user, program); !fault.empty())
        return Variant(fault);
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos)
        return Variant(Refusal(920012, "The date of a scheme is written YYYYMMDD."));
    if (text.size() > kSchemeBytes)
        return Variant(Refusal(920013, "The scheme is " + std::to_string(text.size()) + " bytes long; at most " +
                                           std::to_string(kSchemeBytes) + " are stored."));
    // The separators of the stored state (BEL, BS, ETX, TAB) and line breaks
    // only; any other control byte is not something the query dialog writes.
    if (HasControl(text, std::string_view("\x07\x08\x03\t\r\n", 6)))
        return Variant(Refusal(920014, "The scheme holds a control character it cannot keep."));
    int64_t page = 0;
    if (!e[5].IsEmptyOrNull()) {
        const std::string p = Trim(VarToStr(e[5]));
        if (p != "0" && p != "1" && p != "2")
            return Variant(Refusal(920015, "The page of a scheme is 0, 1 or 2."));
        page = p[0] - '0';
    }
    bool replace = e.size() > 6 && !e[6].IsEmptyOrNull() && e[6].AsBoolean();
    try {
        std::string result;
        InTransaction(s.Db(), [&] {
            bool exists = false;
            s.Db().Query("SELECT 1 FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                         {name, user, program}, [&](const SqlRow&) { exists = true; });
            if (exists && !replace) {
                result = Refusal(920020, "The scheme " + name + " exists already.");
                return;
            }
            if (exists)
                s.Db().Exec("UPDATE DOCUS SET CREATE_DATE = ?, VCONDITION = ?, ActivePage = ? WHERE NCONDITION = ? "
                            "AND CREATOR = ? AND PROGRAMME = ?",
                            {date, text, page, name, user, program});
            else
                s.Db().Exec("INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                            "VALUES (?, ?, ?, ?, ?, ?)",
                            {name, user, program, date, text, page});
        });
        return Variant(result);
    } catch (const ESqlError& x) {
        return Variant(x.Message());
    }
}

Variant AppServerObject::DeleteConTable(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("DeleteConTable");
    std::vector<Variant> e = Elements(args);
    if (e.size() < 3)
        return Variant("DeleteConTable: expects [name, user, program]");
    std::string name = Trim(DbText(e[0])), user = Trim(DbText(e[1])), program = Trim(DbText(e[2]));
    if (std::string fault = OwnerFault(s, user, program); !fault.empty())
        return Variant(fault);
    if (name.empty() || name.size() > kNameBytes)
        return Variant(Refusal(920021, "The scheme " + name + " does not exist."));
    try {
        int64_t n = s.Db().Exec("DELETE FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                                {name, user, program});
        return Variant(n == 0 ? Refusal(920021, "The scheme " + name + " does not exist.") : std::string());
    } catch (const ESqlError& x) {
        return Variant(x.Message());
    }
}

Variant AppServerObject::ChangeConName(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("ChangeConName");
    if (args.size() < 2 || !args[0].IsArray() || !args[1].IsArray())
        return Variant("ChangeConName: expects [old name, user, program], [new name, user, program]");
    std::vector<Variant> o = args[0].Array().Items(), n = args[1].Array().Items();
    if (o.size() < 3 || n.size() < 3)
        return Variant("ChangeConName: expects [old name, user, program], [new name, user, program]");
    std::string oldName = Trim(DbText(o[0])), newName = Trim(DbText(n[0]));
    std::string user = Trim(DbText(o[1])), program = Trim(DbText(o[2]));
    if (Trim(DbText(n[1])) != user || Trim(DbText(n[2])) != program)
        return Variant(Refusal(920010, "Only the user's own query schemes can be renamed, within their program."));
    if (std::string fault = OwnerFault(s, user, program); !fault.empty())
        return Variant(fault);
    if (std::string fault = NameFault(newName, "new scheme name"); !fault.empty())
        return Variant(fault);
    try {
        int64_t changed = s.Db().Exec(
            "UPDATE DOCUS SET NCONDITION = ? WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
            {newName, oldName, user, program});
        return Variant(changed == 0 ? Refusal(920021, "The scheme " + oldName + " does not exist.") : std::string());
    } catch (const ESqlConstraint&) {
        return Variant(Refusal(920020, "The scheme " + newName + " exists already."));
    } catch (const ESqlError& x) {
        return Variant(x.Message());
    }
}

}  // namespace zentar::appserver
