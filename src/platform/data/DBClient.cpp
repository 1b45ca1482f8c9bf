/*
 * Keeps a client data set's rows in memory as a tree of row sets, one Tree shared by the data set,
 * its clones and its nested data sets, and implements the view operations TDataSet calls. Each
 * change to the rows bumps the tree's version. A cursor whose seenVersion_ lags rebuilds its view
 * in SyncView or MasterMoved: the rows of its store that are not deleted and pass the filter,
 * stable-sorted by the active index. InternalPost, InternalDelete and the reconcile setters log a
 * snapshot of the row's prior state, which UndoLastChange, RevertRecord and CancelUpdates use to
 * restore it. ApplyUpdates sends a delta of the changed rows to the provider and merges the
 * accepted rows; each refused row in the error packet goes through ReconcileOne and then
 * ApplyAction. TErrorPacketBuilder builds, on the provider side, an error packet shaped like the
 * delta.
 */
#include "platform/data/DBClient.h"

#include <QScopeGuard>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace zentar {

EReconcileError::EReconcileError(std::string message, int errorCode, int previousError, std::string context)
    : EDatabaseError(std::move(message)), errorCode_(errorCode), previousError_(previousError),
      context_(std::move(context))
{
}
EReconcileError::~EReconcileError() = default;

TProvider::~TProvider() = default;
// A provider that takes no custom requests answers each one with an empty Variant.
Variant TProvider::DataRequest(const Variant&) { return Variant(); }
TProviderSource::~TProviderSource() = default;

namespace {

// Case-insensitive membership test on a ";"-split name list; the length check skips CompareAnsi
// for names of a different size.
bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    for (const auto& n : names)
        if (n.size() == name.size() && CompareAnsi(n, name, true) == 0)
            return true;
    return false;
}

bool IsEditing(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Every row set nested (at any depth) in a row's values.
void NestedSets(const TRowValues& values, std::unordered_set<const TRowSet*>& out)
{
    // Recursion follows each nested cell into its rows, so a document's lines and their own nested
    // rows all land in `out`; null nested cells are skipped.
    for (size_t i = 0; i < values.Count(); ++i)
        if (values.Kind(i) == TCellKind::Nested && values.Nested(i)) {
            const TRowSet& set = *values.Nested(i);
            out.insert(&set);
            for (const auto& r : set.rows)
                NestedSets(r->values, out);
        }
}

}  // namespace

// ====================================================================== change log

struct TClientDataSet::Change {
    // One change-log entry, holding enough of the row's prior state for UndoLastChange to put it
    // back exactly; an insert keeps no snapshot because undoing it removes the row.
    enum Kind { Insert, Modify, Delete };
    // The row set that holds the row: InScope compares it with a detail's store, and undoing an
    // insert erases the row from it.
    TRowSet* set = nullptr;
    TDataRow* row = nullptr;
    Kind kind = Modify;
    // The row as it was before the change (not for inserts).
    TRowValues values;
    // The row's original values at the time of the change, copied, so undo also restores whether
    // the row had a first-modification snapshot.
    std::unique_ptr<TRowValues> original;
    // Status and inserted flag before the change; restoring them turns a row that this change
    // first modified back into an unmodified one.
    TUpdateStatus status = usUnmodified;
    bool inserted = false;
};

// What the cursors of one data set (its clones and nested data sets) share.
struct TClientDataSet::Tree {
    // Layout and root rows of the top-level data set; details and clones hold the same Tree, so
    // one log covers every nesting level.
    TLayoutPtr layout;
    TRowSetPtr root;
    // Changes in the order they were made, at all levels; a detail's ChangeCount and
    // UndoLastChange consider only the entries for its current store.
    std::vector<Change> log;
    // Ids handed out by BuildDelta to rows entering a delta, so that error rows returned by the
    // provider can be found again through FindRow; a row id of 0 means none has been assigned yet.
    uint32_t nextId = 1;
    uint64_t version = 1;  // changes whenever rows change, so that other cursors rebuild
    std::shared_ptr<TProvider> provider;
    Variant request;
    // Rows received from the provider so far, which is also the offset of the next GetRecords
    // request.
    int64_t fetched = 0;
    // Set once paging is off or a packet came back short; FetchPacket then asks for nothing more.
    bool allFetched = true;
};

// One compiled index column: the cell position in the layout, descending, case-insensitive.
struct TClientDataSet::SortKey {
    size_t cell;
    bool desc;
    bool ci;
};

TClientDataSet::TClientDataSet(QObject* owner) : TDataSet(owner) {}

TClientDataSet::~TClientDataSet()
{
    // Closed without events: the owner is going away.
    if (master_)
        master_->details_.erase(std::remove(master_->details_.begin(), master_->details_.end(), this),
                                master_->details_.end());
    // The view holds raw pointers into the tree, so it is cleared before this cursor's share of
    // the tree is released.
    view_.clear();
    tree_.reset();
}

// A data set is a detail whenever it names a master nested field, even while master_ is null
// (InternalOpen reports that the master is gone).
bool TClientDataSet::IsDetail() const { return !masterFieldName_.empty(); }

// Follows master links up to the top-level data set, the one that owns the tree's root and applies
// updates.
TClientDataSet& TClientDataSet::Top()
{
    TClientDataSet* t = this;
    while (t->master_)
        t = t->master_;
    return *t;
}

// `kind` is a Change::Kind passed as int. Modify and Delete snapshot the row's values, original,
// status and inserted flag as they are now, so callers log before they change the row.
void TClientDataSet::Log(TRowSet* set, TDataRow* row, int kind)
{
    Change c;
    c.set = set;
    c.row = row;
    c.kind = static_cast<Change::Kind>(kind);
    if (c.kind != Change::Insert) {
        c.values = row->values;
        c.original = row->original ? std::make_unique<TRowValues>(*row->original) : nullptr;
        c.status = row->status;
        c.inserted = row->inserted;
    }
    tree_->log.push_back(std::move(c));
}

// Advancing the shared version makes every other cursor on the tree see its view as stale; the
// caller refreshes its own view itself (RebuildView or ResyncAfterChange).
void TClientDataSet::Bump() { ++tree_->version; }

// A top-level data set sees the whole log; a detail sees only changes made in the row set it
// currently shows, the lines of its master's current record.
bool TClientDataSet::InScope(const Change& c) const { return !IsDetail() || c.set == store_.get(); }

// Drops every log entry for the row, so the log keeps no pointer to a row that is reverted or
// removed.
void TClientDataSet::ForgetRow(const TDataRow* row)
{
    auto& log = tree_->log;
    log.erase(std::remove_if(log.begin(), log.end(), [row](const Change& c) { return c.row == row; }), log.end());
}

// Drops the log entries of every row inside the nested sets of `values`, at any depth, for a
// parent row that goes away together with its lines.
void TClientDataSet::ForgetNested(const TRowValues& values)
{
    std::unordered_set<const TRowSet*> sets;
    NestedSets(values, sets);
    if (sets.empty())
        return;
    auto& log = tree_->log;
    log.erase(std::remove_if(log.begin(), log.end(), [&](const Change& c) { return sets.count(c.set) != 0; }),
              log.end());
}

// ====================================================================== opening

