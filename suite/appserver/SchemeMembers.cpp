// The query schemes a user keeps (table DOCUS): which user's and program's
// schemes pvdConSave reads, and saving, deleting and renaming one scheme.
// Refusals come back as texts for the client to show, not as errors.
#include "AppServerSession.h"

namespace zentar::appserver {

Variant AppServerObject::LoadTable(VariantArgs& args)
{
    Session& s = *s_;
    s.RequireSignOn("LoadTable");
    std::vector<Variant> e = Elements(args);
    if (e.size() < 2)
        throw EOleError("LoadTable: expects [user, program]");
    std::string user = Trim(DbText(e[0]));
    if (user != s.user)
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
    int32_t page = e[5].IsEmptyOrNull() ? 0 : e[5].AsInteger();
    bool replace = e.size() > 6 && !e[6].IsEmptyOrNull() && e[6].AsBoolean();
    if (name.empty())
        return Variant("The scheme name is empty.");
    if (name.size() > 20)
        return Variant("The scheme name is " + std::to_string(name.size()) + " bytes long; at most 20 are stored.");
    if (user != s.user)
        return Variant("Only the user's own query schemes can be saved.");
    if (text.size() > kMaxClientSql)
        return Variant("The scheme is too long.");
    try {
        std::string result;
        InTransaction(s.Db(), [&] {
            bool exists = false;
            s.Db().Query("SELECT 1 FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                         {name, user, program}, [&](const SqlRow&) { exists = true; });
            if (exists && !replace) {
                result = "The scheme " + name + " exists already.";
                return;
            }
            if (exists)
                s.Db().Exec("UPDATE DOCUS SET CREATE_DATE = ?, VCONDITION = ?, ActivePage = ? WHERE NCONDITION = ? "
                            "AND CREATOR = ? AND PROGRAMME = ?",
                            {date, text, int64_t{page}, name, user, program});
            else
                s.Db().Exec("INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                            "VALUES (?, ?, ?, ?, ?, ?)",
                            {name, user, program, date, text, int64_t{page}});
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
    if (user != s.user)
        return Variant("Only the user's own query schemes can be deleted.");
    try {
        int64_t n = s.Db().Exec("DELETE FROM DOCUS WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
                                {name, user, program});
        return Variant(n == 0 ? "The scheme " + name + " does not exist." : std::string());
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
    if (user != s.user || Trim(DbText(n[1])) != user || Trim(DbText(n[2])) != program)
        return Variant("Only the user's own query schemes can be renamed, within their program.");
    if (newName.empty() || newName.size() > 20)
        return Variant("The new scheme name must hold 1 to 20 bytes.");
    try {
        int64_t changed = s.Db().Exec(
            "UPDATE DOCUS SET NCONDITION = ? WHERE NCONDITION = ? AND CREATOR = ? AND PROGRAMME = ?",
            {newName, oldName, user, program});
        return Variant(changed == 0 ? "The scheme " + oldName + " does not exist." : std::string());
    } catch (const ESqlConstraint&) {
        return Variant("The scheme " + newName + " exists already.");
    } catch (const ESqlError& x) {
        return Variant(x.Message());
    }
}

}  // namespace zentar::appserver
