// The "Find text" window of a grid and the component that shows it.
//
// TqvSearchDialog is the non-visual piece a form owns: Execute shows
// TfrmSearchDlg for the grid in SearchGrid; each press of Next moves the
// grid's data set to the next record whose chosen field shows the text.
// TQvUserIntl holds texts and a font that replace the built-in ones.
//
// The search reads the cells by row (TDataSet::ReadRow) without moving the
// cursor or sending any event, and moves the cursor once, to the hit: a
// search over a long list repaints nothing on its way and fires the data
// set's scroll events only for the record it lands on. Nothing found leaves
// the cursor where it was.
//
// A list that is fetched packet by packet is searched to its real end: a
// search towards the end fetches the packets not yet read as it reaches them
// (the hourglass shows meanwhile), and a backward search from the end first
// reads the rest of the list, since the end is where it starts. The rows
// fetched stay fetched whatever the result.
#pragma once

#include "platform/SysUtils.h"

#include <QDialog>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace zentar {

class TFDBGrid;
class TQVCheckBox;
class TQvRadioButton;
class TfrmSearchDlg;

class ESearchError : public Exception {
public:
    using Exception::Exception;
    ~ESearchError() override;
};

enum TSearchDirection { sdForward, sdBackward };
enum TSearchOrigin { soFromCursor, soFromBeginning };
enum TSearchSortFields { sfSortByFieldName, sfSortByFieldNo };

// The messages of the window ("%s" in the not-found text is the searched text).
class TQvUserMessages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SearchedTextBlank MEMBER SearchedTextBlank)
    Q_PROPERTY(QString SearchedTextNotFound MEMBER SearchedTextNotFound)
    Q_PROPERTY(QString DataSetInactive MEMBER DataSetInactive)
public:
    explicit TQvUserMessages(QObject* owner = nullptr);
    void Assign(const TQvUserMessages& other);

    QString SearchedTextBlank;
    QString SearchedTextNotFound;
    QString DataSetInactive;
};

// The captions of the window (a "&" marks the access key).
class TQvUserDialogInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString LblSearchText MEMBER LblSearchText)
    Q_PROPERTY(QString BtnNext MEMBER BtnNext)
    Q_PROPERTY(QString BtnClose MEMBER BtnClose)
    Q_PROPERTY(QString GrpOptions MEMBER GrpOptions)
    Q_PROPERTY(QString ChkCaseSentitive MEMBER ChkCaseSentitive)
    Q_PROPERTY(QString ChkWholeWords MEMBER ChkWholeWords)
    Q_PROPERTY(QString GrpFields MEMBER GrpFields)
    Q_PROPERTY(QString GrpDirection MEMBER GrpDirection)
    Q_PROPERTY(QString RbForward MEMBER RbForward)
    Q_PROPERTY(QString RbBackward MEMBER RbBackward)
    Q_PROPERTY(QString GrpOrigin MEMBER GrpOrigin)
    Q_PROPERTY(QString RbFromCursor MEMBER RbFromCursor)
    Q_PROPERTY(QString RbFromBeginning MEMBER RbFromBeginning)
public:
    explicit TQvUserDialogInfo(QObject* owner = nullptr);
    void Assign(const TQvUserDialogInfo& other);

    QString LblSearchText;
    QString BtnNext;
    QString BtnClose;
    QString GrpOptions;
    QString ChkCaseSentitive;
    QString ChkWholeWords;
    QString GrpFields;
    QString GrpDirection;
    QString RbForward;
    QString RbBackward;
    QString GrpOrigin;
    QString RbFromCursor;
    QString RbFromBeginning;
};

// Replacement texts and font of the window. The language files reach the
// texts as "name.UserMessages.SearchedTextBlank", "name.UserDialogInfo.BtnNext".
class TQvUserIntl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFont DialogFont MEMBER DialogFont)
    Q_PROPERTY(zentar::TQvUserMessages* UserMessages READ UserMessages)
    Q_PROPERTY(zentar::TQvUserDialogInfo* UserDialogInfo READ UserDialogInfo)
public:
    explicit TQvUserIntl(QObject* owner = nullptr);
    // Copies the font and every text.
    void Assign(const TQvUserIntl& other);

    QFont DialogFont;
    TQvUserMessages* UserMessages() const { return messages_; }
    TQvUserDialogInfo* UserDialogInfo() const { return info_; }

