// What a data module needs from the program form that owns it. The data
// modules stand below the forms: they never see a form class, only this
// interface, which the root form (TfrmRadical) implements. The first block is
// what every form provides; the hooks after it belong to the document forms,
// which fill them in, and have neutral answers here so that a plain program
// form (and a test) need not.
#pragma once

#include "platform/MessageService.h"
#include "platform/Variant.h"

#include <cstdint>
#include <string>

namespace zentar {

class TDataSet;
class TMT_Doc;
class TUDFFields;

// The document form's state (one byte, as the form keeps it).
enum TFormState : uint8_t { fmBrowse = 0, fmEdit = 1, fmInsert = 2 };

class IDataModuleOwner {
public:
    // ---- every form

    // The form's display conversion of a data value (database text to the
    // screen) and its storage conversion (typed text to the database).
    virtual Variant ToUI(const Variant& value) const = 0;
    virtual Variant FromUI(const Variant& value) const = 0;
    // A text of the language file of a class, or the default (given in the
    // database code page and converted for the screen when asked).
    virtual std::string LangText(const std::string& section, const std::string& key, bool convertDefault,
                                 const std::string& defaultText) const = 0;
    // The form's native window handle (0 when it has none), for the lookup
    // window the quick codes open.
    virtual intptr_t WindowHandle() const = 0;
    // The interface code page: "936", "950" or "437".
    virtual std::string UICodePage() const = 0;
    // A message box in the interface code page.
    virtual int ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    // True while the root form still holds the host's query condition (it is
    // applied at the first show).
    virtual bool HoldsHostQueryCondition() const { return false; }

    // ---- hooks of the document forms (neutral answers here)

    // The form's state; the document form changes it through SetFormState.
    virtual TFormState CurrentFormState() const { return fmBrowse; }
    // The required-field check before a post; false stops the post.
    virtual bool CheckRequired(TDataSet& /*dataSet*/) { return true; }
    // Per-record rights and counters after the main data set moved.
    virtual void RecordMoved(TDataSet& /*dataSet*/) {}
    // Colour management: whether the form colours its documents, and the
    // reopening of the colour data set on the form's last condition or on
    // the current key (false: not done).
    virtual bool ColorManaged() const { return false; }
    virtual bool ApplyColorCondition(const std::string& /*where*/, const std::string& /*order*/) { return false; }
    virtual bool ApplyColorKeyCondition() { return false; }
    virtual std::string LastWhere() const { return {}; }
    virtual std::string LastOrder() const { return {}; }
    // The key values of the current document for locating it in the colour
    // data set; the colour components' own colours back, and a row applied.
    virtual Variant GetKeyValues() const { return {}; }
    virtual void RestoreOwnColors() {}
    virtual void ApplyColorRow(TDataSet& /*colorDataSet*/) {}
    // Whether the grid of a data set has its current record selected.
    virtual bool IsRecordSelected(TDataSet& /*dataSet*/) const { return false; }
    // Whether the grids may be sorted by a click on a column title.
    virtual bool AllowsColumnSort(bool /*lines*/) const { return false; }
    // The sequence number the server gave the document just inserted.
    virtual std::string InsertedSequenceNumber() const { return {}; }
    // The master/detail form's line display and status bar.
    virtual void ShowLineIdentity() {}
    virtual bool HeadPageActive() const { return true; }
    virtual bool LineGridShowing() const { return false; }
    virtual void ShowStatusPanel(int /*panel*/, const std::string& /*text*/) {}
    virtual std::string RepeatedLineFields() const { return {}; }
    virtual void MoveLineGridToFirstColumn() {}
    virtual void AfterMainPost() {}

    // ==== document data modules (TdmBase, TdmSingle, TdmDouble) ====
    // The user's settings document of the program (TMT_Doc), whose default
    // values the data modules put into every new header record
    // (ApplyComboDefaults with the form) and every new line
    // (ApplyGridComboDefaults with the line grid "gdBody1"). The document
    // form creates it on first use; nullptr: no user defaults.
    virtual TMT_Doc* UserSettingsDocument() { return nullptr; }
    // The calculated user-defined fields of a kind ("Z01" header, "Z01D"
    // lines) and a selection ("N" those without related fields, "Y" those
    // with, "ALL" every one), as the document form loads them from the
    // server's definitions. The form keeps the collection until the next
    // call; nullptr: none.
    virtual const TUDFFields* UDFDefinitions(const std::string& /*kind*/, const std::string& /*selection*/)
    {
        return nullptr;
    }

protected:
    ~IDataModuleOwner() = default;
};

}  // namespace zentar
