// The client data set: rows held in memory, fetched from a provider in
// packets, changed locally with a change log and sent back as a delta.
//
// Rows of a nested field (the lines of a document) live inside their parent
// row; a TClientDataSet whose DataSetField names that field shows the lines of
// the master's current row, and every change to them is logged in the
// master's change log and travels inside the master's delta.
//
// A provider applies a delta as one unit: when it reports more errors than
// the caller tolerates (MaxErrors), nothing has been applied and every change
// stays in the log; otherwise the rows it did not refuse are merged and the
// refused ones stay. Each refused row reaches OnReconcileError.
#pragma once

#include "platform/data/DB.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace zentar {

class TClientDataSet;

enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };
enum TUpdateKind { ukModify, ukInsert, ukDelete };

class ZENTAR_API EReconcileError : public EDatabaseError {
public:
    EReconcileError(std::string message, int errorCode, int previousError, std::string context);
    ~EReconcileError() override;
    int ErrorCode() const { return errorCode_; }
    int PreviousError() const { return previousError_; }
    const std::string& Context() const { return context_; }

private:
    int errorCode_, previousError_;
    std::string context_;
};

// What a data set asks its provider for: `count` rows (-1 all, 0 only the
// layout) starting after the first `position` rows of the result, for the
// request last sent with DataRequest (so that a provider needs to keep no
// state between calls).
struct TFetchRequest {
    int count = -1;
    int64_t position = 0;
    Variant request;
};

// The data set's side of a provider. Packets travel as variant byte arrays
// (PacketToVariant / PacketFromVariant), so the same calls can cross a
// connection to an application server.
class ZENTAR_API TProvider {
public:
    virtual ~TProvider();
    // The request the data set sends before it opens (condition and order);
    // the answer is handed back to the caller of DataRequest.
    virtual Variant DataRequest(const Variant& request);
    // A data packet with at most request.count rows; recsOut is their number.
    virtual Variant GetRecords(const TFetchRequest& request, int& recsOut) = 0;
    // Applies a delta packet. Returns an error packet (the refused rows with
    // the server's message, error code and context, and where known the
    // server's current values) or an empty variant when nothing was refused.
    // When errorCount exceeds maxErrors (maxErrors -1: no limit), nothing
    // may have been applied.
    virtual Variant ApplyUpdates(const Variant& delta, int maxErrors, int& errorCount) = 0;
};

// Finds providers by name (an application-server connection).
class ZENTAR_API TProviderSource {
public:
    virtual ~TProviderSource();
    virtual std::shared_ptr<TProvider> FindProvider(const std::string& name) = 0;
};

// Marks the failing rows of a decoded delta and builds the error packet a
// provider returns: each failing row with its error, and its parent rows so
// that a failing line can be placed.
class ZENTAR_API TErrorPacketBuilder {
public:
    explicit TErrorPacketBuilder(const TDataPacket& delta) : delta_(delta) {}
    // Records an error for the delta row with this id; serverValues (a row of
    // the same layout, optional) carries the server's current values.
    void AddError(uint32_t rowId, TRowError error, const TRowValues* serverValues = nullptr);
    int Count() const { return static_cast<int>(errors_.size()); }
    TDataPacket Build() const;

private:
    struct Entry {
        TRowError error;
        std::unique_ptr<TRowValues> values;
    };
    TRowSetPtr BuildSet(const TRecordLayout& layout, const TRowSet& rows) const;

    const TDataPacket& delta_;
    std::vector<std::pair<uint32_t, Entry>> errors_;
};

using TReconcileErrorEvent = std::function<TReconcileAction(TClientDataSet&, EReconcileError&, TUpdateKind)>;

class ZENTAR_API TClientDataSet : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(int PacketRecords MEMBER PacketRecords)
    Q_PROPERTY(bool FetchOnDemand MEMBER FetchOnDemand)

