/*
 * Searches the rows of a grid's data set for a text and gives that search a modal window.
 * TqvSearchDialog holds the settings and the texts, and Execute opens a TfrmSearchDlg seeded from
 * them. Each press of Next calls the static Search, which walks the rows from the cursor or from
 * either end, fetching further packets when needed, and moves the record to the first hit. The
 * window's captions and font come from TQvUserIntl and are applied once, on first show, before
 * OnInitDialog runs. The window finds the field name for the chosen label through a hidden list
 * filled in step with the field box.
 */
#include "QvSearchDlg.h"

#include "controls/ExceptionGuard.h"
#include "controls/FDBGrid.h"
#include "controls/QvControls.h"
#include "controls/WaitCursor.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace zentar {

ESearchError::~ESearchError() = default;

// ====================================================================== texts

TQvUserMessages::TQvUserMessages(QObject* owner)
    : QObject(owner),
      SearchedTextBlank(QStringLiteral("The search string cannot be blank.")),
      SearchedTextNotFound(QStringLiteral("Search string \"%s\" not found")),
      DataSetInactive(QStringLiteral("DataSource does not reference an active DataSet"))
{
    setObjectName("UserMessages");
}

void TQvUserMessages::Assign(const TQvUserMessages& other)
{
    // Only the texts are copied; the parent and the object name stay the same.
    SearchedTextBlank = other.SearchedTextBlank;
    SearchedTextNotFound = other.SearchedTextNotFound;
    DataSetInactive = other.DataSetInactive;
}

TQvUserDialogInfo::TQvUserDialogInfo(QObject* owner)
    : QObject(owner),
      LblSearchText(QStringLiteral("&Text to find")),
      BtnNext(QStringLiteral("&Next")),
      BtnClose(QStringLiteral("Cl&ose")),
      GrpOptions(QStringLiteral("Options")),
      ChkCaseSentitive(QStringLiteral("&Case sentitive")),
      ChkWholeWords(QStringLiteral("&Whole words only")),
      GrpFields(QStringLiteral("&Search Field")),
      GrpDirection(QStringLiteral("Direction")),
      RbForward(QStringLiteral("Forwar&d")),
      RbBackward(QStringLiteral("&Backward")),
      GrpOrigin(QStringLiteral("Origin")),
      RbFromCursor(QStringLiteral("&From cursor")),
      RbFromBeginning(QStringLiteral("From b&eginning"))
{
    setObjectName("UserDialogInfo");
}

void TQvUserDialogInfo::Assign(const TQvUserDialogInfo& other)
{
    LblSearchText = other.LblSearchText;
    BtnNext = other.BtnNext;
    BtnClose = other.BtnClose;
    GrpOptions = other.GrpOptions;
    ChkCaseSentitive = other.ChkCaseSentitive;
    ChkWholeWords = other.ChkWholeWords;
    GrpFields = other.GrpFields;
    GrpDirection = other.GrpDirection;
    RbForward = other.RbForward;
    RbBackward = other.RbBackward;
    GrpOrigin = other.GrpOrigin;
    RbFromCursor = other.RbFromCursor;
    RbFromBeginning = other.RbFromBeginning;
}

TQvUserIntl::TQvUserIntl(QObject* owner)
    : QObject(owner),
      DialogFont(QStringLiteral("MS Sans Serif"), 9),
      messages_(new TQvUserMessages(this)),
      info_(new TQvUserDialogInfo(this))
{
}

void TQvUserIntl::Assign(const TQvUserIntl& other)
{
    // Assigning to itself does nothing. Otherwise the texts are copied into the existing child
    // objects, so objects handed out earlier by this one remain the ones in use.
    if (&other == this)
        return;
    DialogFont = other.DialogFont;
    messages_->Assign(*other.messages_);
    info_->Assign(*other.info_);
}

// ====================================================================== the search

