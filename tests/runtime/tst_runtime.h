// Tests of the runtime services: text, date and number routines, log files,
// INI files and the installation settings readers.
#pragma once

#include <QObject>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

class TestRuntime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // text and tokens
    void tokens_data();
    void tokens();
    void splitFirst_data();
    void splitFirst();
    void replaceAll_data();
    void replaceAll();
    void padding();
    void smallHelpers();
    void paths_data();
    void paths();

    // dates
    void formatDate_data();
    void formatDate();
    void formatDateTime();
    void displayToStoredDate_data();
    void displayToStoredDate();
    void parseDateByType_data();
    void parseDateByType();
    void storedDates_data();
    void storedDates();
    void parseTimeStamp_data();
    void parseTimeStamp();

    // durations and numbers
    void addDurations_data();
    void addDurations();
    void secondsToDuration_data();
    void secondsToDuration();
    void roundTo_data();
    void roundTo();
    void compareNumbers_data();
    void compareNumbers();
    void numbersRefuseNonNumbers();

    // strings inside variants
    void variantConversions();
    void variantConversionsAreStrict();
    void guardedConversionsSubstituteUnmappableCharacters();

    // log files
    void alertLogFileName_data();
    void alertLogFileName();
    void alertLogAppendsLines();
    void alertLogBaseFolder();
    void alertLogFailureIsReported();
    void exceptionReport();
    void exceptionReportKinds();

    // INI files
    void iniRules_data();
    void iniRules();
    void iniSectionsAndNumbers();
    void iniFiles();
    void iniNameCaseFollowsCodePage_data();
    void iniNameCaseFollowsCodePage();
    void iniWriting();

    // installation settings
    void passwordRoundTrip_data();
    void passwordRoundTrip();
    void passwordEncoding();
    void clientRegistryErrors();
    void clientCodePages_data();
    void clientCodePages();
    void clientServers_data();
    void clientServers();
    void clientSupportCallBack_data();
    void clientSupportCallBack();
    void clientProfiles();
    void profileName_data();
    void profileName();
    void clientPackageFolders_data();
    void clientPackageFolders();
    void clientReadsFileBytesExactly();
    void clientDefaultsWithoutFile();
    void serverDefaults();
    void serverValues();
    void serverDBKind_data();
    void serverDBKind();
    void serverBadPasswordFails();
    void serverWithoutPath();

private:
    // Writes the registry file with the Marshal key holding `values`
    // (no key at all when nullopt) and points the registry at it.
    void writeRegistry(const std::optional<std::map<std::string, std::string>>& values);
    // Writes bytes to a file below the temporary folder, creating folders.
    std::string writeFile(const std::string& relative, const std::string& bytes);
    std::string root() const;  // the temporary folder, ending in "/"
    // Lines of a log file without their line breaks and "[time stamp] " prefixes.
    static QStringList logLines(const std::string& file, bool stripStamps = true);

    std::optional<QTemporaryDir> dir_;
    unsigned savedAcp_ = 0;
};