public:
    explicit TClientDataSet(QObject* owner = nullptr);
    ~TClientDataSet() override;

    // ---- provider
    void SetProvider(std::shared_ptr<TProvider> provider) { provider_ = std::move(provider); }
    std::string ProviderName;
    TProviderSource* RemoteServer = nullptr;
    int PacketRecords = -1;    // rows a packet; -1 all, 0 only the layout
    bool FetchOnDemand = true; // scrolling past the last fetched row fetches more
    // Sends a request to the provider now and keeps it for the fetches of
    // the next open; returns the provider's answer.
    Variant DataRequest(const Variant& request);
    const Variant& LastDataRequest() const { return request_; }
    // Fetches the next packet; returns the number of rows it brought.
    int GetNextPacket();
    bool AllFetched() const;

    // ---- data without a provider
    // Opens an empty data set laid out by the data fields defined on it.
    void CreateDataSet();
    // The current rows as a data packet (changes merged in, deleted rows left out).
    Variant Data();
    // Opens the data set on a data packet (no change log).
    void SetData(const Variant& packet);
    void EmptyDataSet();

    // ---- changes
    int ChangeCount();
    Variant Delta();
    TUpdateStatus UpdateStatus();
    int ApplyUpdates(int maxErrors);
    void MergeChangeLog();
    void CancelUpdates();
    bool UndoLastChange(bool followChange);
    void RevertRecord();
    TReconcileErrorEvent OnReconcileError;

    // ---- ordering
    TIndexDefs IndexDefs;
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);

    // ---- nested data sets and clones
    TDataSetField* DataSetField() const;
    void SetDataSetField(TDataSetField* field);
    TClientDataSet* MasterDataSet() const { return master_; }
    // Shares the source's rows and change log through a cursor of its own.
    // Reset drops the source's index and filter; otherwise they are copied
    // unless keepSettings keeps this data set's own.
    void CloneCursor(TClientDataSet& source, bool reset, bool keepSettings = false);

    const TRecordLayout* DataLayout() const override { return layout_.get(); }

    // ---- reconciliation (the data set is positioned on the refused row)
    Variant NewFieldValue(const TField& field) override;
    void SetNewFieldValue(TField& field, const Variant& value) override;
    Variant CurFieldValue(const TField& field) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    size_t ViewSize() override { return view_.size(); }
    TDataRow* ViewRow(size_t i) override { return view_[i]; }
    bool FetchMoreRows() override;
    void InternalInitRecord(TRowValues& buffer) override;
    size_t InternalPost(TRowValues& buffer, bool inserting, size_t insertAt) override;
    void InternalDelete(size_t pos) override;
    void InternalCancel(TRowValues& buffer, bool inserting) override;
    bool SyncView() override;
    void ViewChanged() override;
    TDataRow* OverrideRow() const override { return overrideRow_; }
    void MasterMoved() override;
    void CheckInsertAllowed() override;

private:
    void ReorderAfterIndexChange();
    struct Tree;
    struct Change;
    struct SortKey;
    struct PathStep {
        TRowSet* set;
        TDataRow* row;
        int field;  // the nested field leading to the next step, -1 at the end
    };

    bool IsDetail() const;
    std::shared_ptr<TProvider> ResolveProvider();
    int FetchPacket();
    void OpenFromPacket(TDataPacket packet);
    TRowSetPtr MasterSet();
    void RebuildView();
    std::vector<SortKey> CompileIndex() const;
    size_t ViewIndexOf(const TDataRow* row) const;
    void Log(TRowSet* set, TDataRow* row, int kind);
    void Bump();
    TClientDataSet& Top();
    bool InScope(const Change& c) const;
    void ForgetRow(const TDataRow* row);
    void ForgetNested(const TRowValues& values);
    void RevertSet(TRowSet& set, bool forget);
    void RevertRow(TRowSet& set, TDataRow* row, bool forget);
    bool MarkKept(TRowSet& set, const std::unordered_set<uint32_t>& keepIds, std::unordered_set<const TDataRow*>& kept,
                  std::unordered_set<const TDataRow*>& all);
    void MergeMarked(TRowSet& set, const std::unordered_set<const TDataRow*>& kept);
    void MergeRows(TRowSet& set, const std::unordered_set<uint32_t>& keepIds);
    TRowSetPtr BuildDelta(const TRecordLayout& layout, TRowSet& set);
    TRowSetPtr DataCopy(const TRecordLayout& layout, const TRowSet& set) const;
    bool FindRow(uint32_t id, TRowSet& set, std::vector<PathStep>& path);
    TReconcileAction ReconcileOne(const TDataRow& serverRow);
    void ApplyAction(TReconcileAction action, TRowSet& set, TDataRow* row, const TDataRow& serverRow,
                     const TRecordLayout& layout);
    void CollectErrors(const TRowSet& set, std::vector<const TDataRow*>& out) const;

    std::shared_ptr<TProvider> provider_;
    std::shared_ptr<Tree> tree_;
    TLayoutPtr layout_;
    TRowSetPtr store_;                 // the rows this cursor walks
    std::vector<TDataRow*> view_;      // the visible rows in cursor order
    uint64_t seenVersion_ = 0;
    Variant request_;
    std::string indexName_, indexFieldNames_;
    QPointer<TClientDataSet> master_;
    std::string masterFieldName_;
    int masterFieldIndex_ = -1;
    bool reopenWithMaster_ = false;
    std::unique_ptr<TDataPacket> pendingPacket_;
    std::shared_ptr<Tree> cloneTree_;  // set while CloneCursor opens this cursor
    TRowSetPtr cloneStore_;
    TLayoutPtr cloneLayout_;
    TDataRow* overrideRow_ = nullptr;  // the row under reconciliation
    TRowSet* overrideSet_ = nullptr;
    const TDataRow* serverRow_ = nullptr;
};

}  // namespace zentar