namespace {

// The cell text as compared: trimmed on the right, folded unless case counts.
void Prepare(std::string& text, bool caseSensitive)
{
    // Only the prefix the trim keeps is used. For example, "abc  " becomes "abc", or "ABC" when
    // case does not count.
    const size_t kept = TrimRightText(text).size();
    if (caseSensitive)
        text.resize(kept);
    else
        text = UpperAnsi(std::string_view(text).substr(0, kept));
}

// Whether a list read packet by packet has a packet left to fetch (never for
// a detail list or while a record is being edited).
bool CanFetch(TDataSet* ds)
{
    auto* cds = qobject_cast<TClientDataSet*>(ds);
    // Only a packet-reading client data set with no master, not fully fetched and in browse state
    // can fetch.
    return cds && !cds->MasterDataSet() && !cds->AllFetched() && ds->State() == dsBrowse;
}

}  // namespace

bool TqvSearchDialog::Search(TFDBGrid* grid, const std::string& fieldName, const std::string& text,
                             bool fromBeginning, bool backward, bool wholeText, bool caseSensitive)
{
    TDataSet* ds = grid ? grid->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return false;
    ds->CheckBrowseMode();
    TField* field = ds->FindField(fieldName);
    if (!field)
        return false;

    std::string wanted = text;
    // The wanted text is folded the same way Prepare folds the cells, so the two compare alike.
    if (!caseSensitive)
        wanted = UpperAnsi(wanted);

    // A packet read on the way is reported to the grid as rows added at its
    // end (once a packet, never once a record); the hourglass shows from the
    // first one on.
    std::unique_ptr<TWaitCursor> hourglass;
    auto fetch = [&] {
        if (!CanFetch(ds))
            return false;
        // The hourglass is created at the first fetch that is actually attempted, so a search
        // within rows already read shows none.
        if (!hourglass)
            hourglass = std::make_unique<TWaitCursor>();
        return static_cast<TClientDataSet*>(ds)->GetNextPacket() > 0;
    };

    int rows = ds->RowCount();
    int row;
    if (fromBeginning && backward) {
        // Searching backward from the beginning starts at the very last row, so every remaining
        // packet is read first.
        while (fetch()) {
        }
        rows = ds->RowCount();
        row = rows - 1;
    } else if (fromBeginning) {
        row = 0;
    } else {
        const int cursor = ds->ActiveRow();
        if (cursor < 0)
            return false;
        // The record under the cursor is skipped. From cursor row 5, the search starts at 6
        // forward or 4 backward. With no current row, nothing is searched.
        row = backward ? cursor - 1 : cursor + 1;
    }

    std::string cell;
    int hit = -1;
    const auto read = [&] { cell = field->DisplayText(); };
    for (;;) {
        if (row < 0)
            break;
        if (row >= rows) {
            // Going forward, running past the rows read so far fetches one more packet and retries
            // the same row. Going backward, it never fetches.
            if (backward || !fetch())
                break;
            rows = ds->RowCount();
            continue;
        }
        cell.clear();
        // A row that ReadRow fails to read is skipped as if it did not match.
        if (ds->ReadRow(row, read)) {
            Prepare(cell, caseSensitive);
            // Whole text means the entire trimmed cell equals the wanted text. Otherwise the
            // wanted text may appear anywhere in the cell.
            if (wholeText ? cell == wanted : FindText(cell, wanted) != std::string::npos) {
                hit = row;
                break;
            }
        }
        row += backward ? -1 : 1;
    }
    // The hourglass goes before the record moves, on both the hit and the miss path.
    hourglass.reset();
    if (hit < 0)
        return false;
    // Rows count from 0 and record numbers from 1, so row 0 becomes record 1.
    ds->SetRecNo(hit + 1);
    return true;
}

// ====================================================================== the component

TqvSearchDialog::TqvSearchDialog(QObject* owner) : QObject(owner), ownMessages_(new TQvUserMessages(this)) {}

TqvSearchDialog::~TqvSearchDialog() = default;

const TQvUserMessages& TqvSearchDialog::Messages() const
{
    // The shared texts of UserIntl take precedence over the object's own defaults.
    return UserIntl ? *UserIntl->UserMessages() : *ownMessages_;
}

