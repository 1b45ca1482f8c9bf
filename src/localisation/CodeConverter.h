// TCodeConverter: knows the three code pages in force (system, interface,
// database) and converts in the right direction: the visible texts of a form
// designed in GB, data values between database and screen, message texts.
// One text is converted by the conversion library (TTranslator).
#pragma once

#include "localisation/LanguageController.h"
#include "platform/MessageService.h"
#include "platform/Variant.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <set>
#include <string>

class QFont;
class QWidget;

namespace zentar {

class TTranslator;

class TCodeConverter : public QObject {
    Q_OBJECT
public:
    // Reads the client configuration once; creates the translator when the
    // interface needs one (a library error passes to the caller).
    explicit TCodeConverter(QObject* owner = nullptr);
    ~TCodeConverter() override;

    std::string SystemCodePage = "936";
    std::string UICodePage = "936";
    std::string DBCodePage = "936";
    uint8_t UIConvertMode = 0;  // 0 none, 1 Big5→GB, 2 GB→Big5, 4 GB on a Big5 system (fonts only)
    uint8_t DBConvertMode = 0;  // 0 none, 1 database Big5 / screen GB, 2 database GB / screen Big5
    TDesignType DesignType = TDesignType::dtClient;

    // Sets the code pages directly (tests, and servers configured otherwise).
    void Configure(const std::string& systemCodePage, const std::string& uiCodePage, const std::string& dbCodePage);
    bool HasTranslator() const { return translator_ != nullptr; }

    Variant ConvertValue(int kind, const Variant& value) const;
    Variant ToUI(const Variant& value) const;
    Variant FromUI(const Variant& value) const;
    Variant DBToUI(const Variant& value) const;
    Variant UIToDB(const Variant& value) const;
    std::string BIG5ToGBText(const std::string& text) const;
    std::string GBToBIG5Text(const std::string& text) const;

    static void SetFontCharset(int mode, QFont& font);
    int ShowCharsetDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);

    void ConvertForm(QWidget* form, bool exclusions, bool deep);
    void ConvertFormExcept(QWidget* form, const Variant& exclusions, bool deep);

private:
    std::string ConvertText(int kind, const std::string& text) const;
    void ConvertComponent(QObject* c, bool exclusions, bool deep);
    void ConvertGroup(QObject* c, const char* group, std::set<int>& handled);
    void ConvertByClass(QObject* c, bool deep);
    void ComputeModes();

    std::unique_ptr<TTranslator> translator_;
    QStringList exclusions_;
};

}  // namespace zentar
