// TDataSetModel: a data set as a Qt table model, the one model every grid of
// the framework stands on.
//
// - Rows are the rows a grid shows (the view's rows in cursor order and,
//   while a record is being inserted, the new record at its place); columns
//   are the visible fields in field order. A cell is read by row position
//   (TDataSet::ReadRow): painting never moves the cursor.
// - DisplayRole is the field's DisplayText (through its OnGetText),
//   EditRole its Text; setData writes Text through the field on the cursor's
//   record, moving the cursor there first. A refused value leaves setData
//   false: its error has been shown by the exception guard, a silent abort
//   shows nothing.
// - Inserted, removed and moved rows are reported as such; whatever the data
//   set cannot describe row by row (open, close, filter, order, rows changed
//   through another cursor) resets the model. Opening costs the same for a
//   thousand rows as for a million: nothing is read until it is shown.
// - The next packet of a client data set that fetches on demand comes in
//   through canFetchMore/fetchMore.
// - cursorRowChanged follows the cursor; BindCursor keeps a view's current
//   row and the cursor together in both directions.
#pragma once

#include "platform/data/DB.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <memory>
#include <vector>

class QAbstractItemView;

namespace zentar {

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    ~TDataSetModel() override;

    // The data source the model shows (not owned) ...
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const;
    // ... or a data set, through a data source of the model's own.
    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const;

    TField* FieldAt(int column) const;
    int ColumnOf(const TField* field) const;  // -1 when the field is not a column
    // The row of the cursor's record; -1 when there is none.
    int CursorRow() const { return cursorRow_; }
    // Moves the cursor to a row, posting the record being edited first as
    // leaving it does. False when it could not (the error has been shown).
    bool MoveCursorTo(int row);
    // True while the model reports a change of its rows: a view's reaction
    // then must not move the cursor.
    bool IsChanging() const { return changing_ > 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The cursor's row after the data set moved or changed (sent even when
    // the number stays: the row under it may be another one).
    void cursorRowChanged(int row);

private:
    class Link;
    friend class Link;

    // Between the begin and the end of a reported change, rows are read as
    // they were before it.
    struct Pending {
        bool active = false;
        TRowsChange change;
    };

    bool Showing() const;
    bool Stale() const;
    void Reset();
    void ScheduleCheck() const;
    void OnRowsChanged(const TRowsChange& change);
    void OnRecordChanged(TField* field);
    void OnDataSetChanged();
    void OnScrolled();
    void OnLayoutChanged();
    void SyncCursor();
    void RepaintRow(int row, int column = -1);
    std::vector<QPointer<TField>> VisibleFields() const;
    int SourceRow(int row) const;
    QObject* GuardContext();
    bool MoveCursor(int row);

    std::unique_ptr<Link> link_;
    TDataSource* ownSource_ = nullptr;
    QPointer<TDataSet> seenDataSet_;
    QMetaObject::Connection dataSetGone_;
    uint64_t seenEpoch_ = 0;
    bool seenActive_ = false;
    int rows_ = 0;
    std::vector<QPointer<TField>> columns_;
    int cursorRow_ = -1;
    int changing_ = 0;
    Pending pending_;
    bool fetchFailed_ = false;
    mutable bool checkQueued_ = false;
    bool dying_ = false;
};

// Keeps the current row of `view` (showing `model`) and the data set's cursor
// together: the cursor moving moves the view's current row, the clerk
// choosing another row moves the cursor (posting the record being edited;
// when that is refused the view goes back to the cursor's row). Call it after
// the view got its model. The binding lives as long as the view.
QObject* BindCursor(QAbstractItemView* view, TDataSetModel* model);

}  // namespace zentar
