// TColorQBEForm: the colour filter dialog ("颜色筛选") of the document forms.
// The clerk ticks the colour conditions whose documents the list should
// show, and may switch colour management off (or on) for the program. The
// dialog works on its own copy of the conditions; OK gives the choice back.
#pragma once

#include "forms/QVForm.h"
#include "query/ColorComponents.h"

#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QPushButton;
class QScrollArea;
class QWidget;

namespace zentar {

class TColorQBEForm : public TQVForm {
    Q_OBJECT
public:
    explicit TColorQBEForm(QWidget* owner = nullptr);
    ~TColorQBEForm() override;

    // ---- components
    QFrame* pnlHead;
    QCheckBox* chkColorManage;
    QFrame* pnlMain;
    QScrollArea* boxMain;
    QWidget* boxInner;  // what the scroll box scrolls
    QFrame* pnlFoot;
    QPushButton* BBOK;
    QPushButton* BBCancel;

    // The dialog for a document form and the conditions of its list: one box
    // per condition, the switch as the form's user setting holds it.
    static TColorQBEForm* CreateColorQuery(QWidget* form, const TColorConditions& conditions);

    // Shows the dialog with the switch and the conditions' choice; after OK
    // the choice is copied back into `conditions`. True when OK closed it.
    bool Execute(bool enabled, TColorConditions& conditions);
    // The switch as the clerk left it.
    bool IsEnabled() const;

    // The conditions the dialog holds and their boxes ("chkColor0", ...).
    const TColorConditions& Conditions() const { return conditions_; }
    QCheckBox* ConditionBox(int index) const;

    void FormCreate(QObject* sender) override;
    void ApplyLanguage(QObject* target) override;

    void chkColorManageClick();
    void BBOKClick();

private:
    void BuildBoxes();
    QString DisplayText(const std::string& text) const;
    std::string Text(const char* key, const char* designed) const;

    QWidget* form_ = nullptr;
    TColorConditions conditions_;
    std::vector<QCheckBox*> boxes_;
    bool remembered_ = false;
};

}  // namespace zentar
