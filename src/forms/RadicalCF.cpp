#include "RadicalCF.h"

#include "broker/Brokers.h"
#include "datamodules/RadicalCD.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "runtime/LibStrs.h"
#include "runtime/ZTERPGeneratorU.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace zentar {

TfrmRadicalFactory frmRadicalClass = nullptr;
bool TfrmRadical::CreatingForHost = false;

TfrmRadical::TfrmRadical(QWidget* owner) : TQVForm(owner)
{
    setObjectName("frmRadical");
    setWindowTitle("frmRadical");
    OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
}

TfrmRadical::~TfrmRadical() = default;

void TfrmRadical::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    Broker = new TBrokers(this, this);
    ApplyLanguageOnShow = false;
    DataRights.Clear();
    DataRights.IncludeRange(0, 14);
    DataRights.IncludeRange(22, 59);
    Rights = 511;
    QueryCondition.clear();
    OpenMode = 0;
    if (!IsHosted())
        StandAloneStart();
    LookupMode = 0;
}

// A start outside the shell, for trying the program on its own. The login
// context comes from the environment; there are no built-in credentials.
void TfrmRadical::StandAloneStart()
{
    try {
        const char* company = std::getenv("ZENTAR_COMPANY");
        const char* database = std::getenv("ZENTAR_DATABASE");
        if (!company || !*company || !database || !*database)
            throw Exception("A stand-alone start needs ZENTAR_COMPANY and ZENTAR_DATABASE");
        Broker->WorkCenter = CreateOleObject("CorvinWorkCenter.Manager");
        OleCall(Broker->WorkCenter, "Connect");
        Variant params = VarArrayOf({Variant(AnsiToWide(GetLoginName())), Variant(AnsiToWide(company)),
                                     Variant(AnsiToWide(database)), Variant(0), Variant(u"")});
        CloseOnPaint = !Startup(params);
    } catch (const std::exception& e) {
        MessageRequest r;
        r.type = TMsgDlgType::mtError;
        r.text = e.what();
        r.caption = "Error!!";
        Messages().Show(r);
        CloseOnPaint = true;
    }
}

void TfrmRadical::FormShow(QObject* sender)
{
    TQVForm::FormShow(sender);
    if (isMinimized())
        showNormal();
    InitOnShow();
    raise();
    activateWindow();
}

void TfrmRadical::FormClose(QObject*, TCloseAction&)
{
    if (!DataModule)
        return;
    // guard: a close handler must not raise; closing a connection only drops it.
    try {
        if (DataModule->MIDAS.Connected())
            DataModule->MIDAS.Close();
        if (DataModule->scLookUpData.Connected())
            DataModule->scLookUpData.Close();
    } catch (const std::exception& e) {
        WriteAlertLog("RadicalCF", std::string("FormClose: ") + e.what(), "D");
    }
}

void TfrmRadical::paintEvent(QPaintEvent* event)
{
    TQVForm::paintEvent(event);
    if (CloseOnPaint) {
        CloseOnPaint = false;
        QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
    }
}

void TfrmRadical::InitOnShow() {}
void TfrmRadical::ExtraHook1() {}
void TfrmRadical::InitControls() {}
void TfrmRadical::InitSettings() {}
void TfrmRadical::UpdateCommands() {}
void TfrmRadical::AfterMessage() {}

intptr_t TfrmRadical::WindowHandle() const { return static_cast<intptr_t>(winId()); }

bool TfrmRadical::IsHosted()
{
    if (!ModuleFileName.empty()) {
        std::string ext = std::filesystem::path(ModuleFileName).extension().string();
        return !SameTextAscii(ext, ".exe");
    }
    if (CreatingForHost)
        return true;
    std::string exe = ExecutableFileName();
    std::string upper = UpperAscii(std::filesystem::path(exe).filename().string());
    if (upper.find("CORVIN") != std::string::npos || upper.find("ZENTAR-SHELL") != std::string::npos)
        return true;
    ModuleFileName = exe;
    return false;
}

std::string TfrmRadical::GetProgramCode() const
{
    if (ModuleFileName.empty())
        return {};
    std::string name = std::filesystem::path(ModuleFileName).filename().string();
    // The original's libraries are "QTMI22C.dll"; ours are "libQTMI22C.so".
    if (name.rfind("lib", 0) == 0 && name.size() > 3 && std::isupper(static_cast<unsigned char>(name[3])))
        name.erase(0, 3);
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    size_t lastDigit = stem.find_last_of("0123456789");
    if (lastDigit == std::string::npos)
        return {};
    return UpperAscii(stem.substr(0, lastDigit + 1));
}