std::shared_ptr<TProvider> TClientDataSet::ResolveProvider()
{
    // Order of choice: the provider_ set directly, then a provider found by name on RemoteServer.
    // A name the server does not know is an error, not a fallback; with neither source set,
    // opening fails.
    if (provider_)
        return provider_;
    if (RemoteServer && !ProviderName.empty()) {
        if (auto p = RemoteServer->FindProvider(ProviderName))
            return p;
        throw EDatabaseError(objectName().toStdString() + ": provider '" + ProviderName + "' not found");
    }
    throw EDatabaseError(objectName().toStdString() + ": Missing data provider or data packet");
}

// The request is kept in request_ and sent again as the request of the GetRecords call made at
// open.
Variant TClientDataSet::DataRequest(const Variant& request)
{
    request_ = request;
    return ResolveProvider()->DataRequest(request);
}

// Starts a fresh Tree for the packet, so a reopened data set shares nothing with cursors on its
// earlier rows; a packet without rows opens empty.
void TClientDataSet::OpenFromPacket(TDataPacket packet)
{
    if (packet.kind != TPacketKind::Data)
        throw EDatabaseError(objectName().toStdString() + ": a data packet was expected");
    tree_ = std::make_shared<Tree>();
    tree_->layout = packet.layout;
    tree_->root = packet.rows ? packet.rows : std::make_shared<TRowSet>();
    layout_ = packet.layout;
    store_ = tree_->root;
    // Fields are bound to the layout before the view is built, because RebuildView runs the filter
    // on each row.
    BindDataFields(*layout_);
    RebuildView();
}

void TClientDataSet::InternalOpen()
{
    // Rows come from four sources, tried in order: a tree handed over by CloneCursor, the master's
    // nested field for a detail, a packet left by CreateDataSet or SetData, and last the provider.
    if (cloneTree_) {
        tree_ = std::move(cloneTree_);
        store_ = std::move(cloneStore_);
        layout_ = std::move(cloneLayout_);
        BindDataFields(*layout_);
        RebuildView();
        return;
    }
    // A detail opens its master first and shares the master's Tree; its store is the nested row
    // set of the master's current record, null when the master has no record.
    if (IsDetail()) {
        if (!master_)
            throw EDatabaseError(objectName().toStdString() + ": the master data set is gone");
        if (!master_->Active())
            master_->Open();
        const TRecordLayout* ml = master_->DataLayout();
        int i = ml ? ml->IndexOf(masterFieldName_) : -1;
        if (i < 0 || ml->fields[static_cast<size_t>(i)].type != ftDataSet)
            throw EDatabaseError(objectName().toStdString() + ": the master has no nested field '" + masterFieldName_ +
                                 "'");
        masterFieldIndex_ = i;
        layout_ = ml->fields[static_cast<size_t>(i)].nested;
        tree_ = master_->tree_;
        store_ = MasterSet();
        BindDataFields(*layout_);
        RebuildView();
        return;
    }
    // The packet is used once: it is taken out before opening, so a later Close and Open go to the
    // provider instead.
    if (pendingPacket_) {
        TDataPacket p = std::move(*pendingPacket_);
        pendingPacket_.reset();
        OpenFromPacket(std::move(p));
        return;
    }
    std::shared_ptr<TProvider> provider = ResolveProvider();
    // The first packet asks for PacketRecords rows from offset 0; a negative PacketRecords asks
    // for all of them.
    TFetchRequest req{PacketRecords, 0, request_};
    int recs = 0;
    TDataPacket p = PacketFromVariant(provider->GetRecords(req, recs));
    size_t n = p.rows ? p.rows->rows.size() : 0;
    if (PacketRecords >= 0 && n > static_cast<size_t>(PacketRecords))
        throw EDatabaseError(objectName().toStdString() + ": the provider sent more rows than asked for");
    OpenFromPacket(std::move(p));
    tree_->provider = provider;
    tree_->request = request_;
    tree_->fetched = static_cast<int64_t>(n);
    // Worked cases: PacketRecords -1 gives all fetched; 50 asked and 50 received means more may
    // follow; 50 asked and 37 received means done. PacketRecords 0 leaves allFetched false, and
    // FetchPacket then asks for the rest.
    tree_->allFetched = PacketRecords < 0 || (PacketRecords > 0 && n < static_cast<size_t>(PacketRecords));
}

// serverRow_ and overrideRow_ point into the tree and are cleared with it; seenVersion_ 0 matches
// no version, because versions start at 1.
void TClientDataSet::InternalClose()
{
    view_.clear();
    store_.reset();
    layout_.reset();
    tree_.reset();
    overrideRow_ = nullptr;
    serverRow_ = nullptr;
    seenVersion_ = 0;
}

// Builds a layout from the data set's data fields (computed fields are left out) and reopens on an
// empty packet of that layout, through pendingPacket_.
void TClientDataSet::CreateDataSet()
{
    if (IsDetail())
        throw EDatabaseError(objectName().toStdString() + ": a nested data set takes its rows from its master");
    auto layout = std::make_shared<TRecordLayout>();
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkData)
            continue;
        TFieldDesc d;
        d.name = f->FieldName();
        d.type = f->DataType();
        // Only string fields carry a size into the layout.
        d.size = d.type == ftString ? f->Size() : 0;
        // Required and ReadOnly become layout flags; a nested field is not marked read-only in the
        // layout.
        d.flags = static_cast<uint8_t>((f->Required() ? pfRequired : 0) | (f->ReadOnly() && d.type != ftDataSet ? pfReadOnly : 0));
        if (d.type == ftDataSet) {
            // A nested field must be given its layout in advance through NestedLayoutDef; without
            // one, creation fails.
            d.nested = static_cast<TDataSetField*>(f)->NestedLayoutDef;
            if (!d.nested)
                throw EDatabaseError(objectName().toStdString() + ": nested field '" + d.name + "' has no layout");
        }
        layout->fields.push_back(std::move(d));
    }
    // Layout errors from the packet layer are raised again as EDatabaseError, with the data set's
    // name in front.
    try {
        ValidateLayout(*layout);
    } catch (const EPacketError& e) {
        throw EDatabaseError(objectName().toStdString() + ": " + e.Message());
    }
    // The Open below runs InternalOpen, which finds the pending packet and opens on it.
    Close();
    pendingPacket_ = std::make_unique<TDataPacket>();
    pendingPacket_->layout = layout;
    pendingPacket_->rows = std::make_shared<TRowSet>();
    Open();
}

void TClientDataSet::SetData(const Variant& packet)
{
    if (IsDetail())
        throw EDatabaseError(objectName().toStdString() + ": a nested data set takes its rows from its master");
    // The packet is parsed before Close, so a malformed packet throws while the data set is still
    // open on its old rows.
    TDataPacket p = PacketFromVariant(packet);
    if (p.kind != TPacketKind::Data)
        throw EDatabaseError(objectName().toStdString() + ": a data packet was expected");
    Close();
    pendingPacket_ = std::make_unique<TDataPacket>(std::move(p));
    Open();
}

