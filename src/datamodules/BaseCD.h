// TdmBase: the data module of a document program. On top of the root module
// it holds the main client data set cdsMain fed by the application server,
// reads the server's table definitions of the program (main table, key
// fields, the select texts of header and lines), keeps the number-format
// rules of numeric fields (decimals per field, per currency and per system
// parameter, thousands separator and trailing zeros as the user chose them),
// checks typed numbers against the column's precision, and answers whether
// the signed-on user may change the current document (base-data permission).
//
// The document forms drive it through the hooks of IDataModuleOwner; the
// query form reads its key and select lists.
#pragma once

#include "datamodules/RadicalCD.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentar {

class TDataSource;

// An ordered list of name=value lines, each of which may carry a number (the
// original's string list with objects). Names compare without regard to
// ASCII case.
struct TListLine {
    std::string name;
    std::string value;
    std::optional<int> object;
};

class TNamedLines {
public:
    void Add(std::string name, std::string value, std::optional<int> object = std::nullopt);
    // Replaces the value of the first line of that name, or adds a line.
    void SetValue(const std::string& name, const std::string& value);
    const TListLine* Find(std::string_view name) const;
    TListLine* Find(std::string_view name);
    std::string Value(std::string_view name) const;  // empty when missing
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    void Clear() { lines_.clear(); }
    size_t Count() const { return lines_.size(); }
    std::vector<TListLine>& Lines() { return lines_; }
    const std::vector<TListLine>& Lines() const { return lines_; }
    auto begin() { return lines_.begin(); }
    auto end() { return lines_.end(); }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }

private:
    std::vector<TListLine> lines_;
};

// The kinds of amounts whose decimals a currency fixes.
enum TCurrencyDigitType { cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount };
// Their names as they stand in CurrencyFields ("cdtMoney").
const char* CurrencyDigitTypeName(TCurrencyDigitType type);

// The decimals of one currency (table CMSMF).
struct TCurrencySetting {
    std::string Code;             // MF001
    int PriceDecimals = 0;        // MF003
    int MoneyDecimals = 0;        // MF004
    int UnitCostDecimals = 0;     // MF005
    int CostsAmountDecimals = 0;  // MF006
    int Decimals(TCurrencyDigitType type) const;
};

// True when `word` stands in `text` as a whole word: delimited by the start
// or end of the text, a space, ",", ":", ";", a carriage return or a line
// feed (ASCII case ignored). "TK01" is not found in "TK010".
bool ContainsFieldWord(std::string_view text, std::string_view word);

class TdmBase : public TdmRadical {
    Q_OBJECT
public:
    explicit TdmBase(QObject* owner = nullptr);
    ~TdmBase() override;

    // ---- components
    TClientDataSet* cdsMain = nullptr;
    TDataSource* dsMain = nullptr;
    // The colour rows of the documents (provider "pvdColor"). Colour
    // conditions are not part of this build: the data set stays closed, and
    // a closed cdsMainColor means "colour query unavailable" everywhere.
    TClientDataSet* cdsMainColor = nullptr;
    TDataSource* dsMainColor = nullptr;

    // ---- run-time state
    std::string TableName;       // "M11_TABLE"
    std::string KeyFields;       // "M11_KEY", comma separated, in key order
    std::string MainSelectList;  // columns of "M11_SELECT" after the first
    std::string BodySelectList;  // columns of "D11_SELECT" after the first
    std::string BodyJoin;        // the join clause of "D11_SELECT", or empty
    // "FIELD=precision.scale" lines of the server's number definitions.
    TNamedLines NumberDefinitions;
    int TotalRecordCount = 0;
    bool ScrollFetch = true;
    // Field names (separated by spaces, ",", ":", ";" or line breaks) whose
    // decimals are the system parameter "sys068".
    std::string QuantityFields;
    // Lines "n=field list" (n = 0..10); a line's number, when set, overrides
    // n as the decimals of its fields.
    TNamedLines DecimalFields;
    // Lines "component||digit type=DataSetName:FIELD,FIELD;...": the fields
    // whose decimals follow the currency held by the named field (or the
    // local currency when the name is "SYS003"), per digit type.
    TNamedLines CurrencyFields;
    // Cache: currency code -> its decimals.
    std::map<std::string, TCurrencySetting> CurrencySettings;
    bool MoneyAutoZero = true;
    bool MoneyThousand = true;
    bool QuantityAutoZero = true;
    bool QuantityThousand = true;
    std::string QuantityDecimals;  // cached "sys068"; empty until read

    // Rows per packet when the server gives no usable "MAX_RECORD", and the
    // most a packet may bring.
    static constexpr int kDefaultPacketRecords = 20;
    static constexpr int kMaxPacketRecords = 40;
    // "MAX_RECORD" as a packet size: at most 40; a missing, unreadable or
    // non-positive value gives 20 (a packet of 0 rows would bring none).
    int PacketRecordsFromServer() const;

