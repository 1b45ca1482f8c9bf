// Colour management of the document forms: the program's colour definition
// (an XML text the company keeps per program) read into TColorComponents,
// grid cells painted and controls coloured from the colour texts the server
// puts into the colour data sets, and the controls' own colours kept and
// given back.
//
// The server decides which condition holds for a document; the client only
// reads the colour text of a row ("bkcolor=..;colorx=..;bold=Y;italic=Y;
// msg=..") and paints it. The definition's conditions are kept here for the
// colour filter (the clerk narrows the list to the documents of a colour).
#pragma once

#include "controls/Colors.h"
#include "platform/data/DB.h"

#include <QColor>
#include <QFont>
#include <QPointer>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;
class QWidget;

namespace zentar {

// A definition that cannot be read.
class EColorDefinition : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of one item of a colour text: "bkcolor=255;colorx=0" gives "255"
// for "bkcolor". Names compare without regard to case; a missing item and
// the value "'" give "".
std::string GetColorValue(const std::string& text, const std::string& name);

// A colour number of a definition or colour text: a whole number of the
// 32-bit colour space, system colours possibly written as the negative
// numbers they are when signed. False for anything else (the value is left).
bool ReadColorNumber(const std::string& text, TColor& color);

// The colour whose red, green and blue are 255 minus those of `color`
// (system colours taken as the palette shows them).
TColor InverseColor(TColor color);

// Every "$$" table prefix of a condition replaced by `prefix`, outside
// string literals: a value that holds "$$" stays as the clerk's data.
std::string ReplaceTablePrefix(const std::string& condition, const std::string& prefix);

class TColorCondition {
public:
    std::string Value;    // the SQL condition
    std::string ColorX;   // font colour as written
    std::string BkColor;  // background colour as written
    std::string Msg;      // caption, in GB as the forms are designed; may be empty
    bool Selected = false;
};
using TColorConditions = std::vector<TColorCondition>;

class TColorComponent {
public:
    std::string Name;
    // The form's component of that name; for a line column, the line grid.
    QPointer<QObject> Component;
    // The column coloured on its own; empty when the whole row or control is.
    std::string FieldName;
    TColorConditions Conditions;
    // The control's own look before any colouring.
    QFont SavedFont;
    QColor SavedFontColor;
    TColor SavedColor = clWhite;
    bool Saved = false;
};

class TColorComponents {
public:
    // Reads the components of `section` ("head" or "body") whose "enable" is
    // "Y" from the definition as UTF-8. A text that does not parse raises EColorDefinition
    // ("颜色管理xml格式错误"); a blank one has no components.
    TColorComponents(QWidget* ownerForm, const std::string& section, const std::string& xmlText);

    QWidget* OwnerForm() const { return owner_; }
    const std::string& Section() const { return section_; }
    // The main key list ("TJ001" or "A,B"), set by the form.
    std::string KeyFields;

    std::vector<TColorComponent>& Items() { return items_; }
    const std::vector<TColorComponent>& Items() const { return items_; }
    // The item whose component and column are these (names without regard
    // to case); nullptr when none.
    TColorComponent* FindComponent(const std::string& name, const std::string& fieldName = {});
    TColorComponent* FindField(const std::string& fieldName);

    // Keeps (and gives back) the own font and colour of every coloured
    // control, each once; grids are painted cell by cell and keep theirs.
    void SaveOwnColors();
    void RestoreOwnColors();

    // Colours one control from the current record of the colour set.
    void ApplyRow(TDataSet& colorSet);

    // Paints a cell of `grid` for the record whose key values (in the order
    // of `keyFields`, "A,B" or "A;B") are given: background, font colour and
    // style. False when the record has no colours or a colour failed; the
    // cell then keeps what it had. The colour set's cursor never moves: its
    // rows are found through an index of their keys, built again only when
    // the set's rows changed (a new packet, a reopen).
    bool PaintCell(QObject* grid, const TField* field, QColor& brush, QColor& fontColor, QFont& font,
                   TDataSet* colorSet, const std::vector<std::string>& keyValues, const std::string& keyFields);

    // The colour text of a column for the record with these keys ("" when
    // none); the cursor does not move.
    std::string ColorText(TDataSet* colorSet, const std::vector<std::string>& keyValues, const std::string& keyFields,
                          const std::string& column);

    // The row of the colour set holding these keys (-1 when none).
    int RowOfKeys(TDataSet* colorSet, const std::vector<std::string>& keyValues, const std::string& keyFields);

private:
    struct KeyIndex {
        QPointer<TDataSet> set;
        uint64_t epoch = 0;
        int rows = -1;
        std::string keyFields;
        std::unordered_map<std::string, int> rowOf;
    };
    KeyIndex& IndexFor(TDataSet* colorSet, const std::string& keyFields);

    QWidget* owner_ = nullptr;
    std::string section_;
    std::vector<TColorComponent> items_;
    std::vector<KeyIndex> indexes_;
};

// The text a key index compares: the values trimmed, joined by a byte no
// key holds.
std::string ColorKeyText(const std::vector<std::string>& keyValues);

}  // namespace zentar