// Deep-copies the rows that are not deleted, recursing into nested cells so the copy shares no row
// set with the tree; only values are carried into the new rows.
TRowSetPtr TClientDataSet::DataCopy(const TRecordLayout& layout, const TRowSet& set) const
{
    auto out = std::make_shared<TRowSet>();
    out->rows.reserve(set.rows.size());
    for (const auto& row : set.rows) {
        if (row->status == usDeleted)
            continue;
        auto r = std::make_unique<TDataRow>();
        r->values = row->values;
        for (size_t i = 0; i < layout.fields.size(); ++i)
            if (layout.fields[i].type == ftDataSet) {
                const TRowSetPtr& sub = row->values.Nested(i);
                // A null nested cell becomes an empty row set in the copy.
                r->values.SetNested(i, sub ? DataCopy(*layout.fields[i].nested, *sub) : std::make_shared<TRowSet>());
            }
        out->rows.push_back(std::move(r));
    }
    return out;
}

// The packet holds this cursor's store, which for a detail is only the lines of the master's
// current record, with edits as current values and deleted rows left out.
Variant TClientDataSet::Data()
{
    CheckActive();
    TDataPacket p;
    p.layout = layout_;
    p.rows = store_ ? DataCopy(*layout_, *store_) : std::make_shared<TRowSet>();
    return PacketToVariant(p);
}

void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    Cancel();
    if (IsDetail())
        throw EDatabaseError(objectName().toStdString() + ": empty a nested data set through its master");
    // All rows and the whole log go at once, with no log entry, so the removal can be neither
    // undone nor applied as deletions.
    tree_->root->rows.clear();
    tree_->log.clear();
    store_ = tree_->root;
    Bump();
    ResyncAfterChange(nullptr);
}

// ====================================================================== paging

bool TClientDataSet::AllFetched() const { return !tree_ || tree_->allFetched; }

// Appends the provider's next packet to the root; the request starts at t.fetched. The packet must
// be a data packet of the same layout shape.
int TClientDataSet::FetchPacket()
{
    Tree& t = *tree_;
    if (t.allFetched || !t.provider)
        return 0;
    // A PacketRecords of 0 or less asks for all remaining rows (count -1).
    TFetchRequest req{PacketRecords > 0 ? PacketRecords : -1, t.fetched, t.request};
    int recs = 0;
    TDataPacket p = PacketFromVariant(t.provider->GetRecords(req, recs));
    if (p.kind != TPacketKind::Data || !p.layout->SameShape(*t.layout))
        throw EDatabaseError(objectName().toStdString() + ": the provider's next packet does not match the data set's layout");
    size_t n = p.rows ? p.rows->rows.size() : 0;
    if (req.count >= 0 && n > static_cast<size_t>(req.count))
        throw EDatabaseError(objectName().toStdString() + ": the provider sent more rows than asked for");
    t.root->rows.reserve(t.root->rows.size() + n);
    for (size_t i = 0; i < n; ++i)
        t.root->rows.push_back(std::move(p.rows->rows[i]));
    t.fetched += static_cast<int64_t>(n);
    // A short packet ends paging: asking for 50 and receiving 12 means the provider has no more.
    if (req.count < 0 || n < static_cast<size_t>(req.count))
        t.allFetched = true;
    // Whether this cursor's view was current before the bump; only a current view may be extended
    // in place.
    bool current = seenVersion_ == t.version;
    Bump();
    // A plain view grows by the new rows; a sorted or filtered one is rebuilt.
    if (current && store_ == t.root && indexName_.empty() && indexFieldNames_.empty() && !Filtered()) {
        // Example: with 100 rows in view and 50 fetched, the change is reported as Inserted at 100
        // with a count of 50.
        size_t first = view_.size();
        for (size_t i = t.root->rows.size() - n; i < t.root->rows.size(); ++i)
            view_.push_back(t.root->rows[i].get());
        // Marks the extended view as current, so SyncView leaves it alone; other cursors see the
        // new version and rebuild.
        seenVersion_ = t.version;
        if (n > 0)
            RowsChanged(TRowsChange::Inserted, first, n);
    }
    return static_cast<int>(n);
}

// TDataSet's hook for on-demand paging. Nothing is fetched for a detail, while a record is edited
// or inserted, or once the provider is exhausted. True only if the cursor now sees more rows, so a
// packet whose rows the filter rejects gives false.
bool TClientDataSet::FetchMoreRows()
{
    if (!FetchOnDemand || IsDetail() || !tree_ || tree_->allFetched || IsEditing(State()))
        return false;
    size_t before = view_.size();
    FetchPacket();
    // Rebuilds a sorted or filtered view that FetchPacket could not extend in place.
    SyncView();
    return view_.size() > before;
}

int TClientDataSet::GetNextPacket()
{
    CheckActive();
    if (IsDetail())
        return 0;
    if (IsEditing(State()))
        throw EDatabaseError(objectName().toStdString() + ": cannot fetch rows while a record is being edited");
    // The current row is taken before fetching so that a rebuilt view can put the cursor back on
    // it.
    TDataRow* keep = CurrentRow();
    int n = FetchPacket();
    if (n <= 0)
        return n;
    // An unchanged seenVersion_ means FetchPacket extended the view in place.
    if (seenVersion_ == tree_->version) {
        // The rows went on the end of the view: the cursor's row stays where it was.
        PlaceCursor(Position());
        DataEvent(deDataSetChange);
        NotifyDetails();
    } else
        ResyncAfterChange(keep);
    return n;
}

// ====================================================================== the view

TRowSetPtr TClientDataSet::MasterSet()
{
    // Returns the nested set at the master's record values: its edit buffer while it edits or
    // inserts, else its current row. Lines entered under a master record being inserted therefore
    // go into the empty set that InternalInitRecord gave the buffer. Null when the master is
    // closed, the field is unbound or there is no record.
    if (!master_ || !master_->Active() || masterFieldIndex_ < 0)
        return nullptr;
    const TRowValues* v = master_->RecordValues();
    if (!v || static_cast<size_t>(masterFieldIndex_) >= v->Count())
        return nullptr;
    return v->Nested(static_cast<size_t>(masterFieldIndex_));
}

// IndexName's definition takes precedence; without it, IndexFieldNames gives plain ascending,
// case-sensitive keys. Example: fields "NAME;QTY", descFields "QTY", options 0 sorts NAME
// ascending and QTY descending.
std::vector<TClientDataSet::SortKey> TClientDataSet::CompileIndex() const
{
    std::string fields, desc, ci;
    unsigned options = 0;
    if (!indexName_.empty()) {
        const TIndexDef* def = IndexDefs.Find(indexName_);
        if (!def)
            throw EDatabaseError(objectName().toStdString() + ": Index '" + indexName_ + "' not found");
        fields = def->fields;
        desc = def->descFields;
        ci = def->caseInsFields;
        options = def->options;
    } else
        fields = indexFieldNames_;
    std::vector<SortKey> keys;
    // A closed data set compiles no keys, but an unknown index name is still reported first.
    if (!layout_)
        return keys;
    std::vector<std::string> descList = SplitList(desc, ';'), ciList = SplitList(ci, ';');
    for (const std::string& name : SplitList(fields, ';')) {
        int i = layout_->IndexOf(name);
        if (i < 0)
            throw EDatabaseError(objectName().toStdString() + ": Field '" + name + "' not found");
        if (layout_->fields[static_cast<size_t>(i)].type == ftDataSet)
            throw EDatabaseError(objectName().toStdString() + ": nested field '" + name + "' cannot be indexed");
        // A key descends when it is listed in descFields, or when ixDescending is set and
        // descFields is empty.
        bool d = (options & ixDescending) && (descList.empty() || Listed(descList, name));
        if (!(options & ixDescending) && Listed(descList, name))
            d = true;
        // Case-insensitive for all keys when ixCaseInsensitive is set and caseInsFields is empty;
        // otherwise only for the keys listed there.
        bool c = ((options & ixCaseInsensitive) && ciList.empty()) || Listed(ciList, name);
        keys.push_back({static_cast<size_t>(i), d, c});
    }
    return keys;
}

