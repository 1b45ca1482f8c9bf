/*
 * Builds the colour filter dialog of a document form: a switch panel on top, a scroll box holding
 * one check box per colour condition, and OK and Cancel below. CreateColorQuery makes the dialog
 * for a form, reads the switch from that form's user setting and builds the boxes. Execute then
 * sets the switch and the ticks, shows the dialog modally and copies the ticks back only after OK.
 * The dialog works on its own copy of the conditions, matched to the boxes by position.
 * remembered_ holds the switch as last stored, so BBOKClick calls the server only when the clerk
 * changed it.
 */
#include "query/ColorQBEForm.h"

#include "broker/Brokers.h"
#include "controls/ExceptionGuard.h"
#include "forms/ProgramForm.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "settings/UserDefine.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace zentar {

namespace {

// Converts a UTF-8 literal to code page 936 text, the GB form in which the designed captions are
// handed to the language lookup.
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// Fixed layout in pixels; the dialog's height is the sum of the three panels, 30 + 200 + 41 = 271.
constexpr int kWidth = 320;
constexpr int kHeadHeight = 30;
constexpr int kFootHeight = 41;
constexpr int kMainHeight = 200;
constexpr int kBoxLeft = 20;
constexpr int kBoxStep = 20;

// Turns ANSI text into a wide-string Variant, the form in which the server call's arguments are
// passed.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

}  // namespace

TColorQBEForm::TColorQBEForm(QWidget* owner) : TQVForm(owner), form_(owner)
{
    setObjectName("ColorQBEForm");
    setWindowTitle(QString::fromUtf8("颜色筛选"));
    setWindowFlag(Qt::Dialog);
    setFixedSize(kWidth, kHeadHeight + kMainHeight + kFootHeight);

    // The switch sits on top: switched off, the program stops colouring
    // (and the filter goes) until it is switched on again.
    pnlHead = new QFrame(this);
    pnlHead->setObjectName("pnlHead");
    pnlHead->setFrameShape(QFrame::Panel);
    pnlHead->setGeometry(0, 0, kWidth, kHeadHeight);
    chkColorManage = new QCheckBox(QString::fromUtf8("启用颜色管理"), pnlHead);
    chkColorManage->setObjectName("chkColorManage");
    chkColorManage->setGeometry(12, 5, kWidth - 24, 20);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName("pnlMain");
    pnlMain->setGeometry(0, kHeadHeight, kWidth, kMainHeight);
    boxMain = new QScrollArea(pnlMain);
    boxMain->setObjectName("boxMain");
    boxMain->setGeometry(4, 4, kWidth - 8, kMainHeight - 8);
    boxMain->setWidgetResizable(false);
    boxInner = new QWidget;
    boxInner->setObjectName("boxInner");
    boxMain->setWidget(boxInner);

    pnlFoot = new QFrame(this);
    pnlFoot->setObjectName("pnlFoot");
    pnlFoot->setFrameShape(QFrame::Panel);
    pnlFoot->setGeometry(0, kHeadHeight + kMainHeight, kWidth, kFootHeight);
    BBOK = new QPushButton(QString::fromUtf8("确定(&O)"), pnlFoot);
    BBOK->setObjectName("BBOK");
    BBOK->setDefault(true);
    BBOK->setGeometry(kWidth - 200, 8, 90, 25);
    BBCancel = new QPushButton(QString::fromUtf8("取消(&C)"), pnlFoot);
    BBCancel->setObjectName("BBCancel");
    BBCancel->setGeometry(kWidth - 100, 8, 90, 25);

    connect(chkColorManage, &QCheckBox::clicked, this, [this] { GuardedCall(this, [this] { chkColorManageClick(); }); });
    connect(BBOK, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { BBOKClick(); }); });
    connect(BBCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TColorQBEForm::~TColorQBEForm() = default;

TColorQBEForm* TColorQBEForm::CreateColorQuery(QWidget* form, const TColorConditions& conditions)
{
    auto* dialog = new TColorQBEForm(form);
    dialog->AfterConstruction();
    dialog->conditions_ = conditions;
    auto* settings = dynamic_cast<IUserSettingsOwner*>(form);
    // The switch is off when the form does not own user settings, or when the setting is not there
    // (its default is false).
    dialog->chkColorManage->setChecked(settings && settings->ReadInputSetting("InputSettings003", "IsColorManage", false));
    // Starts equal to the stored switch, so an OK without a change to the switch makes no server
    // call.
    dialog->remembered_ = dialog->chkColorManage->isChecked();
    dialog->BuildBoxes();
    return dialog;
}

void TColorQBEForm::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    ApplyLanguage(this);
    ApplyLanguageOnShow = false;
}

std::string TColorQBEForm::Text(const char* key, const char* designed) const
{
    return LangText("TColorQBEForm", key, true, Designed(designed));
}

void TColorQBEForm::ApplyLanguage(QObject* target)
{
    TQVForm::ApplyLanguage(target);
    // Only the dialog itself gets its switch widened; the other targets just take the base class's
    // captions.
    if (target != this)
        return;
    // The language files give the captions; a longer one gets its room.
    const int needed = chkColorManage->sizeHint().width();
    // The box only grows, to the caption's size hint; a shorter translation keeps the designed
    // width.
    chkColorManage->resize(std::max(needed, chkColorManage->width()), chkColorManage->height());
}

