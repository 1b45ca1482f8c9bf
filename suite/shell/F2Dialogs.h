// The lookup window's dialogs. Each carries an object name and names its
// child widgets, so that a program (or a test) can find and drive them:
//   F2LookupDialog / F2CharacterDialog: edSearch, gdLookup, lblCount, btnBox
//   F2DateDialog: spYear, cbMonth, calDate, lblDate, btnBox
//   F2PhraseDialog: lstPhrase, edPhrase, btnAdd, btnRemove, btnBox
//   F2CalcDialog: edExpression, lblResult, btnBox
#pragma once

#include "Lookups.h"
#include "ShellDb.h"

#include <QDate>
#include <QDialog>
#include <QStringList>

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSortFilterProxyModel;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace zentar::shell {

// One row of a lookup: the shown texts (UTF-16) and the raw database values.
struct LookupRow {
    std::vector<std::string> values;  // database bytes, one per column
    QString code, name, altCode;      // what the search compares
};

class TLookupDialog : public QDialog {
public:
    TLookupDialog(const LookupDef& def, std::vector<LookupRow> rows, ShellDatabase& db, const QString& search,
                  bool multiSelect, QWidget* parent, const char* objectName = "F2LookupDialog");
    // Rows the user chose, in list order (indexes into the rows given).
    std::vector<int> Chosen() const;
    int VisibleRows() const;

private:
    void Narrow(const QString& text);
    QLineEdit* search_;
    QTableView* grid_;
    QLabel* count_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
};

class TDateDialog : public QDialog {
public:
    TDateDialog(bool rocYears, QDate start, QWidget* parent);
    QDate Date() const;

private:
    void Show(QDate d);
    bool roc_;
    QSpinBox* year_;
    QComboBox* month_;
    QCalendarWidget* calendar_;
    QLabel* label_;
};

class TPhraseDialog : public QDialog {
public:
    TPhraseDialog(ShellDatabase& db, std::string company, std::string user, const QString& current, QWidget* parent);
    QString Phrase() const;
    int PickedIndex() const;

private:
    void Reload();
    ShellDatabase& db_;
    std::string company_, user_;
    QListWidget* list_;
    QLineEdit* edit_;
    std::vector<int64_t> orders_;
};

class TCalcDialog : public QDialog {
public:
    TCalcDialog(const QString& expression, QWidget* parent);
    QString Expression() const;
    double Value() const { return value_; }
    void done(int r) override;

private:
    QLineEdit* edit_;
    QLabel* result_;
    double value_ = 0;
};

// Reads the rows of a lookup with its fixed condition and the caller's
// equality conditions (column index → database value).
std::vector<LookupRow> ReadLookupRows(ShellDatabase& db, const LookupDef& def,
                                      const std::vector<std::pair<int, std::string>>& conditions);

// The window a handle names, when it is one of this process's widgets.
QWidget* WidgetOfHandle(const Variant& handle);

}  // namespace zentar::shell
