#include "DataSetModel.h"

#include <QKeyEvent>

#include "controls/ExceptionGuard.h"
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScopedValueRollback>

#include <algorithm>

namespace zentar {
namespace {

bool Editing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// ASCII reads the same in every code page the platform converts: those texts
// (codes, numbers, dates) skip the conversion.
QString CellText(const std::string& ansi)
{
    for (unsigned char c : ansi)
        if (c >= 0x80)
            return ToQString(ansi);
    return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

int AlignmentOf(const TField* f)
{
    switch (f->Alignment()) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

// ====================================================================== the data link

class TDataSetModel::Link : public TDataLink {
public:
    explicit Link(TDataSetModel& m) : m_(m) {}

protected:
    void ActiveChanged() override
    {
        if (!m_.dying_)
            m_.Reset();
    }
    void RecordChanged(TField* field) override
    {
        if (!m_.dying_)
            m_.OnRecordChanged(field);
    }
    void DataSetChanged() override
    {
        if (!m_.dying_)
            m_.OnDataSetChanged();
    }
    void DataSetScrolled(int) override
    {
        if (!m_.dying_)
            m_.OnScrolled();
    }
    void LayoutChanged() override
    {
        if (!m_.dying_)
            m_.OnLayoutChanged();
    }
    void RowsChanged(const TRowsChange& change) override
    {
        if (!m_.dying_)
            m_.OnRowsChanged(change);
    }

private:
    TDataSetModel& m_;
};

// ====================================================================== model

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {}

TDataSetModel::~TDataSetModel()
{
    dying_ = true;
    link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSource(TDataSource* source)
{
    if (source != ownSource_ && ownSource_) {
        // The model's own source goes once another one takes its place.
        TDataSource* own = ownSource_;
        ownSource_ = nullptr;
        link_->SetDataSource(source);
        delete own;
    } else {
        link_->SetDataSource(source);
    }
    if (Stale())
        Reset();
}

TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }

void TDataSetModel::SetDataSet(TDataSet* dataSet)
{
    if (!ownSource_) {
        auto* own = new TDataSource(this);
        own->setObjectName("dsModel");
        SetDataSource(own);
        ownSource_ = own;
    }
    ownSource_->SetDataSet(dataSet);
    if (Stale())
        Reset();
}

TDataSet* TDataSetModel::DataSet() const { return link_->DataSet(); }

TField* TDataSetModel::FieldAt(int column) const
{
    if (column < 0 || column >= static_cast<int>(columns_.size()))
        return nullptr;
    return columns_[static_cast<size_t>(column)].data();
}

int TDataSetModel::ColumnOf(const TField* field) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == field)
            return static_cast<int>(i);
    return -1;
}

QObject* TDataSetModel::GuardContext() { return parent() ? parent() : this; }

// The link's idea of "active" lags behind a data set that is being freed.
bool TDataSetModel::Showing() const { return link_->Active() && DataSet(); }

// ---------------------------------------------------------------- keeping in step

bool TDataSetModel::Stale() const
{
    TDataSet* ds = DataSet();
    bool active = Showing();
    return ds != seenDataSet_.data() || active != seenActive_ || (active && ds->RowsEpoch() != seenEpoch_);
}

std::vector<QPointer<TField>> TDataSetModel::VisibleFields() const
{
    std::vector<QPointer<TField>> out;
    TDataSet* ds = DataSet();
    if (!ds || !Showing())
        return out;
    for (TField* f : ds->Fields())
        if (f->Visible())
            out.emplace_back(f);
    return out;
}

void TDataSetModel::Reset()
{
    {
        QScopedValueRollback<int> busy(changing_, changing_ + 1);
        beginResetModel();
        pending_ = {};
        TDataSet* ds = DataSet();
        if (ds != seenDataSet_.data()) {
            // A data set freed under the grid does not tell its links.
            disconnect(dataSetGone_);
            if (ds)
                dataSetGone_ = connect(ds, &QObject::destroyed, this, [this] {
                    if (!dying_)
                        Reset();
                });
        }
        seenDataSet_ = ds;
        seenActive_ = Showing();
        rows_ = seenActive_ ? ds->RowCount() : 0;  // may bring the view up to date: epoch after it
        seenEpoch_ = seenActive_ ? ds->RowsEpoch() : 0;
        columns_ = VisibleFields();
        fetchFailed_ = false;
        endResetModel();
    }
    SyncCursor();
}

// Something read the data set and found its rows changed underneath: the
// model starts over once control is back in the event loop (not while a view
// is asking for data).
void TDataSetModel::ScheduleCheck() const
{
    if (checkQueued_)
        return;
    checkQueued_ = true;
    auto* self = const_cast<TDataSetModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->checkQueued_ = false;
            TDataSet* ds = self->DataSet();
            // (Counting the rows may itself find them changed: Stale again after it.)
            bool differs = ds && self->Showing() && ds->RowCount() != self->rows_;
            if (differs || self->Stale())
                self->Reset();
        },
        Qt::QueuedConnection);
}

