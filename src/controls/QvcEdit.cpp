/*
 * Binds line edits and combo boxes to one field of a data set through TFieldDataLink, and turns
 * the field's edit mask into a Qt input mask. The link calls back into the control through
 * OnDataChange (show the field's value), OnEditingChange (recompute read-only) and OnUpdateData
 * (write the control's value). A control puts the data set into edit state before the first change
 * the user makes, marks the link modified, and writes the value when the control is left, with
 * WriteOnExit. The loading_ flag keeps the controls' own text changes from being taken for the
 * user's. TQvBtnDBEdit adds a lookup button beside the edit, and TQvComboBox is the same box with
 * no field.
 */
#include "QvcEdit.h"

#include "controls/ExceptionGuard.h"

#include "controls/LibVCLs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QValidator>
#include <QWheelEvent>

namespace zentar {

namespace {

// ---------------------------------------------------------------- helpers

// Characters that have a meaning of their own in a Qt input mask.
bool QtMaskSpecial(QChar c)
{
    // When a literal of the source mask is one of these characters, it is escaped with a backslash
    // so that Qt shows it as itself.
    static const QString special = QStringLiteral("AaNnXx90Dd#HhBb<>!\\[]{}");
    return special.contains(c);
}

// Only trailing whitespace goes: "ab  " gives "ab", "  ab" stays as it is, and an all-blank string
// gives an empty one.
QString TrimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// Whether a typed character can be part of the field's text (the original's
// IsValidChar: numbers take digits, signs and, with decimals, a point and an
// exponent; a thousands separator when the edit format groups digits).
bool ValidCharFor(const TField* f, QChar c)
{
    // With no field bound, every character is let through.
    if (!f)
        return true;
    bool sign = c.isDigit() || c == u'+' || c == u'-';
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        // A comma is allowed only when the edit format has one: with "#,##0", "1,234" can be
        // typed. The characters are checked one at a time, never their order.
        return sign || (c == u',' && f->EditFormat().find(',') != std::string::npos);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        // Floating types also take a point and either exponent letter, so each character of
        // "1.5e-3" passes.
        return sign || c == u'.' || c == u'e' || c == u'E' ||
               (c == u',' && f->EditFormat().find(',') != std::string::npos);
    default:
        return true;
    }
}

// A key that changes the text of a line edit.
bool EditingKey(const QKeyEvent* e)
{
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Delete) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine) ||
        e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)
        return true;
    // Arrows, function keys and control characters have no printable text, so they are no edit.
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

// Keys that move a combo box's selection.
bool ChoosingKey(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_F4: case Qt::Key_Space:
    case Qt::Key_Delete: case Qt::Key_Backspace:
        return true;
    default: {
        const QString t = e->text();
        // A printable character counts too, since it selects by typing.
        return !t.isEmpty() && t.at(0).isPrint();
    }
    }
}

// A field's text is bytes: a string field holds at most Size of them, so a
// line edit refuses what would not fit once converted to the code page.
class TAnsiLengthValidator : public QValidator {
public:
    TAnsiLengthValidator(int maxBytes, QObject* parent) : QValidator(parent), max_(maxBytes) {}
    int MaxBytes() const { return max_; }
    State validate(QString& input, int&) const override
    {
        // The length is measured on FromQString's result, not in QChars. Invalid (rather than
        // Intermediate) makes the line edit refuse the change outright.
        return FromQString(input).size() <= static_cast<size_t>(max_) ? Acceptable : Invalid;
    }

private:
    int max_;
};

// Writes a control's modified value to its field as the control is left. A
// refused value keeps the control's text and puts the focus back on it, and
// the refusal is reported (a silent abort silently). True when nothing was
// refused.
bool WriteOnExit(QWidget* control, TFieldDataLink& link, const std::function<void()>& selectAll)
{
    return GuardedCall(control, [&] {
        try {
            // The rethrow after refocusing is what lets GuardedCall report the refusal and give
            // false. Swallowing the exception here would make the write look done, and the caller
            // would clear its focused_ flag.
            link.UpdateRecord();
        } catch (...) {
            // Back into the control before the refusal is reported.
            control->setFocus(Qt::OtherFocusReason);
            selectAll();
            throw;
        }
    });
}