namespace {

// Cells are compared by a's kind; kinds other than int, float and text compare equal, which leaves
// the order to the next key or to the stable sort.
int CompareCells(const TRowValues& a, const TRowValues& b, size_t i, bool ci)
{
    TCellKind ka = a.Kind(i), kb = b.Kind(i);
    bool na = ka == TCellKind::Null || ka == TCellKind::Unassigned;
    bool nb = kb == TCellKind::Null || kb == TCellKind::Unassigned;
    // Null and unassigned cells are equal to each other and sort before any value.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);  // nulls first
    switch (ka) {
    case TCellKind::Int: return a.Int(i) < b.Int(i) ? -1 : (a.Int(i) > b.Int(i) ? 1 : 0);
    case TCellKind::Float: return a.Float(i) < b.Float(i) ? -1 : (a.Float(i) > b.Float(i) ? 1 : 0);
    case TCellKind::Text: return CompareAnsi(a.Text(i), b.Text(i), ci);
    default: return 0;
    }
}

}  // namespace

// Rows not deleted that pass the filter, in store order, then sorted; seenVersion_ is set first,
// to the version the rebuild reflects.
void TClientDataSet::RebuildView()
{
    view_.clear();
    seenVersion_ = tree_ ? tree_->version : 0;
    if (!store_)
        return;
    view_.reserve(store_->rows.size());
    for (const auto& r : store_->rows)
        if (r->status != usDeleted && RowAccepted(*r))
            view_.push_back(r.get());
    std::vector<SortKey> keys = CompileIndex();
    if (keys.empty())
        return;
    // A stable sort keeps rows with equal keys in store order, which is where InternalPost placed
    // an inserted row.
    std::stable_sort(view_.begin(), view_.end(), [&keys](const TDataRow* a, const TDataRow* b) {
        for (const SortKey& k : keys) {
            int c = CompareCells(a->values, b->values, k.cell, k.ci);
            // The first key that differs decides; for a descending key the larger cell comes
            // first.
            if (c != 0)
                return k.desc ? c > 0 : c < 0;
        }
        return false;
    });
}

// A linear search that returns view_.size() when the row is not in the view (filtered out, deleted
// or in another store); callers test for that.
size_t TClientDataSet::ViewIndexOf(const TDataRow* row) const
{
    auto it = std::find(view_.begin(), view_.end(), row);
    return static_cast<size_t>(it - view_.begin());
}

bool TClientDataSet::SyncView()
{
    // While overrideRow_ is set, a reconcile handler is running and the view stays as it is.
    if (!Active() || !tree_ || overrideRow_)
        return false;
    TRowSetPtr cur = IsDetail() ? MasterSet() : tree_->root;
    if (cur == store_ && seenVersion_ == tree_->version)
        return false;
    bool moved = cur != store_;
    // On the same store the cursor stays on its row if that row is still visible; otherwise it
    // keeps its index, clamped to the last row (pos 7 in a view shrunk to 5 rows becomes 4). A new
    // store starts at row 0.
    TDataRow* keep = !moved && pos_ < view_.size() ? view_[pos_] : nullptr;
    std::vector<TDataRow*> before;
    before.swap(view_);
    store_ = cur;
    RebuildView();
    // A rebuild that gives the same rows in the same order is not counted as a reset, so a grid
    // need not start over.
    if (moved || before != view_)
        NoteRowsReset();
    size_t n = view_.size();
    size_t pos = moved ? 0 : std::min(pos_, n ? n - 1 : 0);
    if (keep) {
        size_t i = ViewIndexOf(keep);
        if (i < n)
            pos = i;
    }
    pos_ = pos;
    // pos_ and the flags are set directly with no scroll events; bof/eof are reset only for a new
    // store or an empty view.
    if (moved || n == 0) {
        bof_ = true;
        eof_ = n == 0;
    }
    return true;
}

// Called when the filter changes: a zero seenVersion_ matches no version, so SyncView rebuilds
// although the tree did not change.
void TClientDataSet::ViewChanged()
{
    if (tree_)
        seenVersion_ = 0;  // rebuilt on the next access
    SyncView();
}

void TClientDataSet::SetIndexFieldNames(const std::string& names)
{
    // IndexFieldNames and IndexName exclude each other, so setting one clears the other; field
    // names are checked only when CompileIndex runs.
    indexFieldNames_ = names;
    indexName_.clear();
    ReorderAfterIndexChange();
}

void TClientDataSet::SetIndexName(const std::string& name)
{
    // An unknown name is refused before anything changes; an empty name removes the index.
    if (!name.empty() && !IndexDefs.Find(name))
        throw EDatabaseError(objectName().toStdString() + ": Index '" + name + "' not found");
    indexName_ = name;
    indexFieldNames_.clear();
    ReorderAfterIndexChange();
}

// The rows take the new order; the cursor stays on its row.
void TClientDataSet::ReorderAfterIndexChange()
{
    // A closed data set only stores the setting; CompileIndex checks it at open.
    if (!Active())
        return;
    CheckBrowseMode();
    TDataRow* keep = CurrentRow();
    // A zero seenVersion_ makes the resync rebuild the view with the new keys.
    seenVersion_ = 0;
    ResyncAfterChange(keep);
}

// ====================================================================== editing

void TClientDataSet::CheckInsertAllowed()
{
    // A line needs a document: while the master has no current record there is no nested set to
    // insert into.
    if (IsDetail() && !MasterSet())
        throw EDatabaseError(objectName().toStdString() + ": the master data set has no current record");
}

// Every cell is reset, and each nested field gets its own empty row set, so a detail following the
// new record has a store to post lines into.
void TClientDataSet::InternalInitRecord(TRowValues& buffer)
{
    buffer.Reset(layout_->fields.size());
    for (size_t i = 0; i < layout_->fields.size(); ++i)
        if (layout_->fields[i].type == ftDataSet)
            buffer.SetNested(i, std::make_shared<TRowSet>());
}