void TDataSetModel::SyncCursor()
{
    TDataSet* ds = DataSet();
    int row = ds && Showing() ? ds->ActiveRow() : -1;
    if (row >= rows_)
        row = -1;
    cursorRow_ = row;
    emit cursorRowChanged(row);
}

void TDataSetModel::RepaintRow(int row, int column)
{
    int cols = static_cast<int>(columns_.size());
    if (row < 0 || row >= rows_ || cols == 0)
        return;
    if (column >= 0)
        emit dataChanged(index(row, column), index(row, column));
    else
        emit dataChanged(index(row, 0), index(row, cols - 1));
}

void TDataSetModel::OnRowsChanged(const TRowsChange& c)
{
    if (Stale() || !Showing()) {
        Reset();
        return;
    }
    TDataSet* ds = DataSet();
    int expected = rows_;
    bool valid = c.count > 0 && c.first >= 0;
    switch (c.kind) {
    case TRowsChange::Inserted:
        expected += c.count;
        valid = valid && c.first <= rows_;
        break;
    case TRowsChange::Removed:
        expected -= c.count;
        valid = valid && c.first + c.count <= rows_;
        break;
    case TRowsChange::Moved:
        valid = valid && c.count == 1 && c.first < rows_ && c.to >= 0 && c.to < rows_ && c.to != c.first;
        break;
    }
    // The change must take the model exactly to the data set's rows.
    if (!valid || ds->RowCount() != expected || Stale()) {
        Reset();
        return;
    }
    {
        QScopedValueRollback<int> busy(changing_, changing_ + 1);
        pending_ = {true, c};
        switch (c.kind) {
        case TRowsChange::Inserted:
            beginInsertRows(QModelIndex(), c.first, c.first + c.count - 1);
            pending_ = {};
            rows_ = expected;
            endInsertRows();
            break;
        case TRowsChange::Removed:
            beginRemoveRows(QModelIndex(), c.first, c.first + c.count - 1);
            pending_ = {};
            rows_ = expected;
            endRemoveRows();
            break;
        case TRowsChange::Moved:
            if (beginMoveRows(QModelIndex(), c.first, c.first, QModelIndex(), c.to > c.first ? c.to + 1 : c.to)) {
                pending_ = {};
                endMoveRows();
            } else {
                pending_ = {};
            }
            break;
        }
    }
    SyncCursor();
}

void TDataSetModel::OnRecordChanged(TField* field)
{
    if (Stale()) {
        Reset();
        return;
    }
    TDataSet* ds = DataSet();
    if (!Showing())
        return;
    RepaintRow(ds->ActiveRow(), field ? ColumnOf(field) : -1);
}