private:
    TQvUserMessages* messages_;
    TQvUserDialogInfo* info_;
};

class TqvSearchDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(bool CaseSensitive MEMBER CaseSensitive)
    Q_PROPERTY(bool WholeWordsOnly MEMBER WholeWordsOnly)
    Q_PROPERTY(bool ShowMessages MEMBER ShowMessages)
public:
    explicit TqvSearchDialog(QObject* owner = nullptr);
    ~TqvSearchDialog() override;

    QPointer<TFDBGrid> SearchGrid;
    QString Caption = QStringLiteral("Search text");
    bool CaseSensitive = false;
    bool WholeWordsOnly = false;
    TSearchDirection Direction = sdForward;
    TSearchOrigin Origin = soFromCursor;
    TSearchSortFields SortFields = sfSortByFieldName;
    bool ShowMessages = true;
    QPointer<TQvUserIntl> UserIntl;
    // The text of the previous use, offered again.
    QString LastText;

    std::function<void(TfrmSearchDlg* dialog)> OnInitDialog;
    std::function<void(TfrmSearchDlg* dialog)> BeforeSearch;
    std::function<void(TfrmSearchDlg* dialog, bool& found)> AfterSearch;
    std::function<void(TfrmSearchDlg* dialog, const std::string& fieldName, const std::string& displayLabel)>
        OnSelectField;

    // Shows the window modally for SearchGrid. True only when it was closed
    // with an OK result (Close gives false). Raises ESearchError when the
    // grid has no active data set.
    bool Execute();
    // The window while Execute runs (null otherwise).
    TfrmSearchDlg* Dialog() const { return dialog_; }

    // The messages in use: those of UserIntl when one is assigned.
    const TQvUserMessages& Messages() const;
    // Raises ESearchError unless the grid's data set exists and is open.
    void CheckDataSet() const;

    // Searches the grid's data set for the text in the field (by name) and
    // moves the cursor to the first record that shows it; false, with the
    // cursor where it was, when none does. From the cursor the search starts
    // one record away from it; from the beginning at the first record (at the
    // last one backward). The cell's display text is trimmed on the right;
    // unless case sensitive, letters compare without regard to case; a whole
    // text must equal the cell, otherwise occur in it.
    static bool Search(TFDBGrid* grid, const std::string& fieldName, const std::string& text, bool fromBeginning,
                       bool backward, bool wholeText, bool caseSensitive);

private:
    TQvUserMessages* ownMessages_;
    TfrmSearchDlg* dialog_ = nullptr;
};

// The "Find text" window.
class TfrmSearchDlg : public QDialog {
    Q_OBJECT
public:
    TfrmSearchDlg(TqvSearchDialog* owner, QWidget* parent);

    TqvSearchDialog* SearchDialog() const { return owner_; }

    QLabel* lblText;
    QComboBox* cbbText;
    QPushButton* btnNext;
    QPushButton* btnClose;
    QGroupBox* grpOptions;
    TQVCheckBox* chkCase;
    TQVCheckBox* chkWholeWords;
    QGroupBox* grpFields;
    QComboBox* cbbFields;  // shows the display labels
    QGroupBox* grpDirection;
    TQvRadioButton* rbForward;
    TQvRadioButton* rbBackward;
    QGroupBox* grpOrigin;
    TQvRadioButton* rbCursor;
    TQvRadioButton* rbBeginning;
    QListWidget* lbFieldNames;  // hidden: the field names, parallel to cbbFields

    // Fills the field box with the grid's visible fields, sorted by label or
    // in field order; the first one is selected.
    void FillFields(TSearchSortFields order);
    // The name of the field chosen in the field box (empty when none).
    std::string SelectedFieldName() const;
    // Chooses the field whose display label is `label`; false when none has it.
    bool SelectFieldByLabel(const QString& label);
    // Takes the font and captions of replacement texts.
    void ApplyUserIntl(const TQvUserIntl& intl);
    // What a press of Next does.
    void Next();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FieldChosen(int index);
    void BeginningClicked();

    TqvSearchDialog* owner_;
    bool shownOnce_ = false;
};

}  // namespace zentar
