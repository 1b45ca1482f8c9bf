// TQVConfirmDateForm: the dialog in which the clerk gives the date a
// document is confirmed on.
//
// The date is typed over a blank mask of the program's date layout: every
// digit overwrites the next position and the caret jumps the separators, so
// the clerk types only the digits; "$" puts today, F2 (or the button beside
// the edit) opens the host's date picker. The date is checked when the clerk
// leaves the edit (except towards Cancel, so that a half-typed date never
// keeps the clerk from giving up) and again on OK; an impossible date keeps
// the dialog open.
#pragma once

#include "dialogs/QVDialogCF.h"

#include <QPointer>

#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zentar {

class TF2Button;

class TQVConfirmDateForm : public TfrmQVDialog {
    Q_OBJECT
public:
    explicit TQVConfirmDateForm(QWidget* owner);
    ~TQVConfirmDateForm() override;

    QFrame* Panel1;
    QLabel* lbl01;
    QLineEdit* edDate01;
    TF2Button* btn01;
    QFrame* Panel2;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The date chosen, "YYYYMMDD", or "0" when the edit holds no date.
    std::string ConfirmDate = "0";

    void F2Pressed(int& key, QWidget* control) override;
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;
    bool CloseQuery() override;

    void edDate01Enter();
    // The check on leaving the edit; `towards` is the control taking the focus.
    void edDate01Exit(QWidget* towards);
    // One character typed into the edit ('\b' for Backspace); the dialog
    // edits the text itself. False when the key is left to the edit.
    bool edDate01KeyPress(QChar key);
    void btnOKClick();

    // The edit's text as "YYYYMMDD"; "0" when it is no valid date.
    std::string TypedDate() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // E 000005 when the edit holds something that is no date; true when it passed.
    bool CheckTypedDate();

    // The control the date was last refused to (the focus went back to the
    // edit); a click that came with that focus move is not a second request.
    QPointer<QWidget> refusedTowards_;
};

// Fills the dialog for a document: mode "1" shows today, any other mode the
// document's date ("YYYYMMDD"); the label names the confirmation by the
// document's date label (`kindText`), and the edit and its button are laid
// out after the label's translated width. False when there is no dialog.
bool PrepareConfirmDateForm(TQVConfirmDateForm* dialog, const std::string& mode, const std::string& date,
                            const std::string& kindText);

}  // namespace zentar
