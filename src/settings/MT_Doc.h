// TMT_Doc: the user's settings document of one program ("MT_User"), made by
// the suite's screen designer and served by the application server
// ("GetFormat"). It labels, hides, moves and fills the user-defined-field
// controls of a document form, sets the titles, widths, visibility and order
// of a grid's fields, and answers single settings (a control's lookup
// source, a grid field's control type). It is read-only: nothing is ever
// written back.
//
// Text model: the document is XML declared as GB2312 (read as code page 936,
// the GB superset); Big5 and UTF-8 declarations are honoured too. Element
// names are ASCII; element texts come back as ANSI text in the process code
// page. Settings applied to controls go through the form's converter (ToUI)
// as Unicode, so a GB-designed caption shows in Big5 script on a Big5 screen
// without passing through a code page that lacks its characters.
//
// Robustness: a document that does not parse leaves the object on the
// template (or its previous document) and raises ESettingsError saying where
// the text is broken; FromFormat turns that into the template plus a log
// line. A setting that cannot be applied (a non-numeric integer, a property
// that refuses the value, a handler that raises) is skipped and logged; the
// rest of the document is applied.
#pragma once

#include "platform/SysUtils.h"
#include "platform/Variant.h"

#include <pugixml.hpp>

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace zentar {

class TCodeConverter;
class TDataSet;
class TDataSource;
class TField;

class ESettingsError : public Exception {
public:
    using Exception::Exception;
    ~ESettingsError() override;
};

// The boolean rule of the settings (shared with other settings readers): the
// trimmed text, compared without regard to case, is false when it is one of
// the tokens N, NO, F, FALSE, 0; anything else, the empty text included, is
// true.
bool SettingBoolean(std::string_view text);
bool SettingBoolean(const QString& text);

// What the lookups answer for a setting that is not there: two NUL
// characters, never a text a designer could have typed.
const std::string& MissingSetting();
bool IsMissingSetting(std::string_view value);
// The lookup settings of user-defined fields (DataSource, RefFileID, F2Field,
// ...) count as not given when empty, missing, or the designer's "00".
bool IsEmptySetting(std::string_view value);

// The mapped (display tab value) combo box of a data-aware form: a combo box
// class that publishes "MapList", or one of the mapped combo classes. Only
// these take "Items" and "DEFAULTTEXT" from the document.
bool IsMappedCombo(const QObject* component);

// The data source a data-aware control or grid publishes as "DataSource"
// (nullptr when none).
TDataSource* ControlDataSource(const QObject* component);

class TMT_Doc {
public:
    // The template: declaration, comment and an empty MT_User/Components.
    TMT_Doc();
    // The template, then LoadXML(text); raises ESettingsError for a malformed
    // text.
    explicit TMT_Doc(const std::string& text);
    ~TMT_Doc();
    TMT_Doc(const TMT_Doc&) = delete;
    TMT_Doc& operator=(const TMT_Doc&) = delete;

    // The server's answer to "GetFormat" (wide text, or ANSI text in code
    // page 936) as a document. An empty answer gives the template; an
    // answer that cannot be converted or parsed gives the template too, with
    // the reason in `error` and in the alert log (tag "MT_Doc").
    static std::unique_ptr<TMT_Doc> FromFormat(const Variant& answer, std::string* error = nullptr);

    // Parses the text (bytes in the declared encoding; without a declaration
    // code page 936) and replaces the document; finds the document element
    // and its Components child, creating Components when missing. A text
    // that does not parse raises ESettingsError and leaves the document as
    // it was.
    void LoadXML(const std::string& text);

    const pugi::xml_document& Document() const { return *doc_; }
    pugi::xml_node DocumentElement() const { return root_; }
    pugi::xml_node ComponentsNode() const { return components_; }

    // The form's converter (assigned by the form after creation); without
    // one, texts are applied as they are.
    TCodeConverter* Converter = nullptr;

    // First child element of that name under node (an XPath step such as
    // "Components" or "gdBody1"); when missing and create is set, a new
    // element is appended. A null node when missing.
    static pugi::xml_node FindChild(pugi::xml_node node, const std::string& name, bool create);
    // First child element named tag ("*" for any) whose ID attribute equals
    // id exactly; when missing and create is set, a new element with that ID
    // is appended. The id is compared, never spliced into an XPath text.
    static pugi::xml_node FindChildByID(pugi::xml_node node, const std::string& tag, bool create,
                                        const std::string& id);

    // The grid element of that name under the document element (null when
    // the document has none).
    pugi::xml_node GridElement(const std::string& gridName) const;

    // The text of setting `name` of the Component with that ID (ANSI, process
    // code page); MissingSetting() when the component or setting is absent.
    std::string GetComponentValue(const std::string& id, const std::string& name) const;
    // The same for the Field with that ID under a grid element.
    std::string GetFieldValue(pugi::xml_node gridElement, const std::string& id, const std::string& name) const;
    std::string GetFieldValue(const std::string& gridName, const std::string& id, const std::string& name) const;

    // For every node the XPath (relative to the document element) selects,
    // the last five characters of its ID, joined by ","; with
    // "Components/*[Required='-1']" the required user-defined fields
    // ("UDF03,UDF51"). An invalid XPath gives "" (and a log line).
    std::string GetIDList(const std::string& xpath) const;

    // Applies every Component to the form (ID = the form's objectName) or to
    // the form's component of that name; missing components are skipped.
    void ApplyToForm(QWidget* form);
    // Applies a grid element's Field settings to the fields of a data set:
    // every setting except Index in field order (memo fields take none),
    // then the Index values so that every field ends at its stored position.
    // Nothing happens for a null element or data set.
    void ApplyToGrid(TDataSet* dataSet, pugi::xml_node gridElement);
    // The same for a grid control: its objectName names the element, its
    // "DataSource" gives the data set.
    void ApplyToGrid(QObject* grid);
    void ApplyToGrid(QObject* grid, pugi::xml_node gridElement);

    // DEFAULTTEXT of the visible mapped combo boxes with a positive Left that
    // are bound to a data set: the text goes into the combo's field (numbers
    // as edit text, read-only fields too). Run for every new header record.
    void ApplyComboDefaults(QWidget* form);
    // DefaultText of the grid element's "UDF" fields whose ControlType is
    // Combo: a non-blank text goes into the visible field of that name. Run
    // for every new line. The data-module form takes the grid's name and
    // data set; the control form finds both from the grid.
    void ApplyGridComboDefaults(const std::string& gridName, TDataSet* dataSet);
    void ApplyGridComboDefaults(QObject* grid);

    // Applies one setting: first by the kind of the published property of
    // that name (integer: the text's number; text: the text; enumeration or
    // boolean: the boolean rule), then the special names Parent, DCVisible,
    // DisplayLabel and Items. A field (TField) also takes DisplayLabel,
    // DisplayFormat, EditFormat and EditMask. A value that cannot be applied
    // raises ESettingsError; the Apply* operations catch, log and go on.
    void ApplyProperty(QObject* target, const std::string& name, const std::string& ansiText);
    void ApplyProperty(QObject* target, const std::string& name, const QString& text);

    // The settings skipped since creation (also written to the alert log),
    // "component.setting: reason".
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void ResetToTemplate();
    QString ElementText(pugi::xml_node element, bool toUI) const;
    QString ToUI(const QString& text) const;
    void Skip(const std::string& where, const std::string& reason);
    void ApplySpecial(QObject* target, const std::string& name, const QString& text);
    void ArrangeIndexes(TDataSet& dataSet, std::vector<std::pair<int, TField*>>& indexes);

    std::unique_ptr<pugi::xml_document> doc_;
    pugi::xml_node root_;
    pugi::xml_node components_;
    std::vector<std::string> problems_;
};

}  // namespace zentar
