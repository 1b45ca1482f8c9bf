// TfrmQTMi22: the restricted-sale goods program form ("员工限销商品"). A
// master/detail document form: the header page shows the employee's
// document (employee, dates, restriction kind, applicant, department,
// reason, counters), the lines grid the goods categories or items the
// employee may not buy, the browse page the documents found. Everything
// about states, commands, saving and status changes is the master/detail
// form's; the program adds its controls, its lookups, the restriction-kind
// rule that decides which line column is typed into, and the check that no
// line repeats a category or an item.
#pragma once

#include "forms/DoubleCF.h"

namespace zentar {

class TDBComboDlg;
class TQvBtnDBEdit;
class TQvDBComboBox;
class TQvDBEdit;
class TdmQTMI22;

class TfrmQTMi22 : public TfrmDouble {
    Q_OBJECT
public:
    explicit TfrmQTMi22(QWidget* owner = nullptr);
    ~TfrmQTMi22() override;

    // ---- header page (tbsHead1), named as the language files and the
    // settings documents know them
    TQvBtnDBEdit* edTJ001 = nullptr;
    TQvBtnDBEdit* edTJ002 = nullptr;
    TQvDBComboBox* cboTJ003 = nullptr;
    TQvBtnDBEdit* edTJ011 = nullptr;
    TQvBtnDBEdit* edTJ010 = nullptr;
    TQvBtnDBEdit* edTJ004 = nullptr;
    TQvDBEdit* edTJ005 = nullptr;
    TQvDBEdit* edTJ006 = nullptr;
    TQvDBEdit* edTJ007 = nullptr;
    TQvDBEdit* edTJ012 = nullptr;
    // Data labels: the names the lookups fill in, shown, never typed into.
    TQvDBEdit* txtTJ001C = nullptr;
    TQvDBEdit* txtTJ011C = nullptr;
    TQvDBEdit* txtTJ010C = nullptr;
    TQvDBEdit* txtTJ007C = nullptr;
    // ---- grid editors: the kind in the browse grid, the category and the
    // item in the lines grid (their button and F2 open the lookups).
    TQvDBComboBox* cboTJ003G = nullptr;
    TDBComboDlg* cboTK003G = nullptr;
    TDBComboDlg* cboTK004G = nullptr;

    TdmQTMI22* dm() const;

    // ---- overrides
    void FormCreate(QObject* sender) override;
    void InitSettings() override;
    void InitData() override;
    void InitControls() override;
    void InitOnShow() override;
    void UpdateCommands() override;
    void F2Pressed(int& key, QWidget* control) override;
    bool DoEdit() override;
    bool DoSave() override;
    bool CheckRequired(TDataSet& dataSet) override;
    // A copied document leaves the source's history behind: its print
    // count, its confirmer and its send count.
    void HeadCopyValue(TField& field, Variant& value) override;

    // ---- published handlers of the kind combo box: its item index is
    // remembered on entry, and a change that would leave lines of the other
    // kind is undone.
    void cboTJ003Enter();
    void cboTJ003Change();

    // The restriction kind decides which line column is typed into; the
    // form's item field follows it.
    void ApplyKindRule();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader();
    void BuildGridEditors();
    void BindControls();
    // Places the header controls from the widths of their captions, so that
    // every language fits.
    void LayoutHeader();
    void SetKindItems();

    // The kind's item index when the clerk entered the combo box; -1 until
    // then. It belongs to this form: another program form in the same
    // process keeps its own.
    int rememberedKindIndex_ = -1;
    bool undoingKind_ = false;
};

}  // namespace zentar