void TDataSetModel::OnDataSetChanged()
{
    TDataSet* ds = DataSet();
    bool differs = !Stale() && Showing() && ds->RowCount() != rows_;
    if (differs || Stale()) {
        Reset();
        return;
    }
    if (rows_ > 0 && !columns_.empty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    SyncCursor();
}

void TDataSetModel::OnScrolled()
{
    if (Stale()) {
        Reset();
        return;
    }
    SyncCursor();
}

void TDataSetModel::OnLayoutChanged()
{
    if (Stale()) {
        Reset();
        return;
    }
    std::vector<QPointer<TField>> now = VisibleFields();
    if (now != columns_) {
        Reset();
        return;
    }
    int cols = static_cast<int>(columns_.size());
    if (cols == 0)
        return;
    emit headerDataChanged(Qt::Horizontal, 0, cols - 1);
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, cols - 1));
}

// ---------------------------------------------------------------- reading

int TDataSetModel::SourceRow(int row) const
{
    if (!pending_.active)
        return row;
    const TRowsChange& c = pending_.change;
    switch (c.kind) {
    case TRowsChange::Inserted: return row < c.first ? row : row + c.count;
    case TRowsChange::Removed:
        if (row < c.first)
            return row;
        return row < c.first + c.count ? -1 : row - c.count;
    case TRowsChange::Moved:
        if (row == c.first)
            return c.to;
        if (c.first < c.to && row > c.first && row <= c.to)
            return row - 1;
        if (c.first > c.to && row >= c.to && row < c.first)
            return row + 1;
        return row;
    }
    return row;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    TField* f = FieldAt(index.column());
    if (!f)
        return {};
    if (role == Qt::TextAlignmentRole)
        return AlignmentOf(f);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    TDataSet* ds = DataSet();
    int row = SourceRow(index.row());
    if (!ds || row < 0)
        return {};
    std::string text;
    bool read = false;
    try {
        read = ds->ReadRow(row, [&] { text = role == Qt::DisplayRole ? f->DisplayText() : f->Text(); });
    } catch (...) {
        // A display handler that cannot show the value shows nothing; a
        // painting grid is no place for an error box.
        return QString();
    }
    if (!read || (!changing_ && Stale()))
        ScheduleCheck();
    return read ? CellText(text) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    TField* f = FieldAt(index.column());
    TDataSet* ds = DataSet();
    TDataSource* src = DataSource();
    if (f && ds && src && f->FieldKind() == fkData && !f->ReadOnly() && f->DataType() != ftDataSet &&
        ds->CanModify() && (src->AutoEdit || Editing(ds)))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        TField* f = FieldAt(section);
        if (!f)
            return {};
        if (role == Qt::DisplayRole)
            return CellText(f->DisplayLabel());
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- writing and moving

bool TDataSetModel::MoveCursor(int row)
{
    TDataSet* ds = DataSet();
    if (row == ds->ActiveRow())
        return true;
    if (Editing(ds)) {
        // Leaving the record posts it (or drops an untouched new one), which
        // may renumber the rows: the target is found again by its bookmark.
        TBookmark target = ds->RowBookmark(row);
        ds->CheckBrowseMode();
        if (target.IsValid())
            ds->GotoBookmark(target);
        return true;
    }
    ds->SetRecNo(row + 1);
    return true;
}

bool TDataSetModel::MoveCursorTo(int row)
{
    TDataSet* ds = DataSet();
    if (!ds || !Showing() || row < 0 || row >= rows_ || changing_)
        return false;
    if (row == ds->ActiveRow())
        return true;
    return GuardedCall(GuardContext(), [&] { MoveCursor(row); });
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rows_ || changing_)
        return false;
    TField* f = FieldAt(index.column());
    TDataSet* ds = DataSet();
    TDataSource* src = DataSource();
    if (!f || !ds || !src || !(flags(index) & Qt::ItemIsEditable))
        return false;
    QPointer<TField> field(f);
    return GuardedCall(GuardContext(), [&] {
        MoveCursor(index.row());
        if (!Editing(ds))
            src->Edit();
        if (!Editing(ds))
            Abort();  // the source does not edit on its own (AutoEdit off)
        if (!field)
            Abort();
        field->SetText(FromQString(value.toString()));
    });
}