size_t TClientDataSet::InternalPost(TRowValues& buffer, bool inserting, size_t insertAt)
{
    // Syncs first so that store_ is the set of the master's current record and insertAt counts in
    // the current view.
    SyncView();
    if (!store_)
        throw EDatabaseError(objectName().toStdString() + ": the master data set has no current record");
    TDataRow* row;
    if (inserting) {
        auto r = std::make_unique<TDataRow>();
        r->values = std::move(buffer);
        r->status = usInserted;
        r->inserted = true;
        row = r.get();
        auto& rows = store_->rows;
        auto at = rows.end();
        // insertAt is a view position: the row goes into the store just before that view row, or
        // at the store's end past the view; a sorted view then moves it to its sorted place.
        if (insertAt < view_.size()) {
            TDataRow* before = view_[insertAt];
            at = std::find_if(rows.begin(), rows.end(), [before](const auto& p) { return p.get() == before; });
        }
        rows.insert(at, std::move(r));
        // An insert is logged after the row is stored, with nothing to snapshot; a modify, below,
        // is logged before the values change.
        Log(store_.get(), row, Change::Insert);
    } else {
        row = pos_ < view_.size() ? view_[pos_] : nullptr;
        if (!row)
            throw EDatabaseError(objectName().toStdString() + ": Record not found");
        Log(store_.get(), row, Change::Modify);
        // Only the first modification saves original values, so original keeps the state the
        // server last saw through later edits.
        if (row->status == usUnmodified) {
            row->original = std::make_unique<TRowValues>(row->values);
            row->status = usModified;
        }
        row->values = std::move(buffer);
    }
    Bump();
    // A posted line is a change of its master's record too: a master whose
    // fields are untouched must still be posted, not cancelled.
    if (master_ && IsEditing(master_->State()))
        master_->modified_ = true;
    // Returns the stored row's view position. A row the filter rejects is not in the view, so the
    // position falls back to insertAt clamped to the last row: insertAt 9 in a 6-row view gives 5,
    // and an empty view gives 0.
    RebuildView();
    size_t i = ViewIndexOf(row);
    if (i < view_.size())
        return i;
    return view_.empty() ? 0 : std::min(insertAt, view_.size() - 1);
}

void TClientDataSet::InternalDelete(size_t pos)
{
    SyncView();
    if (pos >= view_.size())
        throw EDatabaseError(objectName().toStdString() + ": Record not found");
    TDataRow* row = view_[pos];
    Log(store_.get(), row, Change::Delete);
    // Deleting only marks the row, which stays in its store for the delta and for undo;
    // RebuildView leaves it out of the view.
    row->status = usDeleted;
    Bump();
    if (master_ && IsEditing(master_->State()))
        master_->modified_ = true;
    RebuildView();
}

void TClientDataSet::InternalCancel(TRowValues& buffer, bool inserting)
{
    // Lines entered under a new record that is abandoned go with it.
    if (inserting && tree_) {
        // Log entries for lines in the abandoned buffer's nested sets are removed, since those
        // rows cannot be reached any more; the bump makes cursors on the tree rebuild.
        ForgetNested(buffer);
        Bump();
    }
}

void TClientDataSet::MasterMoved()
{
    // A detail closes with its master and reopens when the master opens again, but only when it
    // closed for that reason (reopenWithMaster_).
    if (!master_)
        return;
    if (!master_->Active()) {
        if (Active()) {
            reopenWithMaster_ = true;
            Close();
        }
        return;
    }
    if (!Active()) {
        if (reopenWithMaster_) {
            reopenWithMaster_ = false;
            Open();
        }
        return;
    }
    // The master may have reopened on a new Tree, and the detail follows it.
    if (tree_ != master_->tree_)
        tree_ = master_->tree_;
    TRowSetPtr cur = MasterSet();
    bool moved = cur != store_;
    if (!moved && seenVersion_ == tree_->version)
        return;
    // A different document abandons any line being edited, since the edit buffer belongs to the
    // old set.
    if (moved && IsEditing(State()))
        Cancel();
    TDataRow* keep = !moved && pos_ < view_.size() ? view_[pos_] : nullptr;
    std::vector<TDataRow*> before;
    before.swap(view_);
    store_ = cur;
    RebuildView();
    if (moved || before != view_)
        NoteRowsReset();
    // A new document puts the cursor on its first line and sends AfterScroll; a refresh keeps the
    // cursor on its row, or at its old position when the row is gone.
    if (moved)
        SetPosition(0, true, view_.empty());
    else {
        size_t i = keep ? ViewIndexOf(keep) : pos_;
        PlaceCursor(i < view_.size() ? i : pos_);
    }
    DataEvent(deDataSetChange);
    NotifyDetails();
    if (moved)
        DoAfterScroll();
}

// ====================================================================== nested and clones

TDataSetField* TClientDataSet::DataSetField() const
{
    // The master's field of that name when it is a TDataSetField; null for a top-level data set.
    return master_ ? qobject_cast<TDataSetField*>(master_->FindField(masterFieldName_)) : nullptr;
}

void TClientDataSet::SetDataSetField(TDataSetField* field)
{
    // Closes and detaches from any master. Given a field, it registers as a detail of the field's
    // data set, which must be another TClientDataSet; opening is left to the caller.
    Close();
    if (master_)
        master_->details_.erase(std::remove(master_->details_.begin(), master_->details_.end(), this),
                                master_->details_.end());
    master_ = nullptr;
    masterFieldName_.clear();
    masterFieldIndex_ = -1;
    reopenWithMaster_ = false;
    if (!field)
        return;
    auto* m = qobject_cast<TClientDataSet*>(&field->DataSet());
    if (!m || m == this)
        throw EDatabaseError(objectName().toStdString() + ": the nested field must belong to another client data set");
    master_ = m;
    masterFieldName_ = field->FieldName();
    m->details_.push_back(this);
}

void TClientDataSet::CloneCursor(TClientDataSet& source, bool reset, bool keepSettings)
{
    // Both cursors share one Tree, so rows, log and version are common, while position, index and
    // filter belong to each cursor; a cloned detail follows the same master.
    if (!source.Active())
        throw EDatabaseError(objectName().toStdString() + ": cannot clone a closed data set");
    // Drops any earlier master link; SetDataSetField also closes this data set.
    SetDataSetField(nullptr);
    if (source.IsDetail() && source.master_) {
        master_ = source.master_;
        masterFieldName_ = source.masterFieldName_;
        masterFieldIndex_ = source.masterFieldIndex_;
        master_->details_.push_back(this);
    }
    // reset clears index and filtering, keepSettings keeps this data set's own, and otherwise the
    // source's index, filter and filter event are copied.
    if (reset) {
        indexName_.clear();
        indexFieldNames_.clear();
        filtered_ = false;
    } else if (!keepSettings) {
        IndexDefs = source.IndexDefs;
        indexName_ = source.indexName_;
        indexFieldNames_ = source.indexFieldNames_;
        filter_ = source.filter_;
        filterTree_ = source.filterTree_;
        filtered_ = source.filtered_;
        filterOptions_ = source.filterOptions_;
        OnFilterRecord = source.OnFilterRecord;
    }
    provider_ = source.provider_;
    // The tree is handed over through the clone members, which InternalOpen consumes.
    cloneTree_ = source.tree_;
    cloneStore_ = source.store_;
    cloneLayout_ = source.layout_;
    Open();
}

// ====================================================================== change log operations

int TClientDataSet::ChangeCount()
{
    // Counts log entries, not rows: a row edited three times counts three. A detail syncs first,
    // so that only entries for its current lines count.
    if (!Active() || !tree_)
        return 0;
    SyncView();
    return static_cast<int>(std::count_if(tree_->log.begin(), tree_->log.end(),
                                          [this](const Change& c) { return InScope(c); }));
}

TUpdateStatus TClientDataSet::UpdateStatus()
{
    // A record being inserted reports usInserted before it is stored.
    if (State() == dsInsert)
        return usInserted;
    TDataRow* row = Active() ? CurrentRow() : nullptr;
    return row ? row->status : usUnmodified;
}

