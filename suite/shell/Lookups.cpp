#include "Lookups.h"

#include "ShellDb.h"
#include "Services.h"

namespace zentar::shell {
namespace {

LookupColumn C(std::string name, std::string expr, const char* chs, const char* cht, const char* eng)
{
    return {std::move(name), std::move(expr), chs, cht, eng};
}

LookupDef Employees()
{
    LookupDef d{"CMSMV", "01", "员工基本信息查询", "員工基本資料查詢", "Employees", "CMSMV LEFT JOIN CMSME ON ME001 = MV004",
                {C("MV001", "MV001", "员工编号", "員工編號", "Employee"), C("MV002", "MV002", "姓名", "姓名", "Name"),
                 C("MV004", "MV004", "部门编号", "部門編號", "Department"),
                 C("ME002", "ME002", "部门名称", "部門名稱", "Department name")},
                "MV001", "MV002", "", "", "", "MV001"};
    return d;
}

LookupDef Partners(const char* table, const char* kind, bool broad, const char* chs, const char* cht, const char* eng,
                   const char* codeChs, const char* codeCht, const char* codeEng)
{
    LookupDef d{table, kind, chs, cht, eng, table,
                {C("MA001", "MA001", codeChs, codeCht, codeEng), C("MA002", "MA002", "简称", "簡稱", "Short name"),
                 C("MA003", "MA003", "全称", "全稱", "Full name")},
                "MA001", "MA002", "", "", "", "MA001"};
    d.broadMatch = broad;
    return d;
}

std::vector<LookupDef> Build()
{
    std::vector<LookupDef> v;
    v.push_back(Employees());
    v.push_back({"CMSME", "01", "部门信息查询", "部門資料查詢", "Departments", "CMSME",
                 {C("ME001", "ME001", "部门编号", "部門編號", "Department"), C("ME002", "ME002", "部门名称", "部門名稱", "Name")},
                 "ME001", "ME002", "", "", "", "ME001"});
    // Categories are keyed by [category kind, category]; the extra parameter is the kind.
    for (const char* kind : {"01", "02"})
        v.push_back({"INVMA", kind, "品号类别查询", "品號類別查詢", "Item categories", "INVMA",
                     {C("MA001", "MA001", "类别种类", "類別種類", "Category kind"),
                      C("MA002", "MA002", "类别编号", "類別編號", "Category"), C("MA003", "MA003", "类别名称", "類別名稱", "Name")},
                     "MA002", "MA003", "", "MA001", "", "MA001, MA002"});
    auto items = [](const char* kind, bool broad, bool barcode) {
        LookupDef d{"INVMB", kind, "品号信息查询", "品號資料查詢", "Items",
                    barcode ? "INVMB LEFT JOIN INVMH ON MH001 = MB001" : "INVMB",
                    {C("MB001", "MB001", "品号", "品號", "Item"), C("MB002", "MB002", "品名", "品名", "Name"),
                     C("MB003", "MB003", "规格", "規格", "Specification"), C("MB004", "MB004", "单位", "單位", "Unit"),
                     C("MB005", "MB005", "类别", "類別", "Category")},
                    "MB001", "MB002", barcode ? "MH002" : "", "", "", "MB001"};
        if (barcode)
            d.columns.push_back(C("MH002", "MH002", "条码", "條碼", "Bar code"));
        d.broadMatch = broad;
        return d;
    };
    v.push_back(items("01", false, false));
    v.push_back(items("63", false, true));
    v.push_back(items("64", true, true));
    v.push_back({"INVMH", "01", "条码查询", "條碼查詢", "Bar codes", "INVMH LEFT JOIN INVMB ON MB001 = MH001",
                 {C("MH001", "MH001", "品号", "品號", "Item"), C("MH002", "MH002", "条码", "條碼", "Bar code"),
                  C("MB002", "MB002", "品名", "品名", "Name")},
                 "MH002", "MB002", "MH001", "", "", "MH002"});
    v.push_back(Partners("COPMA", "61", false, "客户查询", "客戶查詢", "Customers", "客户编号", "客戶編號", "Customer"));
    v.push_back(Partners("COPMA", "62", true, "客户查询", "客戶查詢", "Customers", "客户编号", "客戶編號", "Customer"));
    v.push_back(Partners("PURMA", "01", false, "供应商查询", "供應商查詢", "Suppliers", "供应商编号", "供應商編號", "Supplier"));
    v.push_back(Partners("PURMA", "02", true, "供应商查询", "供應商查詢", "Suppliers", "供应商编号", "供應商編號", "Supplier"));
    for (const char* kind : {"66", "67"}) {
        LookupDef d{"ACTMA", kind, "科目查询", "科目查詢", "Cost accounts", "ACTMA",
                    {C("MA001", "MA001", "科目编号", "科目編號", "Account"), C("MA002", "MA002", "科目名称", "科目名稱", "Name"),
                     C("MA003", "MA003", "类别", "類別", "Kind")},
                    "MA001", "MA002", "", "", "", "MA001"};
        d.broadMatch = std::string(kind) == "67";
        v.push_back(d);
    }
    v.push_back({"QVRMA", "01", "用户查询", "使用者查詢", "Users", "QVRMA",
                 {C("MA001", "MA001", "用户编号", "使用者編號", "User"), C("MA002", "MA002", "用户名称", "使用者名稱", "Name"),
                  C("MA003", "MA003", "群组", "群組", "Group")},
                 "MA001", "MA002", "", "", "MA004 = 'Y'", "MA001"});
    return v;
}

}  // namespace

int LookupDef::ColumnIndex(const std::string& name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (SameText(columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

QString LookupDef::Title() const { return Tr(chs, cht, eng); }

const std::vector<LookupDef>& AllLookups()
{
    static const std::vector<LookupDef> all = Build();
    return all;
}

const LookupDef* FindLookup(const std::string& table, const std::string& kind)
{
    for (const LookupDef& d : AllLookups())
        if (SameText(d.table, Trim(table)) && d.kind == Trim(kind))
            return &d;
    return nullptr;
}

const LookupDef* FindCharacterLookup(int kind)
{
    static const LookupDef categories{
        "INVMA", "C1", "品号类别特性查询", "品號類別特性查詢", "Categories by characteristics", "INVMA",
        {C("MA002", "MA002", "类别编号", "類別編號", "Category"), C("MA003", "MA003", "类别名称", "類別名稱", "Name"),
         C("MA001", "MA001", "类别种类", "類別種類", "Category kind")},
        "MA002", "MA003", "", "", "", "MA001, MA002"};
    static const LookupDef items{
        "INVMB", "C2", "品号属性查询", "品號屬性查詢", "Items by characteristics",
        "INVMB LEFT JOIN INVMA ON INVMA.MA001 = (SELECT MIN(MA002) FROM GSPMA) AND INVMA.MA002 = MB005",
        {C("MB001", "MB001", "品号", "品號", "Item"), C("MB002", "MB002", "品名", "品名", "Name"),
         C("MB003", "MB003", "规格", "規格", "Specification"), C("MB004", "MB004", "单位", "單位", "Unit"),
         C("MB005", "MB005", "类别", "類別", "Category"), C("MA003", "INVMA.MA003", "类别名称", "類別名稱", "Category name")},
        "MB001", "MB002", "MB003", "", "", "MB001"};
    return kind == 1 ? &categories : kind == 2 ? &items : nullptr;
}

}  // namespace zentar::shell
