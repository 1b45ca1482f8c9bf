// A client installation of its own for a test: a temporary folder with a
// registry file pointing at it and a MarshalC.ini with the interface code
// page the test asks for. The previous registry comes back afterwards.
#pragma once

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace zentar::test {

inline void WriteFile(const QString& name, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    std::ofstream f(name.toStdString(), std::ios::binary);
    f << bytes;
}

class ClientFolder {
public:
    ClientFolder() : oldRegistry_(qgetenv("ZENTAR_REGISTRY")) {}
    ~ClientFolder()
    {
        qputenv("ZENTAR_REGISTRY", oldRegistry_);
        Registry::Reload();
    }

    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    QString ClientPath(const QString& relative = {}) const { return dir_.filePath("client/" + relative); }

    // Points the registry at this client with the given interface code page;
    // a conversion table, when given, is copied in as "Language".
    void Use(const std::string& uiCodePage, const QString& languageTable = {})
    {
        WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\nClientPath=" +
                                            ClientPath().toStdString() + "\n");
        WriteFile(ClientPath("MarshalC.ini"), "[CodePage]\nUICodePage=" + uiCodePage + "\nDBCodePage=936\n");
        if (!languageTable.isEmpty()) {
            QFile::remove(ClientPath("Language"));
            QFile::copy(languageTable, ClientPath("Language"));
        }
        qputenv("ZENTAR_REGISTRY", Path("registry.ini").toUtf8());
        Registry::Reload();
    }

private:
    QTemporaryDir dir_;
    QByteArray oldRegistry_;
};

}  // namespace zentar::test