TRowSetPtr TClientDataSet::BuildDelta(const TRecordLayout& layout, TRowSet& set)
{
    // A row goes into the delta when it changed itself or any of its lines did; an unchanged
    // parent goes as usUnmodified, carrying its lines. The recursion builds the nested deltas
    // first so this can be decided.
    auto out = std::make_shared<TRowSet>();
    for (const auto& up : set.rows) {
        TDataRow& row = *up;
        if (row.status == usDeleted && row.inserted)
            continue;  // created and dropped here: the server never saw it
        std::vector<std::pair<size_t, TRowSetPtr>> nested;
        bool nestedChanged = false;
        for (size_t i = 0; i < layout.fields.size(); ++i)
            if (layout.fields[i].type == ftDataSet) {
                const TRowSetPtr& sub = row.values.Nested(i);
                TRowSetPtr d = sub ? BuildDelta(*layout.fields[i].nested, *sub) : std::make_shared<TRowSet>();
                nestedChanged |= !d->rows.empty();
                nested.emplace_back(i, std::move(d));
            }
        if (row.status == usUnmodified && !nestedChanged)
            continue;
        // The id stays on the tree row, so the provider's error rows can be matched to it later.
        if (!row.id)
            row.id = tree_->nextId++;
        auto d = std::make_unique<TDataRow>();
        d->id = row.id;
        d->status = row.status;
        // A deleted row is identified by the values the server knows.
        d->values = row.status == usDeleted && row.original ? *row.original : row.values;
        // A modified row sends only its changed cells, with the others unassigned, plus its
        // original values with nested cells unassigned. Example: original (1,'A',5), now (1,'B',5)
        // gives values (unassigned,'B',unassigned).
        if (row.status == usModified) {
            d->original = std::make_unique<TRowValues>(*row.original);
            for (size_t i = 0; i < layout.fields.size(); ++i)
                if (layout.fields[i].type == ftDataSet)
                    d->original->SetUnassigned(i);
                else if (row.values.SameCell(i, *row.original, i))
                    d->values.SetUnassigned(i);
        }
        // Nested cells carry the nested deltas, not the rows themselves.
        for (auto& [i, sub] : nested)
            d->values.SetNested(i, std::move(sub));
        out->rows.push_back(std::move(d));
    }
    return out;
}

Variant TClientDataSet::Delta()
{
    // For a detail the delta covers only its store, the lines of the master's current record;
    // building it may assign ids to rows.
    CheckActive();
    SyncView();
    TDataPacket p;
    p.kind = TPacketKind::Delta;
    p.layout = layout_;
    p.rows = store_ ? BuildDelta(*layout_, *store_) : std::make_shared<TRowSet>();
    return PacketToVariant(p);
}

// Rows kept (refused ones and the parents of refused lines) stay as they are;
// every other row of the set is merged: deleted rows go, the rest become
// unmodified. Returns whether the set holds a kept row.
bool TClientDataSet::MarkKept(TRowSet& set, const std::unordered_set<uint32_t>& keepIds,
                              std::unordered_set<const TDataRow*>& kept, std::unordered_set<const TDataRow*>& all)
{
    // Each row at any depth goes into `all`; a row goes into `kept` when its id was refused or one
    // of its nested rows is kept, so a document stays changed while any of its lines was refused.
    bool any = false;
    for (const auto& r : set.rows) {
        all.insert(r.get());
        bool keep = r->id && keepIds.count(r->id);
        for (size_t i = 0; i < r->values.Count(); ++i)
            if (r->values.Kind(i) == TCellKind::Nested && r->values.Nested(i))
                keep |= MarkKept(*r->values.Nested(i), keepIds, kept, all);
        if (keep)
            kept.insert(r.get());
        any |= keep;
    }
    return any;
}

void TClientDataSet::MergeMarked(TRowSet& set, const std::unordered_set<const TDataRow*>& kept)
{
    // Nested sets are merged before their row, so they are handled before the erase below can
    // remove a deleted parent along with them.
    for (const auto& r : set.rows) {
        for (size_t i = 0; i < r->values.Count(); ++i)
            if (r->values.Kind(i) == TCellKind::Nested && r->values.Nested(i))
                MergeMarked(*r->values.Nested(i), kept);
        if (kept.count(r.get()))
            continue;
        // Deleted stays deleted so the erase below finds the row; every other merged row becomes
        // unmodified.
        r->status = r->status == usDeleted ? usDeleted : usUnmodified;
        r->original.reset();
        r->inserted = false;
    }
    set.rows.erase(std::remove_if(set.rows.begin(), set.rows.end(),
                                  [&](const auto& r) { return r->status == usDeleted && !kept.count(r.get()); }),
                   set.rows.end());
}

void TClientDataSet::MergeRows(TRowSet& set, const std::unordered_set<uint32_t>& keepIds)
{
    // Log entries of merged rows go; entries of kept rows, and of rows outside this set, remain,
    // so the refused changes can still be undone or applied again.
    std::unordered_set<const TDataRow*> kept, all;
    MarkKept(set, keepIds, kept, all);
    auto& log = tree_->log;
    log.erase(std::remove_if(log.begin(), log.end(),
                             [&](const Change& c) { return all.count(c.row) && !kept.count(c.row); }),
              log.end());
    MergeMarked(set, kept);
}

void TClientDataSet::MergeChangeLog()
{
    // Accepts the changes as the new base without sending them; for a detail, only its current
    // lines.
    CheckActive();
    CheckBrowseMode();
    SyncView();
    // No ids are kept, so every row becomes unmodified and deleted rows leave the store.
    if (store_)
        MergeRows(*store_, {});
    Bump();
    ResyncAfterChange(CurrentRow());
}

void TClientDataSet::RevertRow(TRowSet& set, TDataRow* row, bool forget)
{
    // Nested rows are reverted first; with forget, the log entries of each reverted row go too.
    for (size_t i = 0; i < row->values.Count(); ++i)
        if (row->values.Kind(i) == TCellKind::Nested && row->values.Nested(i))
            RevertSet(*row->values.Nested(i), forget);
    if (forget)
        ForgetRow(row);
    // An inserted row is erased from its set, which frees it, so `row` must not be used after this
    // point.
    if (row->inserted) {
        if (forget)
            ForgetNested(row->values);
        set.rows.erase(std::find_if(set.rows.begin(), set.rows.end(), [row](const auto& p) { return p.get() == row; }));
        return;
    }
    // A deleted row that was never modified has no original: resetting its status brings it back
    // as it was.
    if (row->original)
        row->values = std::move(*row->original);
    row->original.reset();
    row->status = usUnmodified;
}

void TClientDataSet::RevertSet(TRowSet& set, bool forget)
{
    // Iterates over a copy of the pointers, because RevertRow erases inserted rows from set.rows.
    std::vector<TDataRow*> rows;
    for (const auto& r : set.rows)
        rows.push_back(r.get());
    for (TDataRow* r : rows)
        RevertRow(set, r, forget);
}

void TClientDataSet::CancelUpdates()
{
    CheckActive();
    Cancel();
    SyncView();
    // A detail reverts only the lines of the master's current record and forgets their entries;
    // the top level reverts the whole tree and clears the log at once.
    if (IsDetail()) {
        if (store_)
            RevertSet(*store_, true);
    } else {
        RevertSet(*tree_->root, false);
        tree_->log.clear();
    }
    Bump();
    ResyncAfterChange(nullptr);
}

