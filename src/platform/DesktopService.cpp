/*
 * Opens documents and web or mail addresses through a replaceable process-wide DesktopService.
 * Missing files, non-regular files, program files and other schemes are refused with an error
 * message in the language of the ANSI code page. OpenDocument and OpenUrl check and report, while
 * the virtual LaunchDocument and LaunchUrl do the launching. Desktop() returns a service set with
 * SetDesktopService, else one from the widget factory in a QApplication, else an xdg-open
 * fallback.
 */
#include "DesktopService.h"

#include "CodePage.h"
#include "MessageService.h"
#include "Text.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace zentar {
namespace {

std::mutex g_lock;
std::shared_ptr<DesktopService> g_service;
DesktopServiceFactory g_widgetFactory = nullptr;

// Endings a desktop starts as a program (or hands to an interpreter) even
// without an execute permission; the comparison ignores case.
constexpr const char* kProgramEndings[] = {".desktop", ".sh",  ".bash", ".run", ".appimage", ".bin", ".exe",
                                           ".com",     ".bat", ".cmd",  ".msi", ".jar",      ".py",  ".pl",
                                           ".vbs",     ".ps1", ".scr",  ".lnk"};

// A text in the language of the process code page, as ANSI.
std::string Say(const char* chs, const char* cht, const char* eng)
{
    // Texts are written in UTF-8 and converted to the ANSI page: 936 picks the first text, 950 the
    // second, any other page the English one.
    unsigned cp = GetACP();
    return Utf8ToAnsi(cp == 936 ? chs : cp == 950 ? cht : eng, cp);
}

void Tell(const std::string& text)
{
    MessageRequest r;
    r.type = TMsgDlgType::mtError;
    r.text = text;
    Messages().Show(r);
}

class XdgDesktopService : public DesktopService {
protected:
    bool LaunchDocument(const std::filesystem::path& path) override { return StartXdgOpen(path.string()); }
    bool LaunchUrl(const std::string& url) override { return StartXdgOpen(url); }
};

}  // namespace

TDocumentFileCheck CheckDocumentFile(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);  // a link is judged by what it points at
    // A dangling link fails status and counts as Missing.
    if (ec || !fs::exists(st))
        return TDocumentFileCheck::Missing;
    if (!fs::is_regular_file(st))
        return TDocumentFileCheck::NotRegular;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Any one execute bit makes the file a program.
    if ((st.permissions() & exec) != fs::perms::none)
        return TDocumentFileCheck::Executable;
    // Only the last ending counts: "a.tar.SH" gives ".sh" and is refused, and a name without an
    // ending never matches.
    std::string ending = LowerAscii(path.extension().string());
    for (const char* e : kProgramEndings)
        if (ending == e)
            return TDocumentFileCheck::Executable;
    return TDocumentFileCheck::Ok;
}

std::string DocumentFileRefusal(TDocumentFileCheck check, const std::string& path)
{
    switch (check) {
    case TDocumentFileCheck::Ok: return {};
    case TDocumentFileCheck::Missing:
        return Say("文件不存在: ", "檔案不存在: ", "The file does not exist: ") + path;
    case TDocumentFileCheck::NotRegular:
        return Say("不是文件, 不能打开: ", "不是檔案, 不能開啟: ", "This is not a document file and cannot be opened: ") +
               path;
    case TDocumentFileCheck::Executable:
        return Say("可执行文件不能作为文件打开: ", "可執行檔不能作為文件開啟: ",
                   "This file is a program and is not opened as a document: ") +
               path;
    }
    return {};
}

DesktopService::~DesktopService() = default;

bool DesktopService::OpenDocument(const std::string& path)
{
    std::filesystem::path file = ToFileSystemPath(path);
    // A blank path is reported as missing without asking the file system.
    TDocumentFileCheck check = TrimText(path).empty() ? TDocumentFileCheck::Missing : CheckDocumentFile(file);
    if (check != TDocumentFileCheck::Ok) {
        Tell(DocumentFileRefusal(check, path));
        return false;
    }
    if (!LaunchDocument(file)) {
        Tell(Say("没有程序可以打开文件: ", "沒有程式可以開啟檔案: ", "No program could open the file: ") + path);
        return false;
    }
    return true;
}

bool DesktopService::OpenUrl(const std::string& url)
{
    QUrl u(QString::fromStdString(AnsiToUtf8(url, GetACP())), QUrl::StrictMode);
    QString scheme = u.scheme().toLower();
    // file URLs go through OpenDocument, so the same checks and messages apply, with the local
    // path turned back into ANSI.
    if (u.isValid() && scheme == "file")
        return OpenDocument(Utf8ToAnsi(u.toLocalFile().toStdString(), GetACP()));
    // Anything StrictMode cannot parse, and every scheme but http, https and mailto, is refused
    // with a message.
    if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        Tell(Say("不能打开这个地址: ", "不能開啟這個位址: ", "This address cannot be opened: ") + url);
        return false;
    }
    if (!LaunchUrl(u.toString(QUrl::FullyEncoded).toStdString())) {
        Tell(Say("没有程序可以打开地址: ", "沒有程式可以開啟位址: ", "No program could open the address: ") + url);
        return false;
    }
    return true;
}

bool StartXdgOpen(const std::string& argument)
{
    // startDetached reports only whether xdg-open started, not whether a program opened the
    // argument.
    return QProcess::startDetached("xdg-open", QStringList{QString::fromStdString(argument)});
}

DesktopService& Desktop()
{
    std::lock_guard lock(g_lock);
    if (!g_service) {
        QCoreApplication* app = QCoreApplication::instance();
        // A factory's service is kept in g_service; without a QApplication, or when the factory
        // returns none, the fallback is used but not kept, so the factory is asked again on the
        // next call.
        if (g_widgetFactory && app && app->inherits("QApplication"))
            g_service = g_widgetFactory();
        if (!g_service) {
            static XdgDesktopService xdg;
            return xdg;
        }
    }
    return *g_service;
}

std::shared_ptr<DesktopService> SetDesktopService(std::shared_ptr<DesktopService> service)
{
    std::lock_guard lock(g_lock);
    // The previous service is returned for restoring; passing nullptr lets the next Desktop()
    // choose again.
    auto previous = std::move(g_service);
    g_service = std::move(service);
    return previous;
}

void SetWidgetDesktopServiceFactory(DesktopServiceFactory factory)
{
    std::lock_guard lock(g_lock);
    // Consulted only while no service is kept, so a new factory takes effect only after
    // SetDesktopService(nullptr).
    g_widgetFactory = factory;
}

}  // namespace zentar