QString TColorQBEForm::DisplayText(const std::string& text) const
{
    // The captions are GB texts: shown in the interface's script.
    Variant shown = QvConverter ? QvConverter->DBToUI(Variant(text)) : Variant(text);
    return ToQString(VarToStr(shown));
}

void TColorQBEForm::BuildBoxes()
{
    // The old boxes are deleted first, so a rebuild never leaves two sets of boxes on the inner
    // widget.
    for (QCheckBox* box : boxes_)
        delete box;
    boxes_.clear();
    int right = 0;
    for (size_t i = 0; i < conditions_.size(); ++i) {
        const TColorCondition& c = conditions_[i];
        auto* box = new QCheckBox(DisplayText(c.Msg), boxInner);
        box->setObjectName(QString("chkColor%1").arg(i));
        const int zero = box->fontMetrics().horizontalAdvance('0');
        // The caption, the tick box before it and a little room after it.
        const int width = box->sizeHint().width() + 3 * zero + 4;
        // Boxes are stacked 20 pixels apart from y = 5: the box at index 2 sits at y = 45.
        box->setGeometry(kBoxLeft, static_cast<int>(i) * kBoxStep + 5, width, 18);
        TColor color = 0;
        QPalette p = box->palette();
        // A background colour is set only when BkColor reads as a number; auto-fill is needed for
        // the Window colour to be painted at all.
        if (ReadColorNumber(c.BkColor, color)) {
            p.setColor(QPalette::Window, ColorFromBGR(color));
            box->setAutoFillBackground(true);
        }
        // Numbers that cannot be read leave the box in its own colours.
        if (ReadColorNumber(c.ColorX, color))
            p.setColor(QPalette::WindowText, ColorFromBGR(color));
        box->setPalette(p);
        boxes_.push_back(box);
        right = std::max(right, kBoxLeft + width);
    }
    // The inner widget is at least as wide as the viewport, so a horizontal bar appears only for a
    // wider caption; its height is 10 plus 20 per box, 70 for three conditions.
    boxInner->resize(std::max(right + 8, boxMain->viewport()->width()),
                     static_cast<int>(conditions_.size()) * kBoxStep + 10);
    // While the switch is off the boxes are greyed and cannot be ticked.
    boxMain->setEnabled(chkColorManage->isChecked());
}

QCheckBox* TColorQBEForm::ConditionBox(int index) const
{
    // Any index outside the boxes gives nullptr.
    return index >= 0 && static_cast<size_t>(index) < boxes_.size() ? boxes_[static_cast<size_t>(index)] : nullptr;
}

bool TColorQBEForm::Execute(bool enabled, TColorConditions& conditions)
{
    chkColorManage->setChecked(enabled);
    remembered_ = enabled;
    boxMain->setEnabled(enabled);
    // The caller's conditions are the ones of the form's list; the boxes
    // were made for the same list, matched by position.
    conditions_ = conditions;
    // Boxes are rebuilt only when the number of conditions differs from the number of boxes; with
    // the same count the existing boxes are reused.
    if (conditions_.size() != boxes_.size())
        BuildBoxes();
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setChecked(conditions_[i].Selected);
    // On Cancel the caller's conditions are left exactly as they were passed in.
    if (ShowModal() != mrOk)
        return false;
    conditions = conditions_;
    return true;
}

bool TColorQBEForm::IsEnabled() const { return chkColorManage->isChecked(); }

void TColorQBEForm::chkColorManageClick()
{
    boxMain->setEnabled(chkColorManage->isChecked());
    // Switching off clears every tick; switching back on leaves them all clear for the clerk to
    // tick again.
    if (!chkColorManage->isChecked())
        for (QCheckBox* box : boxes_)
            box->setChecked(false);
}

void TColorQBEForm::BBOKClick()
{
    // Both sizes bound the loop, so a box without a condition, or a condition without a box, is
    // skipped.
    for (size_t i = 0; i < boxes_.size() && i < conditions_.size(); ++i)
        conditions_[i].Selected = boxes_[i]->isChecked();
    // The server is called only when the switch differs from the value last stored or read.
    if (chkColorManage->isChecked() != remembered_) {
        // Stored for this program, where the options dialog keeps the same
        // switch: the two must read and write one setting.
        IProgramForm* program = ProgramFormOf(form_);
        TBrokers* broker = program ? program->ProgramBroker() : nullptr;
        try {
            if (!broker)
                throw std::runtime_error("there is no connection to the server");
            // The setting path joins the section and name that CreateColorQuery reads, stored per
            // company, user and program code as the text "True" or "False".
            broker->CallServer("SetUserDefine",
                               VarArrayOf({W(broker->CompanyID), W(broker->UserID), W(program->ProgramCode()),
                                           W("InputSettings003/IsColorManage"),
                                           W(chkColorManage->isChecked() ? "True" : "False")}));
            // Updated only after the call succeeds, so a later OK tries to store a switch that
            // could not be stored.
            remembered_ = chkColorManage->isChecked();
        } catch (const std::exception& e) {
            // The filter still applies; the clerk learns that the switch
            // holds for this opening only.
            ShowMessageDlg(FormatMessageText(Text("sNotStored", "颜色管理设置未能保存，只在本次开启有效：%s"),
                                             {Variant(std::string(e.what()))}),
                           TMsgDlgType::mtWarning, Buttons({mbOK}));
        }
    }
    // OK closes the dialog even when storing failed; the ticks were already copied into the
    // dialog's conditions.
    SetModalResult(mrOk);
}

}  // namespace zentar