void TClientDataSet::RevertRecord()
{
    CheckActive();
    Cancel();
    TDataRow* row = CurrentRow();
    if (!row)
        return;
    // Reverts the current row and its lines, and drops their log entries.
    RevertRow(*store_, row, true);
    Bump();
    ResyncAfterChange(row);
}

bool TClientDataSet::UndoLastChange(bool followChange)
{
    CheckActive();
    Cancel();
    SyncView();
    auto& log = tree_->log;
    // The newest entry in scope; for a detail that means the newest one made in its current store.
    auto it = std::find_if(log.rbegin(), log.rend(), [this](const Change& c) { return InScope(c); });
    if (it == log.rend())
        return false;
    Change c = std::move(*it);
    // std::next(it).base() is the forward iterator of the element that `it` refers to.
    log.erase(std::next(it).base());
    TDataRow* row = c.row;
    // Undoing an insert removes the row together with the log entries of the row and its lines;
    // other kinds restore the snapshot.
    if (c.kind == Change::Insert) {
        ForgetNested(row->values);
        ForgetRow(row);
        auto& rows = c.set->rows;
        rows.erase(std::find_if(rows.begin(), rows.end(), [row](const auto& p) { return p.get() == row; }));
        row = nullptr;
    } else {
        row->values = std::move(c.values);
        row->original = std::move(c.original);
        row->status = c.status;
        row->inserted = c.inserted;
    }
    // followChange moves the cursor to the restored row; otherwise the cursor stays on its current
    // row.
    TDataRow* keep = followChange && row ? row : CurrentRow();
    Bump();
    ResyncAfterChange(keep);
    return true;
}

// ====================================================================== applying

void TClientDataSet::CollectErrors(const TRowSet& set, std::vector<const TDataRow*>& out) const
{
    // Gathers each error-packet row that carries an error, at any depth; rows without one, which
    // only carry lines, are passed over.
    for (const auto& r : set.rows) {
        if (r->error)
            out.push_back(r.get());
        for (size_t i = 0; i < r->values.Count(); ++i)
            if (r->values.Kind(i) == TCellKind::Nested && r->values.Nested(i))
                CollectErrors(*r->values.Nested(i), out);
    }
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckActive();
    // Only the top level applies, so a detail forwards the call and the whole tree goes in one
    // delta.
    if (IsDetail())
        return Top().ApplyUpdates(maxErrors);
    CheckBrowseMode();
    SyncView();
    if (tree_->log.empty())
        return 0;
    TDataRow* keep = CurrentRow();
    TDataPacket delta;
    delta.kind = TPacketKind::Delta;
    delta.layout = layout_;
    delta.rows = BuildDelta(*layout_, *tree_->root);
    // For example, a row inserted and then deleted before applying is left out by BuildDelta, so
    // the log only needs to be merged.
    if (delta.rows->rows.empty()) {  // only changes that cancel out
        MergeRows(*tree_->root, {});
        Bump();
        ResyncAfterChange(keep);
        return 0;
    }
    // The provider that opened the data set is preferred to resolving one again.
    std::shared_ptr<TProvider> provider = tree_->provider ? tree_->provider : ResolveProvider();
    int errorCount = 0;
    Variant answer = provider->ApplyUpdates(PacketToVariant(delta), maxErrors, errorCount);
    TDataPacket errors;
    std::vector<const TDataRow*> failing;
    // An empty or null answer means no row failed.
    if (!answer.IsEmptyOrNull()) {
        errors = PacketFromVariant(answer);
        if (errors.kind != TPacketKind::Errors || !errors.layout->SameShape(*layout_))
            throw EDatabaseError(objectName().toStdString() + ": the provider's answer is not an error packet of this data set");
        CollectErrors(*errors.rows, failing);
    }
    // The larger of the provider's count and the number of error rows.
    errorCount = std::max(errorCount, static_cast<int>(failing.size()));
    // Past the tolerated number of errors the provider applied nothing: every
    // change stays in the log.
    bool rolledBack = maxErrors >= 0 && errorCount > maxErrors;
    if (!rolledBack) {
        // Refused rows, and their ancestors, stay changed; everything else is merged. Example:
        // with maxErrors 2 and 3 errors nothing is merged; a negative maxErrors never rolls back.
        std::unordered_set<uint32_t> keepIds;
        for (const TDataRow* f : failing)
            keepIds.insert(f->id);
        MergeRows(*tree_->root, keepIds);
    }
    // Bumped after merging and again after reconciling, so every cursor on the tree rebuilds.
    Bump();
    // Reconciliation runs even after a rollback; raAbort stops it, and the remaining refused rows
    // keep their changes.
    for (const TDataRow* f : failing)
        if (ReconcileOne(*f) == raAbort)
            break;
    Bump();
    ResyncAfterChange(keep);
    return errorCount;
}

bool TClientDataSet::FindRow(uint32_t id, TRowSet& set, std::vector<PathStep>& path)
{
    for (const auto& r : set.rows) {
        if (r->id == id) {
            path.push_back({&set, r.get(), -1});
            return true;
        }
        for (size_t i = 0; i < r->values.Count(); ++i)
            if (r->values.Kind(i) == TCellKind::Nested && r->values.Nested(i)) {
                path.push_back({&set, r.get(), static_cast<int>(i)});
                if (FindRow(id, *r->values.Nested(i), path))
                    return true;
                path.pop_back();
            }
    }
    return false;
}

TReconcileAction TClientDataSet::ReconcileOne(const TDataRow& serverRow)
{
    std::vector<PathStep> path;
    // Depth-first search by id. Example: a line under document D gives the path {root, D, field},
    // {lines, line, -1}, with -1 marking the row found.
    if (!FindRow(serverRow.id, *tree_->root, path))
        return raSkip;
    TRowSet& set = *path.back().set;
    TDataRow* row = path.back().row;
    const TRecordLayout* layout = layout_.get();
    // The layout at the row's depth is reached by following each step's nested field.
    for (size_t k = 0; k + 1 < path.size(); ++k)
        layout = layout->fields[static_cast<size_t>(path[k].field)].nested.get();
    // The update kind comes from the row's local status.
    TUpdateKind kind = row->status == usInserted ? ukInsert : (row->status == usDeleted ? ukDelete : ukModify);
    const TRowError& err = *serverRow.error;
    EReconcileError e(err.message, err.errorCode, err.previousError, err.context);

    // A line goes to the nested data set that shows its level when one is
    // open; its master is placed on the line's document meanwhile.
    TClientDataSet* target = this;
    // Only a first-level line (a path of two steps) can go to a detail, and only to an open one
    // showing that nested field: the last such detail with a handler, else the first.
    if (path.size() == 2)
        for (auto& d : details_) {
            auto* c = qobject_cast<TClientDataSet*>(d.data());
            if (c && c->Active() && c->masterFieldIndex_ == path[0].field && (c->OnReconcileError || target == this))
                target = c;
        }
    // The target's handler if it has one, else this data set's; with neither, the action is
    // raSkip.
    TClientDataSet* handler = target->OnReconcileError ? target : (OnReconcileError ? this : nullptr);
    TReconcileAction action = raSkip;
    if (handler) {
        // The guard clears the override pointers even when the handler throws, so normal reading
        // resumes.
        auto restore = qScopeGuard([&] {
            overrideRow_ = nullptr;
            target->overrideRow_ = nullptr;
            target->serverRow_ = nullptr;
            overrideSet_ = nullptr;
            target->overrideSet_ = nullptr;
        });
        // This data set reads the path's top row, the document, without moving its cursor. The
        // target reads the failing row and has serverRow_ for CurValue; when the target is this
        // and the row is a line, serverRow_ stays unset.
        overrideRow_ = path[0].row;
        overrideSet_ = path[0].set;
        if (target != this || path.size() == 1) {
            target->overrideRow_ = row;
            target->overrideSet_ = &set;
            target->serverRow_ = &serverRow;
        }
        action = handler->OnReconcileError(*handler, e, kind);
    }
    // The action is applied after the guard has cleared the overrides.
    ApplyAction(action, set, row, serverRow, *layout);
    return action;
}

