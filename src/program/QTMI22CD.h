// TdmQTMI22: the data module of the restricted-sale goods program. A
// document belongs to one employee (header GSPTJ) and lists either goods
// categories or items (lines GSPTK) that the employee may not buy. The
// module gives the fields their labels, widths and handlers each time the
// data sets open, fills the defaults of a new document and line, and checks
// every typed code against the master tables.
#pragma once

#include "datamodules/DoubleCD.h"

#include <string>

namespace zentar {

class TdmQTMI22 : public TdmDouble {
    Q_OBJECT
public:
    explicit TdmQTMI22(QObject* owner = nullptr);
    ~TdmQTMI22() override;

    // The restriction kinds of TJ003.
    static constexpr const char* kKindCategories = "1";
    static constexpr const char* kKindItems = "2";

    // The line field the current kind is entered in ("cdsBody1:TK003" or
    // "cdsBody1:TK004"); the document form reads it for its item commands.
    std::string ItemFieldSpec = "cdsBody1:TK004";

    void DataModuleCreate(QObject* sender) override;
    void SetDefaultValues() override;
    void SetBodyDefaultValues() override;
    void cdsMainAfterOpen(TDataSet& dataSet) override;
    void cdsBody1AfterOpen(TDataSet& dataSet) override;

    // ---- field rules
    void cdsMainTJ001Validate(TField& sender);
    void cdsMainTJ002Validate(TField& sender);
    void cdsMainTJ003Validate(TField& sender);
    void cdsMainTJ010Validate(TField& sender);
    void cdsMainTJ011Validate(TField& sender);
    void cdsBody1TK003Validate(TField& sender);
    void cdsBody1TK004SetText(TField& sender, const std::string& text);
    void cdsBody1TK004Validate(TField& sender);

    // The restriction kind decides which line column is entered: TK003 for
    // categories, TK004 for items; the other one is read-only.
    void ApplyKindRule();
    // The category kind GSPMA configures for the goods categories; empty
    // when the table gives none (then categories are not restricted to one
    // kind). A validator outage raises.
    std::string CategoryKind();
    // True (and E "200120" for categories or E "200119" for items shown)
    // when another line holds the same category or item as the current one.
    bool CheckDuplicateLines();

private:
    void SetupHeaderFields();
    void SetupLineFields();
    // The display label (designed in GB), width and visibility of a field,
    // and the display conversion of a text field without handlers.
    void Describe(TDataSet& dataSet, const char* name, const char* labelUtf8, int width, bool visible = true);
    void HideStandardColumns(TDataSet& dataSet);
};

}  // namespace zentar
