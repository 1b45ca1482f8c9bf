// TfrmQVDialog: the base of the small modal dialogs a program form opens
// (confirm date, options, approval settings).
//
// A dialog has no data sets of its own: it borrows the owning program form's
// broker and date layout, answers F2/F3/F4 (and the lookup requests of its
// lookup buttons) through overridable operations as the program form does,
// moves on with Enter, and offers the lookup, check and date-picker
// operations for plain edit controls.
//
// The owner must be a program form (or sit inside one): everything a dialog
// does goes through that form's broker, so a dialog without one is refused
// when it is created instead of failing later on its first lookup.
#pragma once

#include "forms/QVForm.h"
#include "platform/Variant.h"

#include <QEvent>

#include <stdexcept>
#include <string>
#include <vector>

class QLineEdit;

namespace zentar {

class IProgramForm;
class TBrokers;

// Raised when a dialog is created for an owner that is not a program form.
class EDialogOwnerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TfrmQVDialog : public TQVForm {
    Q_OBJECT
public:
    // Throws EDialogOwnerError unless `owner` is, or sits in, a program form.
    explicit TfrmQVDialog(QWidget* owner);
    ~TfrmQVDialog() override;

    // Fields, in order: copied from the owner when the dialog is created.
    int DateType = 1;
    std::string DateSeparator;
    TBrokers* Broker = nullptr;  // the owner's, not owned

    IProgramForm* ProgramForm() const { return program_; }

    // The lookup keys for a control (the active one, or the one a lookup
    // request names). The base gives the control the focus back; dialogs
    // override them. A key set to 0 goes no further.
    virtual void F2Pressed(int& key, QWidget* control);
    virtual void F3Pressed(int& key, QWidget* control);
    virtual void F4Pressed(int& key, QWidget* control);

    // The control that has (or last had) the focus in the dialog.
    QWidget* ActiveControl() const;
    // Key down (Qt key code; set to 0 to stop it) and key press (a character,
    // '\r' for Enter; set to 0 to swallow it), seen before the controls.
    virtual void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    virtual void FormKeyPress(QObject* sender, char& key);

    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;

    // An empty date in the program's layout: blanks where the digits go,
    // joined by the separator in the order of the date type.
    std::string BlankDateText() const;
    // The broker's date picker for an edit showing a date in the display
    // layout; starts at the edit's date (today when it has none) and writes
    // the date picked back in the display layout.
    void PickDateForEdit(QLineEdit* edit);
    // The lookup window of a table and kind, starting from the first
    // control's text; the values of the chosen row go in order into the
    // controls (edits get text, labels get captions).
    void OpenLookupForEdits(const std::vector<QWidget*>& controls, const Variant& extra, const std::string& kind,
                            const std::string& table);
    void OpenLookupForEdit(QLineEdit* edit, const std::string& table, const Variant& extra,
                           const std::string& kind);
    // Checks the first control's text with the broker (keys: `extra`, or the
    // text itself when `extra` is empty). Not found: message E 000001
    // (messageKind "E", the control gets the focus) or W 000004 ("W") with
    // the control's caption, and false. Found: the answer's values go into
    // the remaining controls, true. An empty text passes unchecked.
    bool CheckEditValue(const std::vector<QWidget*>& controls, const std::string& messageKind, const Variant& extra,
                        const std::string& kind, const std::string& table);

    // The caption a message names a control by: its own Caption property,
    // else the text of the label whose buddy it is (ANSI).
    std::string ControlCaption(QWidget* control) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

    // Writes a value into a control: text of an edit, caption of a label.
    static void PutValue(QWidget* control, const Variant& value);

private:
    void WatchKeys(QObject* widget);
    // True when the form used the key up.
    bool PreviewKey(QKeyEvent* event);
    void RunLookupRequest(QEvent::Type type, QWidget* control);

    IProgramForm* program_ = nullptr;
    const QKeyEvent* previewed_ = nullptr;
};

}  // namespace zentar