// setText moves the cursor to the end and drops the selection. Both are put back, but only when
// the visible text did not change, for example when a refresh shows the same value again.
void SetTextKeepingSelection(QLineEdit* edit, const QString& text)
{
    // The display text is compared, not text(), so mask literals and blanks count in the
    // comparison.
    const QString before = edit->displayText();
    const int start = edit->selectionStart(), length = edit->selectionLength(), cursor = edit->cursorPosition();
    edit->setText(text);
    // Nothing the user sees changed: neither does where the user was.
    if (edit->displayText() == before) {
        // selectionStart is -1 when nothing is selected. Then only the cursor is restored.
        if (start >= 0 && length > 0)
            edit->setSelection(start, length);
        else
            edit->setCursorPosition(cursor);
    }
}

}  // namespace

// ---------------------------------------------------------------- edit masks

TEditMask TranslateEditMask(const std::string& editMask)
{
    // A default TEditMask, with an empty inputMask, means "no mask". Example: "!(999)000-0000;1;_"
    // splits into the mask, "1" and "_". saveLiterals becomes true and blank becomes '_'. The Qt
    // mask comes out as "(000)999-9999;_", and literals is "(" + 3 nulls + ")" + 3 nulls + "-" + 4
    // nulls.
    TEditMask out;
    if (editMask.empty())
        return out;
    const QString m = ToQString(editMask);
    // Fields: the mask, the keep-literals flag, the blank character. An
    // escaped ';' belongs to the mask.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < m.size(); ++i) {
        QChar c = m.at(i);
        // An escaped character keeps its backslash, so the second pass still sees it as escaped. A
        // backslash at the very end is kept as an ordinary character.
        if (c == u'\\' && i + 1 < m.size()) {
            current += c;
            current += m.at(++i);
        } else if (c == u';') {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field is always appended, so parts has at least one entry even when there is no
    // ';'.
    parts << current;
    if (parts.size() > 1 && !parts[1].isEmpty())
        out.saveLiterals = parts[1].at(0) != u'0';
    if (parts.size() > 2 && !parts[2].isEmpty())
        out.blank = parts[2].at(0);

    const QString& mask = parts[0];
    QString qt, literals;
    // Each input position adds one Qt mask character and one null to literals. Case markers add
    // nothing to literals, so literals stays parallel, position by position, to the display text.
    auto entry = [&](char q) {
        qt += QLatin1Char(q);
        literals += QChar();
    };
    bool expressible = true;
    auto literal = [&](QChar c) {
        // Qt would read a ';' as the start of its blank-character field.
        if (c == u';')
            expressible = false;  // a Qt mask cannot hold one
        if (QtMaskSpecial(c))
            qt += u'\\';
        qt += c;
        literals += c;
    };
    for (qsizetype i = 0; i < mask.size(); ++i) {
        QChar c = mask.at(i);
        switch (c.unicode()) {
        case '\\':
            // A backslash as the last character of the mask is dropped.
            if (i + 1 < mask.size())
                literal(mask.at(++i));
            break;
        case '<':
            if (i + 1 < mask.size() && mask.at(i + 1) == u'>') {
                // "<>" turns case conversion off, which Qt writes as '!'.
                qt += u'!';
                ++i;
            } else {
                qt += u'<';
            }
            break;
        case '>': qt += u'>'; break;
        case '!': break;  // optional characters as leading blanks: Qt has no such mode
        case 'L': entry('A'); break;
        case 'l': entry('a'); break;
        case 'A': entry('N'); break;
        case 'a': entry('n'); break;
        case 'C': entry('X'); break;
        case 'c': entry('x'); break;
        // Source '0' maps to Qt's required digit '9', and source '9' to Qt's optional digit '0'.
        case '0': entry('9'); break;
        case '9': entry('0'); break;
        case '#': entry('#'); break;
        case '_': literal(u' '); break;
        default: literal(c); break;
        }
    }
    // When there are no positions at all (the mask is empty, or only case markers), the control is
    // left unmasked. The literal flag and the blank character are dropped with it.
    if (!expressible || literals.isEmpty())
        return TEditMask();
    out.inputMask = qt + u';' + out.blank;
    out.literals = literals;
    return out;
}

// Rebuilds the stored text position by position from the literal table. For "(555)123-4567" with
// the example mask, it gives "5551234567" when literals are not saved and the whole text when they
// are.
QString MaskedText(const QString& displayText, const TEditMask& mask)
{
    if (!mask.IsMasked())
        return displayText;
    QString out;
    for (qsizetype i = 0; i < mask.literals.size(); ++i) {
        QChar literal = mask.literals.at(i);
        if (!literal.isNull()) {
            if (mask.saveLiterals)
                out += literal;
            continue;
        }
        // Positions past the end of the display text count as blanks, and blank characters are
        // stored as spaces.
        QChar c = i < displayText.size() ? displayText.at(i) : QChar(u' ');
        out += c == mask.blank ? QChar(u' ') : c;
    }
    return out;
}

// Example: with r at (10,50) sized 100x20, a 40x14 label and spacing 3, lpAbove gives (10,33) and
// lpLeft gives (-33,53), centred vertically by (20-14)/2.
QPoint LabelOrigin(TLabelPosition position, const QRect& r, const QSize& label, int spacing)
{
    switch (position) {
    case lpAbove: return {r.left(), r.top() - label.height() - spacing};
    case lpBelow: return {r.left(), r.top() + r.height() + spacing};
    case lpLeft: return {r.left() - label.width() - spacing, r.top() + (r.height() - label.height()) / 2};
    case lpRight: return {r.left() + r.width() + spacing, r.top() + (r.height() - label.height()) / 2};
    }
    // Reached only for a value outside the four positions.
    return r.topLeft();
}

// ---------------------------------------------------------------- TFieldDataLink

TFieldDataLink::TFieldDataLink(QWidget* control) : control_(control) {}

TFieldDataLink::~TFieldDataLink()
{
    // The callbacks are dropped first, so a notification raised while the link is torn down
    // reaches no control.
    OnDataChange = nullptr;
    OnEditingChange = nullptr;
    OnUpdateData = nullptr;
}

void TFieldDataLink::SetFieldName(const std::string& name)
{
    // Setting the same name again neither looks the field up again nor refreshes the control.
    if (name == fieldName_)
        return;
    fieldName_ = name;
    SetField(Resolve());
}

TField* TFieldDataLink::Resolve() const
{
    TDataSet* ds = DataSet();
    // No field while the link is inactive, has no name or has no data set; otherwise whatever
    // FindField gives for the name.
    if (!Active() || fieldName_.empty() || !ds)
        return nullptr;
    return ds->FindField(fieldName_);
}

void TFieldDataLink::SetField(TField* field)
{
    if (field_ == field)
        return;
    // EditingChanged comes first so read-only state matches the new field. RecordChanged then
    // shows its value and clears modified_.
    field_ = field;
    EditingChanged();
    RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const
{
    TDataSet* ds = DataSet();
    // Every condition must hold. Only data and lookup fields take a value from a control; any
    // other kind shows as read-only.
    return !ReadOnly && field_ && ds && ds->Active() && ds->CanModify() && !field_->ReadOnly() &&
           (field_->FieldKind() == fkData || field_->FieldKind() == fkLookup);
}

bool TFieldDataLink::EditField()
{
    if (!CanModify())
        return false;
    return Edit();
}

// Shows the field's value again and throws away what the user typed.
void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() { SetField(Resolve()); }

void TFieldDataLink::LayoutChanged()
{
    TField* want = Resolve();
    if (want != field_)
        SetField(want);
    else if (!modified_)
        RecordChanged(nullptr);  // the same field with another label, mask or format: shown again
}

void TFieldDataLink::DataSetChanged()
{
    // The source may have been given another data set while staying active.
    TField* want = Resolve();
    // Unlike LayoutChanged, this refreshes even a modified control.
    if (want != field_)
        SetField(want);
    else
        RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field)
{
    // A change to some other field is ignored; null means the whole record.
    if (field && field != field_)
        return;
    if (OnDataChange)
        OnDataChange();
    // The flag is cleared after the control shows the field's value, so what is shown and the flag
    // agree.
    modified_ = false;
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::UpdateData()
{
    if (!modified_)
        return;
    // If OnUpdateData throws, the reset below is skipped and modified_ stays true, so the next
    // attempt writes again.
    if (field_ && OnUpdateData)
        OnUpdateData();
    modified_ = false;
}

void TFieldDataLink::FocusControl(TField* field)
{
    // Only a request for this link's own field moves the focus.
    if (field && field == field_ && CanTakeFocus(control_))
        control_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- TQvDBEdit

TQvDBEdit::TQvDBEdit(QWidget* parent)
    : TLabelledControl<QLineEdit>(parent), link_(std::make_unique<TFieldDataLink>(this))
{
    link_->OnDataChange = [this] { DataChange(); };
    link_->OnEditingChange = [this] { UpdateReadOnly(); };
    link_->OnUpdateData = [this] { UpdateData(); };
    // textEdited comes only from the user, not from setText. The guard reports a failure to enter
    // edit state.
    connect(this, &QLineEdit::textEdited, this, [this] {
        GuardedCall(this, [this] { TextEdited(); });
    });
    UpdateReadOnly();
}

TQvDBEdit::~TQvDBEdit()
{
    // Nothing is shown any more: the link lets go without telling.
    link_->OnDataChange = nullptr;
    link_->OnEditingChange = nullptr;
    link_->OnUpdateData = nullptr;
    link_->SetDataSource(nullptr);
}

TDataSource* TQvDBEdit::DataSource() const { return link_->DataSource(); }

void TQvDBEdit::SetDataSource(TDataSource* source)
{
    // Passing the current source again does nothing.
    if (source == link_->DataSource())
        return;
    // Through "no source": the link sees the old field go and the new one come.
    link_->SetDataSource(nullptr);
    link_->SetDataSource(source);
}

std::string TQvDBEdit::DataField() const { return link_->FieldName(); }
void TQvDBEdit::SetDataField(const std::string& name) { link_->SetFieldName(name); }
TField* TQvDBEdit::Field() const { return link_->Field(); }
bool TQvDBEdit::Modified() const { return link_->IsModified(); }

void TQvDBEdit::SetReadOnly(bool on)
{
    readOnly_ = on;
    link_->ReadOnly = on;
    UpdateReadOnly();
}

void TQvDBEdit::UpdateReadOnly()
{
    // A field that cannot take a value shows as read-only; a data set in
    // browse state does not (typing puts it into edit state).
    setReadOnly(readOnly_ || (Field() && !link_->CanModify()));
}

std::string TQvDBEdit::EditText() const
{
    // Masked text is read from the display text so that MaskedText can drop or keep literals.
    return FromQString(mask_.IsMasked() ? MaskedText(displayText(), mask_) : text());
}

void TQvDBEdit::ApplyFieldLook(TField* f)
{
    std::string source = f ? f->EditMask() : std::string();
    // The mask is translated and set only when the field's mask string changes, not on every
    // record.
    if (source != maskSource_) {
        maskSource_ = source;
        mask_ = TranslateEditMask(source);
        setInputMask(mask_.inputMask);
    }
    Qt::Alignment align = Qt::AlignLeft;
    if (f && f->Alignment() == taRightJustify)
        align = Qt::AlignRight;
    else if (f && f->Alignment() == taCenter)
        align = Qt::AlignHCenter;
    setAlignment(align | Qt::AlignVCenter);
    // Only unmasked string fields get a byte limit, since a mask fixes the length itself. Zero
    // means no limit.
    int maxBytes = !mask_.IsMasked() && f && f->DataType() == ftString ? f->Size() : 0;
    // A validator of any other class is left alone when no limit is needed, and replaced when one
    // is.
    auto* current = dynamic_cast<const TAnsiLengthValidator*>(validator());
    if (maxBytes <= 0) {
        if (current) {
            // The line edit lets go of the validator before it is deleted, so it never holds a
            // deleted one.
            setValidator(nullptr);
            delete current;
        }
    } else if (!current || current->MaxBytes() != maxBytes) {
        // The new validator is set before the old one is deleted, for the same reason.
        setValidator(new TAnsiLengthValidator(maxBytes, this));
        delete current;
    }
}

void TQvDBEdit::DataChange()
{
    TField* f = link_->Field();
    ApplyFieldLook(f);
    QString shown;
    if (f)
        // The edit text only while the clerk is in the control: a focus-out
        // that never came (the window was not active when the control was
        // hidden or its page changed) leaves the flag behind.
        shown = ToQString(focused_ && window()->focusWidget() == this && link_->CanModify() ? f->Text()
                                                                                           : f->DisplayText());
    QScopedValueRollback<bool> loading(loading_, true);
    // setText runs only when the value differs, because it would move the cursor.
    const QString current = mask_.IsMasked() ? MaskedText(displayText(), mask_) : text();
    if (current != shown)
        SetTextKeepingSelection(this, shown);
    UpdateReadOnly();
}

void TQvDBEdit::UpdateData()
{
    TField* f = link_->Field();
    if (!f)
        return;
    // An incomplete mask, such as a phone number with blank required digits, is refused here and
    // the field is not written.
    if (mask_.IsMasked() && !hasAcceptableInput())
        throw Exception("Invalid input value.  Use escape key to abandon changes");
    if (f->ReadOnly())
        throw EDatabaseError("Field '" + f->DisplayLabel() + "' cannot be modified");
    SetFieldText(f, EditText(), true);
}

// A refused entry into edit state beeps and leaves the text as it was.
bool TQvDBEdit::BeginUserEdit()
{
    if (isReadOnly())
        return false;
    if (link_->EditField())
        return true;
    QApplication::beep();
    return false;
}

void TQvDBEdit::TextEdited()
{
    if (loading_)
        return;
    // Typing began edit state already in keyPressEvent; this path catches changes that came by
    // other routes.
    if (!link_->Editing()) {
        // A change that came by no key (pasted from the menu, dropped): the
        // data set goes into edit state now, which shows the field again, and
        // the change is put back on top.
        const QString typed = text();
        const int cursor = cursorPosition();
        if (!BeginUserEdit()) {
            link_->Reset();
            return;
        }
        // The typed text is put back only when entering edit state replaced it, and the cursor is
        // restored with it.
        if (text() != typed) {
            QScopedValueRollback<bool> loading(loading_, true);
            setText(typed);
            setCursorPosition(cursor);
        }
    }
    link_->Modified();
}

void TQvDBEdit::keyPressEvent(QKeyEvent* event)
{
    // An unmodified Escape goes on to QLineEdit, for example to a dialog's cancel button.
    if (event->key() == Qt::Key_Escape && link_->IsModified()) {
        GuardedCall(this, [this] { link_->Reset(); });
        selectAll();
        event->accept();
        return;
    }
    if (!isReadOnly() && EditingKey(event)) {
        // A character the field cannot hold (a letter in a number) is refused
        // before the data set is put into edit state for it.
        const QString t = event->text();
        // Only the first character of the key's text is checked.
        if (!t.isEmpty() && t.at(0).isPrint() && !ValidCharFor(Field(), t.at(0))) {
            QApplication::beep();
            event->accept();
            return;
        }
        bool editing = false;
        // If BeginUserEdit throws, GuardedCall reports it and editing stays false, so the key is
        // swallowed.
        GuardedCall(this, [&] { editing = BeginUserEdit(); });
        if (!editing) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TQvDBEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text begins edit state; a composition still in progress does not.
    if (!isReadOnly() && !event->commitString().isEmpty()) {
        bool editing = false;
        GuardedCall(this, [&] { editing = BeginUserEdit(); });
        if (!editing) {
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void TQvDBEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Focus given back after a refused entry finds the control still entered:
    // the text the user typed stays.
    if (focused_)
        return;
    focused_ = true;
    if (!Field())
        return;
    GuardedCall(this, [this] { link_->Reset(); });  // the edit text instead of the display text
    // Only keyboard focus selects the whole text; a mouse click keeps the cursor where it was
    // clicked.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        selectAll();
}

void TQvDBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window or a menu taking the focus is no leaving of the control.
    if (!focused_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // After a refusal, focused_ stays true. The focus that WriteOnExit gives back then returns
    // early in focusInEvent.
    if (!WriteOnExit(this, *link_, [this] { selectAll(); }))
        return;
    focused_ = false;
    if (Field())
        GuardedCall(this, [this] { link_->Reset(); });  // the display text again
}

// ---------------------------------------------------------------- TQvBtnDBEdit

TQvBtnDBEdit::TQvBtnDBEdit(QWidget* parent) : TQvDBEdit(parent)
{
    // The button's parent is this edit's parent, so it can sit outside the edit's own rectangle.
    auto* button = new TGSpeedButton(parentWidget());
    button->setObjectName("F2Button");
    button->SetFlat(true);
    button->SetGlyphIndex(glyphIndex_);
    button->OnClick = [this](QObject*) { ButtonClick(); };
    button_ = button;
    AddFollower(button);
    AlignButton();
}

TQvBtnDBEdit::~TQvBtnDBEdit()
{
    // The button belongs to the parent widget and may outlast the edit, so its handler stops
    // calling into it.
    if (button_)
        button_->OnClick = nullptr;
}

void TQvBtnDBEdit::SetButtonSpacing(int spacing)
{
    buttonSpacing_ = spacing;
    AlignButton();
}

void TQvBtnDBEdit::SetGlyphIndex(int index)
{
    // The index is stored only when there is a button to show it.
    if (!button_)
        return;
    button_->SetGlyphIndex(index);
    glyphIndex_ = index;
}

QString TQvBtnDBEdit::ButtonHintText() const { return button_ ? button_->toolTip() : QString(); }

void TQvBtnDBEdit::SetButtonHintText(const QString& hint)
{
    if (button_)
        button_->setToolTip(hint);
}

void TQvBtnDBEdit::AlignButton()
{
    if (button_)
        button_->setGeometry(x() + width() + buttonSpacing_, y(), height(), height());
}

void TQvBtnDBEdit::BoundsChanged()
{
    TQvDBEdit::BoundsChanged();
    AlignButton();
}

void TQvBtnDBEdit::ButtonClick()
{
    // An OnDialog handler replaces the default lookup.
    if (OnDialog) {
        OnDialog(this);
        return;
    }
    if (CanTakeFocus(this))
        setFocus(Qt::OtherFocusReason);
    // If the focus did not arrive, for example because a control being left refused its value and
    // took the focus back, no lookup request is sent.
    if (hasFocus())
        SendLookupRequest(this, WM_F2LOOKUP);
}

// ---------------------------------------------------------------- TQvDBComboBox

TQvDBComboBox::TQvDBComboBox(QWidget* parent)
    : TLabelledControl<QComboBox>(parent), link_(std::make_unique<TFieldDataLink>(this))
{
    link_->OnDataChange = [this] { DataChange(); };
    link_->OnUpdateData = [this] { UpdateData(); };
    // activated fires for user choices only, and the guard reports a refused write.
    connect(this, &QComboBox::activated, this, [this](int index) {
        GuardedCall(this, [this, index] { UserChose(index); });
    });
    // The default style is editable, which also connects the line edit's textEdited.
    SetStyle(csDropDown);
}

TQvDBComboBox::~TQvDBComboBox()
{
    link_->OnDataChange = nullptr;
    link_->OnUpdateData = nullptr;
    link_->SetDataSource(nullptr);
}

TDataSource* TQvDBComboBox::DataSource() const { return link_->DataSource(); }

void TQvDBComboBox::SetDataSource(TDataSource* source)
{
    if (source == link_->DataSource())
        return;
    link_->SetDataSource(nullptr);
    link_->SetDataSource(source);
}

std::string TQvDBComboBox::DataField() const { return link_->FieldName(); }
void TQvDBComboBox::SetDataField(const std::string& name) { link_->SetFieldName(name); }
TField* TQvDBComboBox::Field() const { return link_->Field(); }

void TQvDBComboBox::SetItems(const QStringList& items)
{
    items_ = items;
    RebuildItems();
}

void TQvDBComboBox::SetMapList(bool on)
{
    if (on == mapList_)
        return;
    mapList_ = on;
    RebuildItems();
}

void TQvDBComboBox::SetStyle(TComboStyle style)
{
    style_ = style;
    bool editable = style == csDropDown || style == csSimple || style == csOwnerDrawVariable;
    if (editable == isEditable())
        return;
    // Under loading_, the switch is not taken for a choice or for typing.
    QScopedValueRollback<bool> loading(loading_, true);
    int index = currentIndex();
    // The line edit exists only after this call, so the connection follows it.
    setEditable(editable);
    if (editable) {
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
            GuardedCall(this, [this] { UserTyped(); });
        });
    }
    // The selection is put back, since switching editability may lose it.
    setCurrentIndex(index);
}

void TQvDBComboBox::RebuildItems()
{
    {
        QScopedValueRollback<bool> loading(loading_, true);
        clear();
        for (const QString& line : items_) {
            // With mapList_, the line "Yes\tY" shows "Yes" and stores "Y". Without it, or without
            // a tab, the whole line is both the shown text and the value.
            qsizetype tab = mapList_ ? line.indexOf(u'\t') : -1;
            QString display = tab >= 0 ? line.left(tab) : line;
            QString value = tab >= 0 ? line.mid(tab + 1) : line;
            addItem(display, value);
        }
        // Nothing is selected until DataChange picks the field's value below.
        setCurrentIndex(-1);
    }
    if (Field())
        DataChange();
}

int TQvDBComboBox::IndexOfValue(const QString& value) const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString() == value)
            return i;
    // A fixed-width column pads its value with blanks.
    const QString trimmed = TrimRight(value);
    for (int i = 0; i < count(); ++i)
        if (TrimRight(itemData(i).toString()) == trimmed)
            return i;
    return -1;
}

QString TQvDBComboBox::ValueOfText(const QString& text) const
{
    int i = findText(text, Qt::MatchExactly);
    // Text that matches no item is stored as typed.
    return i >= 0 ? itemData(i).toString() : text;
}

std::string TQvDBComboBox::Value() const
{
    int i = currentIndex();
    if (isEditable()) {
        const QString shown = currentText();
        // The item's value is used only while the shown text is still that item's text; otherwise
        // the text is looked up again.
        if (i >= 0 && itemText(i) == shown)
            return FromQString(itemData(i).toString());
        return FromQString(ValueOfText(shown));
    }
    // With no selection, a non-editable box gives an empty string. This is how the clear key
    // empties the field.
    return i >= 0 ? FromQString(itemData(i).toString()) : std::string();
}

void TQvDBComboBox::DataChange()
{
    QScopedValueRollback<bool> loading(loading_, true);
    TField* f = link_->Field();
    if (!f) {
        setCurrentIndex(-1);
        if (isEditable())
            setEditText(QString());
        return;
    }
    const QString value = ToQString(f->Text());
    int index = IndexOfValue(value);
    setCurrentIndex(index);
    // A value missing from the list leaves no selection; an editable box shows it raw, and a
    // non-editable box shows nothing.
    if (index < 0 && isEditable())
        setEditText(value);
}

void TQvDBComboBox::UpdateData()
{
    TField* f = link_->Field();
    if (!f)
        return;
    if (f->ReadOnly())
        throw EDatabaseError("Field '" + f->DisplayLabel() + "' cannot be modified");
    SetFieldText(f, Value(), true);
}

bool TQvDBComboBox::BeginUserEdit()
{
    if (readOnly_)
        return false;
    if (link_->EditField())
        return true;
    QApplication::beep();
    return false;
}

void TQvDBComboBox::UserChose(int index)
{
    if (loading_)
        return;
    // Entering edit state shows the field's value again: the choice is put back.
    if (!BeginUserEdit()) {
        link_->Reset();
        return;
    }
    {
        QScopedValueRollback<bool> loading(loading_, true);
        // Entering edit state showed the old value again, so the chosen index is selected once
        // more.
        setCurrentIndex(index);
    }
    link_->Modified();
    // A choice from the list is complete: written now. Refused, it stays
    // shown and is tried again when the box is left.
    link_->UpdateRecord();
}

void TQvDBComboBox::UserTyped()
{
    if (loading_)
        return;
    // This follows the same path as TQvDBEdit::TextEdited, but the cursor is not restored.
    if (!link_->Editing()) {
        const QString typed = currentText();
        if (!BeginUserEdit()) {
            link_->Reset();
            return;
        }
        if (currentText() != typed) {
            QScopedValueRollback<bool> loading(loading_, true);
            setEditText(typed);
        }
    }
    link_->Modified();
}

void TQvDBComboBox::showPopup()
{
    // A read-only box never opens its list.
    if (readOnly_)
        return;
    QComboBox::showPopup();
}

void TQvDBComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // Unlike the edit, the box shows the same text focused or not, so nothing is reset here.
    focused_ = true;
}

void TQvDBComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (!focused_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (!WriteOnExit(this, *link_, [this] {
            if (lineEdit())
                lineEdit()->selectAll();
        }))
        return;
    focused_ = false;
}

void TQvDBComboBox::keyPressEvent(QKeyEvent* event)
{
    // A read-only box swallows every key that would change the choice; other keys, such as Tab,
    // pass.
    if (readOnly_ && ChoosingKey(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && link_->IsModified()) {
        GuardedCall(this, [this] { link_->Reset(); });
        event->accept();
        return;
    }
    // The clear key sets no selection, whose value is the empty string, and writes it at once.
    if (allowClearKey_ && !isEditable() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        GuardedCall(this, [this] {
            if (!BeginUserEdit())
                return;
            {
                QScopedValueRollback<bool> loading(loading_, true);
                setCurrentIndex(-1);
            }
            link_->Modified();
            link_->UpdateRecord();
        });
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TQvDBComboBox::wheelEvent(QWheelEvent* event)
{
    if (readOnly_) {
        // An ignored wheel event goes on to the parent, which can then scroll.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// ---------------------------------------------------------------- TQvComboBox

TQvComboBox::TQvComboBox(QWidget* parent) : TLabelledControl<QComboBox>(parent) { setEditable(true); }

TQvComboBox::~TQvComboBox() = default;

void TQvComboBox::SetStyle(TComboStyle style)
{
    style_ = style;
    bool editable = style == csDropDown || style == csSimple || style == csOwnerDrawVariable;
    if (editable == isEditable())
        return;
    // The index is kept across the switch, as in TQvDBComboBox::SetStyle.
    int index = currentIndex();
    setEditable(editable);
    setCurrentIndex(index);
}

std::string TQvComboBox::Text() const { return FromQString(currentText()); }

void TQvComboBox::SetText(const std::string& ansi)
{
    QString text = ToQString(ansi);
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text, Qt::MatchExactly));
}

}  // namespace zentar
