/*
 * Opens local documents and addresses through Qt's desktop services, and falls back to
 * StartXdgOpen when Qt reports failure; UseDesktopServices registers a factory that makes a new
 * QtDesktopService for the widget application.
 */
#include "DesktopServices.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace zentar {
namespace {

std::shared_ptr<DesktopService> MakeDesktopService() { return std::make_shared<QtDesktopService>(); }

}  // namespace

void UseDesktopServices() { SetWidgetDesktopServiceFactory(&MakeDesktopService); }

bool QtDesktopService::LaunchDocument(const std::filesystem::path& path)
{
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    // The path becomes a file URL so the desktop picks the associated program, while the fallback
    // gets the plain path string.
    return QDesktopServices::openUrl(url) || StartXdgOpen(path.string());
}

bool QtDesktopService::LaunchUrl(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)) || StartXdgOpen(url);
}

}  // namespace zentar
