// Language files: one XML file per class and interface language under the
// client's "MultiLanguage" folder. The controller loads one and pushes its
// values into the published properties of a form or data module and of
// everything it owns; code asks the same files for message texts by key.
#pragma once

#include "platform/SysUtils.h"

#include <QObject>
#include <QStringList>

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>

namespace zentar {

class LanguageControllerError : public Exception {
public:
    using Exception::Exception;
    ~LanguageControllerError() override;
};

enum class TDesignType { dtClient, dtServer };

using TLoadComponentEvent = std::function<void(QObject* xComponent, pugi::xml_node xComponentNode)>;
using TNotify = std::function<void(QObject* sender)>;

// "CHS", "CHT", "ENG" for the code pages 936, 950, 437; empty otherwise.
std::string LanguageName(const std::string& codePage);
// The language folder of the interface code page (with a trailing "/"), or
// empty when the code page has no language or the folder does not exist.
std::string LangDir(TDesignType designType);

// Parses a language document. The encoding declaration governs (GB2312/GBK,
// Big5 and UTF-8 are read); raises LanguageControllerError with the reason.
void LoadLanguageDocument(pugi::xml_document& doc, const std::string& bytes);

// Reads one element into one component.
class ILangRead {
public:
    virtual ~ILangRead() = default;
    virtual QObject* Component() const = 0;
    virtual pugi::xml_node Node() const = 0;
    virtual void ReadAttribute(int index) = 0;
    virtual void ReadAttribute(const std::string& name) = 0;
    virtual void ReadAll() = 0;
};

class TComponentRead : public ILangRead {
public:
    TComponentRead(QObject* component, pugi::xml_node node) : component_(component), node_(node) {}
    QObject* Component() const override { return component_; }
    pugi::xml_node Node() const override { return node_; }
    void ReadAttribute(int index) override;
    void ReadAttribute(const std::string& name) override;
    void ReadAll() override;

protected:
    void Apply(const std::string& path, const QString& value);
    QObject* component_;
    pugi::xml_node node_;
};

// Combo boxes: replacing the item texts must not move the selection.
class TCustomComboBoxRead : public TComponentRead {
public:
    using TComponentRead::TComponentRead;
    void ReadAll() override;
};

class TReaderFactory {
public:
    static std::unique_ptr<ILangRead> Make(QObject* component, pugi::xml_node node);
};

class TLangReader {
public:
    TLangReader(const pugi::xml_document& doc, QStringList excludeControls, TLoadComponentEvent before,
                TLoadComponentEvent after);
    void Load(QObject* component);
    void SetExcludeControls(const QStringList& names) { exclude_ = names; }

private:
    void LoadElement(QObject* component, pugi::xml_node node);
    bool Excluded(const QString& name) const;
    const pugi::xml_document& doc_;
    QStringList exclude_;
    TLoadComponentEvent before_, after_;
};

class TLanguageController : public QObject {
    Q_OBJECT
public:
    explicit TLanguageController(QObject* owner = nullptr);
    ~TLanguageController() override;

    std::string FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName);
    QStringList XMLText() const { return xmlText_; }
    void SetXMLText(const QStringList& text);
    QStringList ExcludeControls() const { return exclude_; }
    void SetExcludeControls(const QStringList& names);
    bool Active() const;
    void SetActive(bool active);
    TLangReader& Reader();
    TDesignType DesignType = TDesignType::dtClient;
    std::string LangPackageName() const { return packageName_; }
    void SetLangPackageName(const std::string& name);

    TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TLoadComponentEvent BeforeLoadComponent, AfterLoadComponent;

private:
    std::string fileName_;
    QStringList xmlText_;
    QStringList exclude_;
    std::string packageName_;
    std::unique_ptr<pugi::xml_document> doc_;
    std::unique_ptr<TLangReader> reader_;
};

class TQvLangController : public TLanguageController {
    Q_OBJECT
public:
    using TLanguageController::TLanguageController;
};

// A message text from the language file of a class; the default when the
// file or the key is missing. Never raises.
std::string GetLangMsg(TDesignType designType, const std::string& packageName, const std::string& key,
                       const std::string& defaultText);

}  // namespace zentar