void TfrmRadical::InitData()
{
    std::string sys001 = Broker->GetSysParam("SYS001");
    int64_t type = 1;
    DateType = TryStrToInt(sys001, type) ? static_cast<int>(type) : 1;
    DateSeparator = Broker->GetSysParam("SYS002");
    if (!DataModule)
        return;
    DataModule->Broker = Broker;
    // A module that is not signed on must not look live: the start fails.
    if (!DataModule->ConnectServer())
        throw EOleError("the application server did not sign the program on");
    Broker->UserGroup = Broker->ServerData.Value("USER_GROUP");
    ApplyDataRights(Broker->ServerData.Value("POWER_DATA"), Broker->ServerData.Value("GROUP_LIST"),
                    Broker->ServerData.Value("EX_POWER"));
    DataModule->DateType = DateType;
    DataModule->DateSeparator = DateSeparator;
    SQLType = static_cast<uint8_t>(OleCall(DataModule->AppServer, "WhatIs", {Variant("SQLTYPE")}).AsInteger());
}

Variant TfrmRadical::ToUI(const Variant& value) const { return QvConverter ? QvConverter->ToUI(value) : value; }
Variant TfrmRadical::FromUI(const Variant& value) const { return QvConverter ? QvConverter->FromUI(value) : value; }

bool TfrmRadical::Startup(const Variant& params)
{
    Hide();
    if (IsHosted()) {
        if (params.IsArray() && VarArrayHighBound(params, 1) >= 4) {
            HostValue = params[4];
        } else {
            Broker->ShowCodeMessage("E", "000038");
            QMetaObject::invokeMethod(this, [this] { Close(); }, Qt::QueuedConnection);
        }
    } else {
        HostValue = VarArrayCreate({0, 0, 0, 0});
    }
    try {
        ProductCode = Broker->ProductID();
    } catch (const std::exception&) {
        ProductCode = 3;
    }
    InitSettings();
    Broker->UserID = params[0].AsText();
    Broker->CompanyID = params[1].AsText();
    Broker->DBName = params[2].AsText();
    Broker->ProgramID = GetProgramCode();
    Broker->ConnectServices();
    Broker->LoadSysParams();
    InitData();
    ConvertFormTexts();
    ApplyLanguage(this);
    SetCaption(Broker->ProgramName + "[" + Broker->GetSysParam("QVR002") + "]");
    InitControls();
    HostWindow = params[3].AsInteger();
    std::string print = TrimText(Broker->PrintDefinition);
    if (!print.empty())
        PrintDefinition = print;
    DBNameCopy = Broker->DBName;
    return true;
}

void TfrmRadical::ApplyDataRights(const std::string& powerData, const std::string& groupList,
                                  const std::string& exPower)
{
    GroupList = groupList;
    ExPower = exPower;
    DataRights.Clear();
    DataRights.IncludeRange(15, 29);
    if (powerData.empty()) {
        Broker->ShowCodeMessage("E", "000004");
        return;
    }
    std::vector<std::string> parts = SplitText(powerData, ',');
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    auto at = [&](const std::string& s, size_t pos1) { return pos1 <= s.size() ? s[pos1 - 1] : '\0'; };
    DataRights.Clear();
    DataRights.IncludeRange(0, 14);
    DataRights.Include(37);
    if (part(1) == "Y" || part(1) == "y")
        DataRights.Include(30);
    if (part(2) == "Y" || part(2) == "y")
        DataRights.Include(31);
    std::string e3 = part(3);
    static const int yes3[] = {0, 0, 38, 39, 40, 41, 42, 32, 33, 36, 43, 44, 45};
    for (size_t p = 2; p <= 12; ++p)
        if (at(e3, p) == 'Y')
            DataRights.Include(yes3[p]);
    if (at(e3, 7) == 'R')
        DataRights.Include(34);
    if (at(e3, 8) == 'R')
        DataRights.Include(35);
    for (size_t p = 1; p <= 7; ++p) {
        if (at(part(4), p) == 'Y')
            DataRights.Include(45 + static_cast<int>(p));
        if (at(part(5), p) == 'Y')
            DataRights.Include(52 + static_cast<int>(p));
    }
}

}  // namespace zentar