void TqvSearchDialog::CheckDataSet() const
{
    TDataSet* ds = SearchGrid ? SearchGrid->DataSet() : nullptr;
    if (!ds || !ds->Active())
        throw ESearchError(FromQString(Messages().DataSetInactive));
}

bool TqvSearchDialog::Execute()
{
    CheckDataSet();
    QWidget* parent = SearchGrid ? SearchGrid->window() : nullptr;
    TfrmSearchDlg window(this, parent);
    // dialog_ points at this stack window only while Execute runs. The scope guard clears it on
    // every exit, including an exception.
    dialog_ = &window;
    auto done = qScopeGuard([&] { dialog_ = nullptr; });
    window.cbbText->setEditText(LastText);
    window.setWindowTitle(Caption);
    window.chkCase->setChecked(CaseSensitive);
    window.chkWholeWords->setChecked(WholeWordsOnly);
    (Direction == sdBackward ? window.rbBackward : window.rbForward)->setChecked(true);
    (Origin == soFromBeginning ? window.rbBeginning : window.rbCursor)->setChecked(true);
    // Fields are filled after the options are set and before exec, so the window opens with the
    // first field chosen.
    window.FillFields(SortFields);
    const int result = window.exec();
    // The typed text is kept whether the window was accepted or not.
    LastText = window.cbbText->currentText();
    return result == QDialog::Accepted;
}

// ====================================================================== the window

namespace {

// The field box draws its items itself, one line of the dialog's font tall.
class FieldItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Each item is the height of a capital A in the item font plus 2 pixels.
        size.setHeight(QFontMetrics(option.font).boundingRect(QLatin1Char('A')).height() + 2);
        return size;
    }
};

QGroupBox* Group(const char* name, const QString& title, QWidget* parent)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

template <class T>
T* Named(T* widget, const char* name)
{
    // Object names let other code look widgets up with findChild.
    widget->setObjectName(name);
    return widget;
}

}  // namespace