    // ---- virtual operations, in slot order
    virtual void SetKeyFields(const std::string& keys);
    virtual void ParseMainSelect(const std::string& text);
    virtual void ParseBodySelect(const std::string& text);
    // Called by the form after it bound its controls.
    virtual void AfterBind();
    virtual void LoadNumberDefinitions(const std::string& table);
    virtual void ApplyCurrencyFormats(TDataSet* dataSet, TField* currencyField, const std::string& code);
    virtual void HookCurrencyField(TField& field);
    // Base-data permission of the rows of dataSet (a nested data set of the
    // current document). True: permitted. False with `denied` "ALL" (nothing
    // permitted) or the refused keys joined by ";". False with `denied`
    // empty: the permission could not be established; the error has been
    // shown and logged (the check fails closed).
    virtual bool CheckBaseLimit(TDataSet* dataSet, const std::string& prefix, std::string& denied);
    virtual bool CanModify();

    bool IsLocalServer() override;
    bool LoadTableDefinitions() override;
    // Opens the colour data sets of the documents. Colour conditions are not
    // part of this build: does nothing, and cdsMainColor stays closed.
    virtual void OpenColorDataSets();
    // Shows or hides the audit columns of the documents.
    virtual void ShowManageFields(bool show);

    // ---- published handlers
    void DataModuleCreate(QObject* sender) override;
    void DataModuleDestroy(QObject* sender) override;
    virtual void cdsMainBeforeOpen(TDataSet& dataSet);
    virtual void cdsMainAfterOpen(TDataSet& dataSet);
    virtual void cdsMainAfterEdit(TDataSet& dataSet);
    virtual void cdsMainBeforePost(TDataSet& dataSet);
    virtual void cdsMainBeforeScroll(TDataSet& dataSet);
    virtual void cdsMainAfterScroll(TDataSet& dataSet);
    virtual void cdsMainNewRecord(TDataSet& dataSet);
    // Entry of numeric fields: thousands separators dropped, rounded to the
    // field's decimals, checked against the column's precision. A number
    // beyond the column (E "100280" / "100288") or a text that is no number
    // is refused: the message is shown, the entry abandoned (EAbort) and the
    // field keeps its value.
    void NumberFieldSetText(TField& sender, const std::string& text);
    // Display of money and quantity fields by the user's number settings.
    void MoneyFieldGetText(TField& sender, std::string& text, bool displayText);
    void QuantityFieldGetText(TField& sender, std::string& text, bool displayText);

    // ---- further operations
    // Decimals of a field: "sys068" for QuantityFields, then DecimalFields,
    // then the currency of CurrencyFields; -1 when none applies.
    int GetFieldDecimals(const std::string& fieldName);
    // -1 for an empty code or without a broker; an unknown currency gives
    // the decimals of an all-zero setting.
    int GetCurrencyDecimals(const std::string& code, TCurrencyDigitType type);
    // Display and entry formats for the fields of a field list
    // ("cdsMain:F1,F2;cdsBody1:F3"); decimals -1 means "as typed".
    void SetNumberFormats(const std::string& fieldList, int decimals, bool isMoney);
    // The user's number display choices ("NumberFieldsSetting").
    void LoadNumberSettings();
    void ApplyAllCurrencyFormats();

    // A framework text of a class's language section: the language file's
    // text, else the default (UTF-8 source text, shown as the screen shows
    // Chinese texts).
    std::string FrameworkText(const std::string& section, const std::string& key, const char* utf8Default) const;

protected:
    // The field component of this module a CurrencyFields line names: a
    // field whose objectName it is, a field "<data set name><FIELD>" of an
    // owned data set, or a field of that name in cdsMain, then in the other
    // data sets. nullptr when none.
    TField* FindFieldComponent(const std::string& name) const;
    // The owned client data set named so (nullptr when none).
    TClientDataSet* FindDataSet(std::string_view name) const;
    // Money decimals of a field from CurrencyFields (-1 when not listed).
    int MoneyDecimalsOf(const std::string& fieldName);
    // Quantity decimals of a field from QuantityFields and DecimalFields.
    int QuantityDecimalsOf(const std::string& fieldName);
    int SysQuantityDecimals();
    // Writes a line to the program's alert log (kind "D"); never raises.
    void LogProgram(const std::string& text) const;
    // Shows an error box with a text (screen code page); never raises.
    void ShowErrorText(const std::string& text) const;
    // Runs fn with the data source's change handler detached.
    void WithoutDataChange(TDataSource* source, const std::function<void()>& fn);

private:
    bool quantityRead_ = false;
    void DisplayNumber(TField& sender, std::string& text, bool displayText, bool money);
};

}  // namespace zentar
