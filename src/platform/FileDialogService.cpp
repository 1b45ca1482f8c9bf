/*
 * Routes the open and save questions through one replaceable FileDialogService held in a
 * ServiceSlot, with a built-in service that always answers empty, meaning cancelled, when no other
 * is available. AskFileToOpen and AskFileToSave fill a FileDialogRequest and pass it to whichever
 * service FileDialogs returns. QtNameFilters turns the "|"-separated filter text into the list of
 * name filters the Qt dialog takes.
 */
#include "FileDialogService.h"

#include "CodePage.h"
#include "ServiceSlot.h"
#include "Text.h"

namespace zentar {
namespace {

class NoWindowsFileDialogService : public FileDialogService {
public:
    std::string Ask(const FileDialogRequest&) override { return {}; }
};

ServiceSlot<FileDialogService> g_slot;

}  // namespace

FileDialogService::~FileDialogService() = default;

QStringList QtNameFilters(const std::string& filter)
{
    QStringList out;
    const QStringList parts = ToQString(filter).split('|');
    // Parts come in pairs of description and patterns; an odd part left at the end has no patterns
    // and is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        const QString joined = patterns.join(' ');
        // "Text files (*.txt)|*.txt|All files|*.*" gives "Text files (*.txt)", kept because it has
        // "(" and names its first pattern, and "All files (*.*)".
        if (description.isEmpty())
            out << joined;
        else if (description.contains('(') && description.contains(patterns.value(0)))
            out << description;
        else
            out << description + " (" + joined + ")";
    }
    return out;
}

FileDialogService& FileDialogs()
{
    // A function-local static default handed to g_slot.Get as its fallback; it lives until the
    // program ends, so the returned reference stays valid.
    static NoWindowsFileDialogService none;
    return g_slot.Get(none);
}

std::shared_ptr<FileDialogService> SetFileDialogService(std::shared_ptr<FileDialogService> service)
{
    return g_slot.Set(std::move(service));
}

void SetWidgetFileDialogServiceFactory(FileDialogServiceFactory factory) { g_slot.SetFactory(factory); }

std::string AskFileToOpen(const std::string& caption, const std::string& filter, const std::string& folder)
{
    FileDialogRequest r;
    r.kind = TFileDialogKind::Open;
    r.caption = caption;
    r.filter = filter;
    r.folder = folder;
    return FileDialogs().Ask(r);
}

std::string AskFileToSave(const std::string& caption, const std::string& filter, const std::string& folder,
                          const std::string& suggestedName, const std::string& defaultExtension)
{
    FileDialogRequest r;
    r.kind = TFileDialogKind::Save;
    r.caption = caption;
    r.filter = filter;
    r.folder = folder;
    r.fileName = suggestedName;
    r.defaultExtension = defaultExtension;
    return FileDialogs().Ask(r);
}

}  // namespace zentar
