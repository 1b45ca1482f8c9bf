// The lookup window's dialogs. Each carries an object name and names its
// child widgets, so that a program (or a test) can find and drive them:
//   F2LookupDialog / F2CharacterDialog: edSearch, gdLookup, lblCount, btnMore, btnBox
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
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace zentar::shell {

using appserver::kLookupPageRows;
using appserver::LookupConditions;
using appserver::LookupPage;
using appserver::LookupRow;

// A page of a lookup's rows from the shell's database (appserver::ReadLookupRows).
LookupPage ReadLookupRows(ShellDatabase& db, const LookupDef& def, const LookupConditions& conditions,
                          const QString& search = {}, int64_t offset = 0, int limit = kLookupPageRows);

// The lookup window: the rows that match the search text are read from the
// database a page at a time; the next page comes when the list is scrolled
// to its end or with the "more" button (btnMore).
class TLookupDialog : public QDialog {
public:
    TLookupDialog(const LookupDef& def, LookupConditions conditions, ShellDatabase& db, const QString& search,
                  bool multiSelect, QWidget* parent, const char* objectName = "F2LookupDialog");
    // Rows the user chose, in list order (indexes into Rows()).
    std::vector<int> Chosen() const;
    const std::vector<LookupRow>& Rows() const { return rows_; }
    int VisibleRows() const;
    bool MoreRows() const { return more_; }
    void LoadMore();

private:
    void Narrow(const QString& text);
    void Append(LookupPage page);
    void ShowCount();
    const LookupDef& def_;
    LookupConditions conditions_;
    ShellDatabase& db_;
    QString text_;
    std::vector<LookupRow> rows_;
    int64_t next_ = 0;
    bool more_ = false;
    QLineEdit* search_;
    QTableView* grid_;
    QLabel* count_;
    QPushButton* moreButton_;
    QStandardItemModel* model_;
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

// The window a handle names, when it is one of this process's widgets.
QWidget* WidgetOfHandle(const Variant& handle);

}  // namespace zentar::shell
