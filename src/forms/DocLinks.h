// Document links of the browse grids: a company declares (table ADMMR, per
// program) that a column of a grid names documents of another program. The
// forms draw such cells as links, arm them while the pointer rests on one
// with Ctrl held, and on the click open the other program through the host
// with a condition that selects the named documents.
//
// What is decided here, apart from the widgets:
// - the set of link field names (LinkFields: names separated by byte 3),
//   built and searched with one rule: a field is a link exactly when its
//   name equals one of the names, case ignored, so drawing, hovering and
//   loading always agree;
// - the SQL that reads the definitions, every value in it quoted;
// - which definition row applies to the clicked record, and the condition
//   handed to the other program, every value in it quoted.
#pragma once

#include "platform/Variant.h"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QEvent;
class QHelpEvent;
class QMouseEvent;
class QKeyEvent;

namespace zentar {

class TFDBGrid;

// The byte between two names of LinkFields.
inline constexpr char kLinkNameSeparator = '\x03';

// The query of a program's link source fields, and its column list.
std::string LinkFieldsSql(const std::string& programID);
inline constexpr const char* kLinkFieldsColumns = "MR004,MR005";

// LinkFields from that query's answer (rows of [first source, second
// source]): every name trimmed, each once whatever its case, in the order
// met, joined by byte 3 without a separator at the end.
std::string BuildLinkFields(const Variant& rows);

// Whether `fieldName` is one of the names of `linkFields` (case ignored,
// blanks around the name ignored).
bool IsLinkField(std::string_view linkFields, std::string_view fieldName);

// One link definition row, every text trimmed.
struct TLinkDefinition {
    std::string DocType;        // MR002, not used by links
    std::string SelectorField;  // MR003
    std::string Source1;        // MR004
    std::string Source2;        // MR005 (= Source1 for a one-field link)
    std::string Program;        // MR006
    std::string Target1;        // MR007
    std::string Target2;        // MR008 (= Target1 for a one-column target)
    std::string Separator;      // MR009
    std::string SelectorValue;  // MR010
    int Order = 0;              // MR011
};

// The query of the definitions whose first or second source is `fieldName`
// (case ignored), and its column list.
std::string LinkDefinitionsSql(const std::string& programID, const std::string& fieldName);
inline constexpr const char* kLinkDefinitionColumns = "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011";

// The rows of that query's answer in the order of MR011 (rows that are not
// arrays of the ten columns are left out).
std::vector<TLinkDefinition> LinkDefinitionsOf(const Variant& rows);

// The definition that applies to a record. Without a selector field in the
// first row that row applies. With one, `fieldText` gives the text of the
// selector field in the record and the first row whose selector value equals
// it (both trimmed) applies; rows without a selector value never do. Null
// when none applies.
const TLinkDefinition* ChooseLinkDefinition(const std::vector<TLinkDefinition>& rows,
                                            const std::function<std::string(const std::string& field)>& fieldText);

// The condition that selects the linked documents in the other program, from
// the definition and the texts of its source fields (`v1`, `v2`) in the
// record. `sqlType` is the server's dialect: 0 joins texts with "+", any other
// with "||". Empty when the values leave nothing to look for. Every value is
// an SQL literal made by QuotedStr.
std::string BuildLinkCondition(const TLinkDefinition& link, const std::string& v1, const std::string& v2, int sqlType);

// At most the first `count` characters of an ANSI text; a double-byte
// character counts as one and is never split.
std::string LeftCharacters(std::string_view text, int count);

// Hands a grid's pointer and key events to the form's link handlers: pointer
// moves, button presses and releases and the hint request on the viewport,
// key releases on the grid. A press handler that returns true has taken the
// press (the grid does not see it).
class TGridLinkEvents : public QObject {
public:
    std::function<void(QMouseEvent& event)> OnMouseMove;
    std::function<bool(QMouseEvent& event)> OnMouseDown;
    std::function<void(QMouseEvent& event)> OnMouseUp;
    std::function<void(QKeyEvent& event)> OnKeyUp;
    // Shows the grid's hint for the request; false lets the grid answer it.
    std::function<bool(QHelpEvent& event)> OnHint;

    explicit TGridLinkEvents(TFDBGrid* grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Compared by address only: the filter still sees events while the grid
    // is being destroyed, when it is no longer a grid to call.
    const QObject* grid_;
    const QObject* viewport_;
};

}  // namespace zentar