// ---------------------------------------------------------------- packets

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const
{
    if (parent.isValid() || fetchFailed_ || changing_ || !Showing())
        return false;
    auto* cds = qobject_cast<TClientDataSet*>(DataSet());
    // The view asks only when the clerk reached the last fetched row, which is
    // the moment a document list fetches its next packet even when the data
    // set does not fetch on its own (FetchOnDemand off, as the forms keep it).
    return cds && !cds->MasterDataSet() && !cds->AllFetched() && !Editing(cds);
}

void TDataSetModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    auto* cds = qobject_cast<TClientDataSet*>(DataSet());
    // The rows arrive through the data set's own notification.
    if (!GuardedCall(GuardContext(), [&] { cds->GetNextPacket(); }))
        fetchFailed_ = true;  // not again on every scroll; a reset tries again
}

// ====================================================================== binding a view

namespace {

class CursorBinder : public QObject {
public:
    CursorBinder(QAbstractItemView* view, TDataSetModel* model) : QObject(view), view_(view), model_(model)
    {
        connect(model, &TDataSetModel::cursorRowChanged, this, [this](int row) { Follow(row); });
        viewObject_ = view;
        view->installEventFilter(this);
        Rebind();
    }

protected:
    // Moving down past the last fetched row brings the next packet first, so
    // the key lands on the row after it, as the cursor passes the end.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type first: while the view is being destroyed it is no longer
        // a view, and only then does it send events that are no key presses.
        if (event->type() == QEvent::KeyPress && watched == viewObject_ && model_ && bound_) {
            auto* key = static_cast<QKeyEvent*>(event);
            bool down = key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown;
            QModelIndex current = bound_->currentIndex();
            if (down && current.isValid() && current.row() == model_->rowCount() - 1 &&
                model_->canFetchMore(QModelIndex())) {
                const int row = current.row();
                model_->fetchMore(QModelIndex());
                // Fetching may reposition the cursor; the clerk's row stays.
                if (model_->CursorRow() != row && model_->MoveCursorTo(row))
                    Follow(row);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Rebind()
    {
        QItemSelectionModel* sm = view_ ? view_->selectionModel() : nullptr;
        if (sm == bound_)
            return;
        if (bound_)
            disconnect(bound_, nullptr, this, nullptr);
        bound_ = sm;
        if (sm) {
            connect(sm, &QItemSelectionModel::currentRowChanged, this,
                    [this](const QModelIndex& current, const QModelIndex&) { Chosen(current); });
            if (model_)
                Follow(model_->CursorRow());
        }
    }

    // The cursor moved: the view follows.
    void Follow(int row)
    {
        Rebind();
        if (!view_ || !bound_ || !model_ || following_)
            return;
        QModelIndex current = bound_->currentIndex();
        if (row < 0 || row >= model_->rowCount()) {
            if (current.isValid()) {
                QScopedValueRollback<bool> g(following_, true);
                bound_->clearCurrentIndex();
            }
            return;
        }
        if (current.isValid() && current.row() == row)
            return;
        QScopedValueRollback<bool> g(following_, true);
        QModelIndex target = model_->index(row, std::max(current.column(), 0));
        bound_->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view_->scrollTo(target);
    }

    // The clerk chose a row: the cursor goes there, or the view comes back.
    void Chosen(const QModelIndex& current)
    {
        if (following_ || !model_ || model_->IsChanging() || !current.isValid())
            return;
        if (current.row() == model_->CursorRow())
            return;
        if (!model_->MoveCursorTo(current.row()))
            Follow(model_->CursorRow());
    }

    QPointer<QAbstractItemView> view_;
    QObject* viewObject_ = nullptr;  // compared only, never used
    QPointer<TDataSetModel> model_;
    QPointer<QItemSelectionModel> bound_;
    bool following_ = false;
};

}  // namespace

QObject* BindCursor(QAbstractItemView* view, TDataSetModel* model)
{
    if (!view || !model)
        return nullptr;
    return new CursorBinder(view, model);
}

}  // namespace zentar