TfrmSearchDlg::TfrmSearchDlg(TqvSearchDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner)
{
    setObjectName("frmSearchDlg");
    setWindowTitle(QStringLiteral("Find text"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);

    // These built-in texts are placeholders until showEvent applies UserIntl, if one is set.
    const TQvUserDialogInfo defaults;
    lblText = Named(new QLabel(defaults.LblSearchText, this), "lblText");
    cbbText = Named(new QComboBox(this), "cbbText");
    cbbText->setEditable(true);
    // NoInsert keeps typed searches out of the drop-down list.
    cbbText->setInsertPolicy(QComboBox::NoInsert);
    cbbText->setMinimumWidth(220);
    lblText->setBuddy(cbbText);
    btnNext = Named(new QPushButton(defaults.BtnNext, this), "btnNext");
    btnNext->setDefault(true);
    btnClose = Named(new QPushButton(defaults.BtnClose, this), "btnClose");

    grpOptions = Group("grpOptions", defaults.GrpOptions, this);
    chkCase = Named(new TQVCheckBox(grpOptions), "chkCase");
    chkWholeWords = Named(new TQVCheckBox(grpOptions), "chkWholeWords");
    chkCase->SetCaption(defaults.ChkCaseSentitive);
    chkWholeWords->SetCaption(defaults.ChkWholeWords);
    auto* options = new QVBoxLayout(grpOptions);
    options->addWidget(chkCase);
    options->addWidget(chkWholeWords);

    grpFields = Group("grpFields", defaults.GrpFields, this);
    cbbFields = Named(new QComboBox(grpFields), "cbbFields");
    cbbFields->setItemDelegate(new FieldItemDelegate(cbbFields));
    cbbFields->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbbFields->setMinimumContentsLength(12);
    auto* fields = new QVBoxLayout(grpFields);
    fields->addWidget(cbbFields);
    fields->addStretch();

    grpDirection = Group("grpDirection", defaults.GrpDirection, this);
    rbForward = Named(new TQvRadioButton(grpDirection), "rbForward");
    rbBackward = Named(new TQvRadioButton(grpDirection), "rbBackward");
    rbForward->SetCaption(defaults.RbForward);
    rbBackward->SetCaption(defaults.RbBackward);
    auto* direction = new QVBoxLayout(grpDirection);
    direction->addWidget(rbForward);
    direction->addWidget(rbBackward);

    grpOrigin = Group("grpOrigin", defaults.GrpOrigin, this);
    rbCursor = Named(new TQvRadioButton(grpOrigin), "rbCursor");
    rbBeginning = Named(new TQvRadioButton(grpOrigin), "rbBeginning");
    rbCursor->SetCaption(defaults.RbFromCursor);
    rbBeginning->SetCaption(defaults.RbFromBeginning);
    auto* origin = new QVBoxLayout(grpOrigin);
    origin->addWidget(rbCursor);
    origin->addWidget(rbBeginning);

    // The hidden list holds field names in the same order as the labels in cbbFields, so an index
    // in one finds the name in the other.
    lbFieldNames = Named(new QListWidget(this), "lbFieldNames");
    lbFieldNames->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(lblText);
    top->addWidget(cbbText, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(grpOptions, 0, 0);
    grid->addWidget(grpFields, 0, 1);
    grid->addWidget(grpDirection, 1, 0);
    grid->addWidget(grpOrigin, 1, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(top);
    left->addLayout(grid);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, Guarded(this, [this] { Next(); }));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbbFields, &QComboBox::activated, this, Guarded(this, [this](int index) { FieldChosen(index); }));
    // A click on From beginning runs BeginningClicked, without GuardedCall.
    connect(rbBeginning, &QAbstractButton::clicked, this, [this] { BeginningClicked(); });
}

void TfrmSearchDlg::FillFields(TSearchSortFields order)
{
    struct Entry {
        QString label;
        QString name;
        QString key;
    };
    std::vector<Entry> entries;
    TFDBGrid* grid = owner_ ? owner_->SearchGrid.data() : nullptr;
    TDataSet* ds = grid ? grid->DataSet() : nullptr;
    if (ds)
        for (TField* f : ds->Fields())
            if (f->Visible()) {
                Entry e{ToQString(f->DisplayLabel()), ToQString(f->FieldName()), {}};
                // The key is label, tab, then name, so equal labels are ordered by field name.
                e.key = e.label + QLatin1Char('\t') + e.name;
                entries.push_back(std::move(e));
            }
    // Without sort by name, fields stay in the data set's order. Sorting by name turns labels
    // "Name", "Code" into "Code", "Name".
    if (order == sfSortByFieldName)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Both lists are cleared and refilled together to keep their indexes aligned.
    cbbFields->clear();
    lbFieldNames->clear();
    for (const Entry& e : entries) {
        cbbFields->addItem(e.label);
        lbFieldNames->addItem(e.name);
    }
    if (!entries.empty())
        cbbFields->setCurrentIndex(0);
}

std::string TfrmSearchDlg::SelectedFieldName() const
{
    const int i = cbbFields->currentIndex();
    QListWidgetItem* item = i >= 0 ? lbFieldNames->item(i) : nullptr;
    // With no field chosen, the name is empty and Search finds no field.
    return item ? FromQString(item->text()) : std::string();
}

bool TfrmSearchDlg::SelectFieldByLabel(const QString& label)
{
    // Only an exact label match selects; otherwise the current field stays.
    const int i = cbbFields->findText(label, Qt::MatchExactly);
    if (i < 0)
        return false;
    cbbFields->setCurrentIndex(i);
    return true;
}

void TfrmSearchDlg::ApplyUserIntl(const TQvUserIntl& intl)
{
    // The font is set before the texts, so the captions are laid out in it.
    setFont(intl.DialogFont);
    const TQvUserDialogInfo& info = *intl.UserDialogInfo();
    lblText->setText(info.LblSearchText);
    btnNext->setText(info.BtnNext);
    btnClose->setText(info.BtnClose);
    grpOptions->setTitle(info.GrpOptions);
    chkCase->SetCaption(info.ChkCaseSentitive);
    chkWholeWords->SetCaption(info.ChkWholeWords);
    grpFields->setTitle(info.GrpFields);
    grpDirection->setTitle(info.GrpDirection);
    rbForward->SetCaption(info.RbForward);
    rbBackward->SetCaption(info.RbBackward);
    grpOrigin->setTitle(info.GrpOrigin);
    rbCursor->SetCaption(info.RbFromCursor);
    rbBeginning->SetCaption(info.RbFromBeginning);
}

void TfrmSearchDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Everything below runs on the first show only, so reopening the same window keeps any changes
    // OnInitDialog made.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    GuardedCall(this, [this] {
        if (owner_ && owner_->UserIntl)
            ApplyUserIntl(*owner_->UserIntl);
        // OnInitDialog runs after the language texts, so it can override them.
        if (owner_ && owner_->OnInitDialog)
            owner_->OnInitDialog(this);
    });
    // The window is resized after the captions change, then focus goes to the search text with its
    // content selected for overtyping.
    adjustSize();
    cbbText->setFocus();
    cbbText->lineEdit()->selectAll();
}

void TfrmSearchDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter anywhere presses Next (the default button), Escape presses Close.
    if (event->key() == Qt::Key_Escape) {
        // Close rejects the window, so Escape ends exec with Rejected.
        btnClose->click();
        return;
    }
    // Only a bare Enter searches. Enter with a modifier goes to the base handler.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        btnNext->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSearchDlg::FieldChosen(int index)
{
    QListWidgetItem* item = index >= 0 ? lbFieldNames->item(index) : nullptr;
    if (!item || !owner_ || !owner_->OnSelectField)
        return;
    // The handler gets the field name from the hidden list and the label from the field box.
    owner_->OnSelectField(this, FromQString(item->text()), FromQString(cbbFields->itemText(index)));
}

void TfrmSearchDlg::BeginningClicked()
{
    // Keeps one origin chosen: if the click leaves From beginning unchecked, From cursor is
    // checked.
    if (!rbBeginning->isChecked())
        rbCursor->setChecked(true);
}

void TfrmSearchDlg::Next()
{
    if (!owner_)
        return;
    // BeforeSearch runs before the text is read, so it can still change the text or the options.
    if (owner_->BeforeSearch)
        owner_->BeforeSearch(this);
    const QString text = cbbText->currentText();
    // A blank text is refused only when messages are shown; otherwise it goes on to the search.
    if (owner_->ShowMessages && text.isEmpty()) {
        MessageDlg(FromQString(owner_->Messages().SearchedTextBlank), TMsgDlgType::mtError, Buttons({mbOK}));
        cbbText->setFocus();
        return;
    }
    // Throws ESearchError when the grid has no active data set.
    owner_->CheckDataSet();
    const std::string field = SelectedFieldName();
    const std::string wanted = FromQString(text);
    TFDBGrid* grid = owner_->SearchGrid;
    const bool backward = rbBackward->isChecked();
    const bool whole = chkWholeWords->isChecked();
    const bool exact = chkCase->isChecked();
    if (rbBeginning->isChecked()) {
        const bool found = TqvSearchDialog::Search(grid, field, wanted, true, backward, whole, exact);
        // After one search from the beginning, the origin switches to the cursor, so the next
        // press continues from the hit.
        rbCursor->setChecked(true);
        // A hit from the beginning returns here without calling AfterSearch.
        if (found)
            return;
    }
    // Reached on a miss from the beginning too: the cursor has not moved, so this searches again
    // from the cursor.
    bool found = TqvSearchDialog::Search(grid, field, wanted, false, backward, whole, exact);
    if (owner_->AfterSearch)
        owner_->AfterSearch(this, found);
    if (!found && owner_->ShowMessages) {
        QString message = owner_->Messages().SearchedTextNotFound;
        // Every %s in the message is replaced with the text as typed, not the folded text.
        message.replace(QStringLiteral("%s"), text);
        MessageDlg(FromQString(message), TMsgDlgType::mtInformation, Buttons({mbOK}));
    }
}

}  // namespace zentar