void TClientDataSet::ApplyAction(TReconcileAction action, TRowSet& set, TDataRow* row, const TDataRow& server,
                                 const TRecordLayout& layout)
{
    // A server cell is used only when the error row has the full layout, the field is not nested
    // and the cell is assigned.
    auto serverHas = [&](size_t i) {
        return server.values.Count() == layout.fields.size() && layout.fields[i].type != ftDataSet &&
               server.values.Kind(i) != TCellKind::Unassigned;
    };
    switch (action) {
    // raCancel discards the local change to the row and its lines.
    case raCancel: RevertRow(set, row, true); break;
    case raRefresh:
        // An inserted row has nothing on the server to refresh from, so it is only removed.
        if (row->inserted) {
            RevertRow(set, row, true);
            break;
        }
        // Other rows are reverted to their originals, then take each cell the server sent.
        RevertRow(set, row, true);
        for (size_t i = 0; i < layout.fields.size(); ++i)
            if (serverHas(i))
                row->values.CopyCell(i, server.values, i);
        break;
    case raMerge:
        // The change stays; the server's current values become the values it
        // is made against, so that the next apply finds the row.
        if (row->status == usModified || row->status == usDeleted) {
            if (!row->original)
                row->original = std::make_unique<TRowValues>(row->values);
            for (size_t i = 0; i < layout.fields.size(); ++i)
                if (serverHas(i))
                    row->original->CopyCell(i, server.values, i);
        }
        break;
    default: break;  // skip, abort and correct keep the change as it now is
    }
}

Variant TClientDataSet::NewFieldValue(const TField& field)
{
    // Outside reconciliation, and for computed fields, the data set's normal new value applies.
    if (!overrideRow_ || field.IsComputed())
        return TDataSet::NewFieldValue(field);
    size_t i = static_cast<size_t>(field.fieldNo_);
    const TDataRow* row = overrideRow_;
    // A cell equal to its original in a modified row was not part of the change and reads as
    // empty.
    if (row->status == usModified && row->original && row->values.SameCell(i, *row->original, i))
        return Variant();  // not part of the change
    return field.ValueFromRow(&row->values);
}

void TClientDataSet::SetNewFieldValue(TField& field, const Variant& value)
{
    // Lets a reconcile handler correct the change: the value goes straight into the overridden
    // row, so the next ApplyUpdates sends it.
    if (!overrideRow_ || !overrideSet_ || field.IsComputed())
        return TDataSet::SetNewFieldValue(field, value);
    TRowValues pending(1);
    // An empty or null value skips conversion and writes the one-cell buffer as it was
    // constructed.
    if (!value.IsEmptyOrNull())
        field.ToCell(value, pending);
    TDataRow* row = overrideRow_;
    Log(overrideSet_, row, Change::Modify);
    // Logged before the write, and an unmodified row gets its original saved, just as in
    // InternalPost.
    if (row->status == usUnmodified) {
        row->original = std::make_unique<TRowValues>(row->values);
        row->status = usModified;
    }
    row->values.CopyCell(static_cast<size_t>(field.fieldNo_), pending, 0);
    Bump();
}

Variant TClientDataSet::CurFieldValue(const TField& field)
{
    // Empty when no server row is being reconciled, or when the server row is shorter than the
    // field's cell index.
    if (!serverRow_ || field.IsComputed() || serverRow_->values.Count() <= static_cast<size_t>(field.fieldNo_))
        return Variant();
    return field.ValueFromRow(&serverRow_->values);
}

// ====================================================================== error packets

void TErrorPacketBuilder::AddError(uint32_t rowId, TRowError error, const TRowValues* serverValues)
{
    // Provider side: records an error for the delta row with that id, with a copy of the server's
    // current values when they are given.
    Entry e;
    e.error = std::move(error);
    if (serverValues)
        e.values = std::make_unique<TRowValues>(*serverValues);
    errors_.emplace_back(rowId, std::move(e));
}

TRowSetPtr TErrorPacketBuilder::BuildSet(const TRecordLayout& layout, const TRowSet& rows) const
{
    auto out = std::make_shared<TRowSet>();
    // Mirrors the delta: a row appears when it has an error or one of its lines does, with the id
    // and status from the delta and all cells unassigned except the server values of a failing
    // row.
    for (const auto& r : rows.rows) {
        std::vector<std::pair<size_t, TRowSetPtr>> nested;
        bool nestedErrors = false;
        for (size_t i = 0; i < layout.fields.size(); ++i)
            if (layout.fields[i].type == ftDataSet) {
                const TRowSetPtr& sub = r->values.Nested(i);
                TRowSetPtr s = sub ? BuildSet(*layout.fields[i].nested, *sub) : std::make_shared<TRowSet>();
                nestedErrors |= !s->rows.empty();
                nested.emplace_back(i, std::move(s));
            }
        const Entry* entry = nullptr;
        // When several errors name the same id, the last one added wins.
        for (const auto& [id, e] : errors_)
            if (id == r->id)
                entry = &e;
        if (!entry && !nestedErrors)
            continue;
        auto row = std::make_unique<TDataRow>();
        row->id = r->id;
        row->status = r->status;
        row->values.Reset(layout.fields.size());
        for (size_t i = 0; i < layout.fields.size(); ++i)
            row->values.SetUnassigned(i);
        if (entry) {
            row->error = std::make_unique<TRowError>(entry->error);
            if (entry->values) {
                // Server values of the wrong width are rejected rather than copied in part.
                if (entry->values->Count() != layout.fields.size())
                    throw EPacketError("error packet: the server values of row " + std::to_string(r->id) +
                                       " do not match its layout");
                for (size_t i = 0; i < layout.fields.size(); ++i)
                    if (layout.fields[i].type != ftDataSet)
                        row->values.CopyCell(i, *entry->values, i);
            }
        }
        for (auto& [i, s] : nested)
            row->values.SetNested(i, std::move(s));
        out->rows.push_back(std::move(row));
    }
    return out;
}

TDataPacket TErrorPacketBuilder::Build() const
{
    // Answers delta_; a delta without rows gives an empty error packet.
    TDataPacket p;
    p.kind = TPacketKind::Errors;
    p.layout = delta_.layout;
    p.rows = delta_.rows ? BuildSet(*delta_.layout, *delta_.rows) : std::make_shared<TRowSet>();
    return p;
}

}  // namespace zentar
