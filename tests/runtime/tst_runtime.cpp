/*
 * Gives each runtime test a fresh temporary folder and a registry file without the Marshal key,
 * and restores the active code page afterwards. The helpers write files below that folder, rewrite
 * the registry file and point the registry at it, and read log files back as lines.
 */
#include "tst_runtime.h"

#include "TestMain.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

#include <QFile>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

using namespace zentar;

void TestRuntime::initTestCase() { savedAcp_ = GetACP(); }

void TestRuntime::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
    // Each test starts with no Marshal key; a test that needs values calls writeRegistry again.
    writeRegistry(std::nullopt);
}

void TestRuntime::cleanup()
{
    // Tests may change the code page, so it is reset before the temporary folder is dropped.
    SetACP(savedAcp_);
    dir_.reset();
}

std::string TestRuntime::root() const { return dir_->path().toStdString() + "/"; }

void TestRuntime::writeRegistry(const std::optional<std::map<std::string, std::string>>& values)
{
    // The Other section is always written, so the file is never empty even for nullopt.
    std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Other]\nX=1\n";
    if (values) {
        text += "[HKEY_LOCAL_MACHINE\\Software\\QVR\\Marshal]\n";
        for (const auto& [name, value] : *values)
            text += name + "=" + value + "\n";
    }
    std::string file = writeFile("registry.ini", text);
    qputenv("ZENTAR_REGISTRY", QByteArray::fromStdString(file));
    // The environment variable is set before Reload, so the reload reads the new file.
    Registry::Reload();
}

std::string TestRuntime::writeFile(const std::string& relative, const std::string& bytes)
{
    std::filesystem::path p = std::filesystem::path(root()) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

QStringList TestRuntime::logLines(const std::string& file, bool stripStamps)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 keeps every byte visible one to one; a line ends in LF or CR LF.
    QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    // A trailing LF leaves an empty last piece: "a\nb\n" splits to "a", "b", "".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (stripStamps) {
        // Only a leading bracketed prefix and one space go: "[12:00] ok" becomes "ok".
        static const QRegularExpression stamp(R"(^\[[^\]]*\] )");
        for (QString& line : lines)
            line.remove(stamp);
    }
    return lines;
}

ZENTAR_TEST_MAIN(TestRuntime)
