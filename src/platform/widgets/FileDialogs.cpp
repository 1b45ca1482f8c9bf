/*
 * Asks for a file to open or save through a non-native QFileDialog parented to the active window.
 * It converts between the framework's ANSI texts and UTF-8 file names using the system's ANSI code
 * page. Ask configures the dialog from the request and lets the OnShowing hook adjust it last. It
 * returns the chosen path in ANSI, or an empty string when the dialog is cancelled or nothing is
 * selected. UseFileDialogs registers the factory for this service.
 */
#include "FileDialogs.h"

#include "platform/CodePage.h"

#include <QApplication>
#include <QFileDialog>

namespace zentar {
namespace {

std::shared_ptr<FileDialogService> MakeFileDialogService() { return std::make_shared<QtFileDialogService>(); }

}  // namespace

// Null unless something assigns it; Ask calls it only when it is set.
void (*QtFileDialogService::OnShowing)(QFileDialog& dialog) = nullptr;

void UseFileDialogs() { SetWidgetFileDialogServiceFactory(&MakeFileDialogService); }

std::string QtFileDialogService::Ask(const FileDialogRequest& r)
{
    // File names on disk are UTF-8; the framework's texts are ANSI.
    const unsigned cp = GetACP();
    QFileDialog dialog(QApplication::activeWindow(), ToQString(r.caption, cp),
                       QString::fromStdString(AnsiToUtf8(r.folder, cp)));
    // The desktop's own dialog cannot be told which window it belongs to
    // everywhere, and answers differently between desktops.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // When the filter yields no entries, the dialog keeps Qt's default name filter.
    const QStringList filters = QtNameFilters(r.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (r.kind == TFileDialogKind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Turning the option off keeps Qt's question before an existing file is overwritten.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!r.defaultExtension.empty())
            dialog.setDefaultSuffix(ToQString(r.defaultExtension, cp));
        if (!r.fileName.empty())
            dialog.selectFile(QString::fromStdString(AnsiToUtf8(r.fileName, cp)));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // The hook runs after every setting, so whatever it changes is what the user sees.
    if (OnShowing)
        OnShowing(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return Utf8ToAnsi(dialog.selectedFiles().front().toStdString(), cp);
}

}  // namespace zentar
