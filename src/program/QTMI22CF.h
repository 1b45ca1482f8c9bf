// TfrmQTMi22: the restricted-sale goods program form ("员工限销商品"): the
// header of the current document in labelled edits, its lines in a grid,
// and the record counters in the status bar. The document commands (add,
// edit, save, confirm, ...) are the document forms' and come on top of it.
#pragma once

#include "forms/RadicalCF.h"

class QLabel;
class QStatusBar;
class QTabWidget;
class QTableView;

namespace zentar {

class TdmQTMI22;
class TDataSource;
class TDataSetModel;
class TQvDBEdit;
class TQvBtnDBEdit;
class TQvDBComboBox;

class TfrmQTMi22 : public TfrmRadical {
    Q_OBJECT
public:
    explicit TfrmQTMi22(QWidget* owner = nullptr);
    ~TfrmQTMi22() override;

    // Header controls, named as the language files and settings documents
    // know them.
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
    TQvDBEdit* txtTJ001C = nullptr;
    TQvDBEdit* txtTJ011C = nullptr;
    TQvDBEdit* txtTJ010C = nullptr;
    TQvDBEdit* txtTJ007C = nullptr;
    QTabWidget* pcMain = nullptr;   // pages: the document list, the lines
    QTableView* gdMain = nullptr;
    QTableView* gdBody1 = nullptr;
    QStatusBar* sbMain = nullptr;

    TdmQTMI22* dm() const;

    void FormCreate(QObject* sender) override;
    void InitData() override;
    void InitControls() override;
    void F2Pressed(int& key, QWidget* control) override;

    // The line checks of the program: the required fields, then no line
    // may repeat a category (kind 1) or an item (kind 2).
    bool CheckRequired(TDataSet& dataSet) override;
    void ShowStatusPanel(int panel, const std::string& text) override;
    bool HeadPageActive() const override;
    bool LineGridShowing() const override;
    void MoveLineGridToFirstColumn() override;

    // Saves the current document with its lines: the program's checks, the
    // header key copied into new lines, one update packet. False (with the
    // reason shown) leaves everything as the clerk typed it.
    Q_INVOKABLE bool SaveDocument();

    // The kind combo box: remembered on entry, and a change that would
    // leave lines of the other kind is undone.
    void cboTJ003Enter();
    void cboTJ003Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader(QWidget* page);
    void BuildPages(QWidget* parent);
    void BindControls();

    TDataSetModel* mainModel_ = nullptr;
    TDataSetModel* bodyModel_ = nullptr;
    std::vector<QLabel*> panels_;
    // The kind's item index when the clerk entered the combo box (-1: none);
    // kept per form.
    int rememberedKindIndex_ = -1;
    bool undoingKind_ = false;
};

}  // namespace zentar
