/*
 * Builds the options dialog in code, loads each check box's setting when the dialog shows, and on
 * OK sends only the boxes that differ from what it last recorded as stored. Two tables drive
 * loading and saving: kInputSettings ties four boxes to a section and key that are stored one at a
 * time, and kNumberSettings ties four boxes to keys of one XML section that is read and written
 * whole. remembered_ holds each box's last known stored state as "True"/"False" text; LoadSettings
 * refills it, each successful store updates it, and Changed compares the box against it.
 * FormCreate sets up the title and panels once, and FormShow then reloads the settings and redraws
 * the examples at every showing.
 */
#include "settings/OptionsDlg.h"

#include "broker/Brokers.h"
#include "controls/BitCheckBox.h"
#include "controls/ExtPageControl.h"
#include "forms/ProgramForm.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/data/DB.h"
#include "settings/UserDefine.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <sstream>

namespace zentar {

namespace {

// The texts a flag is stored and remembered as; Stored treats any remembered text other than kTrue
// as false.
const char* kTrue = "True";
const char* kFalse = "False";

// Every flag sent to the server or kept in remembered_ goes through here, so Changed and Stored
// compare strings rather than bools.
const char* FlagText(bool on) { return on ? kTrue : kFalse; }

// The example every format is shown with.
constexpr double kExampleNumber = 9999999.9;

// Every CallServer argument in this file is passed as a wide Variant built from narrow text.
Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

// The settings stored one key at a time: the box, its section and key, and
// whether it applies to all programs.
struct TInputSetting {
    // A pointer to member, so one static table serves any dialog instance: this->*box gives that
    // dialog's box.
    TBitCheckBox* TfrmOptions::*box;
    const char* section;
    const char* key;
    // True stores the setting under kAllProgramsScope, false under the current program's code.
    bool allPrograms;
    // The state shown when no document form can read the setting, and the default handed to the
    // form when one can.
    bool byDefault;
};

// The order here is the order in which Boxes lists, SaveSettings stores and the refusal message
// names the input boxes.
const TInputSetting kInputSettings[] = {
    {&TfrmOptions::chkKeepOnAdd, "InputSettings002", "IsKeepOnAdd", true, true},
    {&TfrmOptions::chkFocusPageOne, "InputSettings001", "IsFocusPageOne", true, true},
    {&TfrmOptions::chkColorManage, "InputSettings003", "IsColorManage", false, false},
    {&TfrmOptions::chkFastInput, "InputSettings004", "FastInputEnabled", false, true},
};

// The number settings, stored together as one section.
const char* kNumberSection = "NumberFieldsSetting";
struct TNumberSetting {
    TBitCheckBox* TfrmOptions::*box;
    const char* key;
};
// Also the order of the child elements in the XML that SaveSettings writes.
const TNumberSetting kNumberSettings[] = {
    {&TfrmOptions::chkNumberAutoZero, "QuantityFieldAutoZero"},
    {&TfrmOptions::chkNumberThousand, "QuantityFieldThousand"},
    {&TfrmOptions::chkMoneyAutoZero, "MoneyFieldAutoZero"},
    {&TfrmOptions::chkMoneyThousand, "MoneyFieldThousand"},
};

// The parent takes ownership through Qt's parent-child tree, so the dialog never deletes these
// widgets itself.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    return l;
}

TBitCheckBox* MakeBox(QWidget* parent, const char* name, const QString& caption, const QRect& r)
{
    auto* b = new TBitCheckBox(parent);
    b->setObjectName(name);
    b->SetCaptionText(caption);
    b->setGeometry(r);
    return b;
}

// Both display panels get the same rectangle; ShowTypePanel keeps at most one of them visible.
QFrame* MakePanel(QWidget* parent, const char* name, const QRect& r)
{
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setFrameShape(QFrame::NoFrame);
    p->setGeometry(r);
    return p;
}

}  // namespace

// Strips accelerator marks in two passes: the regex removes a bracketed mark and any whitespace
// before it, then the loop drops each lone '&' and keeps one of each "&&". Example: "A&&B (&N)"
// becomes "A&&B", then "A&B"; "&Save" becomes "Save". A null box gives an empty string.
QString PlainCaptionText(const TBitCheckBox* box)
{
    if (!box)
        return {};
    QString text = box->CaptionText();
    // "(&N)" after a Chinese caption goes whole; a lone "&" marks a letter
    // of the caption itself; "&&" is an ampersand.
    static const QRegularExpression accelerator(QStringLiteral("\\s*\\(&[^)]\\)"));
    text.remove(accelerator);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // An '&' at the very end has no follower and is dropped like any lone one.
            if (i + 1 < text.size() && text[i + 1] == '&')
                plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain.trimmed();
}

// The narrow form, used to build the list of refused settings in SaveSettings.
std::string PlainCaption(const TBitCheckBox* box) { return FromQString(PlainCaptionText(box)); }

// documentForm_ is set only when the program window implements IUserSettingsOwner. Otherwise it
// stays null, the input boxes fall back to their table defaults and money uses 2 decimals.
TfrmOptions::TfrmOptions(QWidget* owner) : TfrmQVDialog(owner)
{
    setObjectName("frmOptions");
    setFixedSize(394, 322);
    if (IProgramForm* program = ProgramForm())
        documentForm_ = dynamic_cast<IUserSettingsOwner*>(program->ProgramWindow());

    // Never shown; FormCreate reads its first line, passes it through the converter and uses the
    // result as the window title.
    mmoMsg = new QPlainTextEdit(QStringLiteral("选项"), this);
    mmoMsg->setObjectName("mmoMsg");
    mmoMsg->setGeometry(0, 0, 10, 10);
    mmoMsg->hide();

    pgcOptions = new TExtPageControl(this);
    pgcOptions->setObjectName("pgcOptions");
    pgcOptions->setGeometry(8, 8, 378, 265);
    tbsGeneral = new TTabSheet(pgcOptions, QStringLiteral("常规"));
    tbsGeneral->setObjectName("tbsGeneral");
    tbsDisplay = new TTabSheet(pgcOptions, QStringLiteral("显示"));
    tbsDisplay->setObjectName("tbsDisplay");
    // The pages in the dialog's face colour, the colour the boxes paint
    // behind their captions.
    for (TTabSheet* page : {tbsGeneral, tbsDisplay})
        page->setAutoFillBackground(true);

    chkKeepOnAdd = MakeBox(tbsGeneral, "chkKeepOnAdd", QStringLiteral("保存后继续录入下一笔(&N)"), {16, 20, 330, 17});
    chkFocusPageOne = MakeBox(tbsGeneral, "chkFocusPageOne", QStringLiteral("修改时转至第一页(&F)"), {16, 50, 330, 17});
    // Narrower than the two boxes above so their notes fit beside them; FormShow later sizes both
    // boxes to their actual captions.
    chkColorManage = MakeBox(tbsGeneral, "chkColorManage", QStringLiteral("启用颜色管理"), {16, 80, 120, 17});
    chkFastInput = MakeBox(tbsGeneral, "chkFastInput", QStringLiteral("启用模糊输入"), {16, 110, 120, 17});
    lblColorManageNote = MakeLabel(tbsGeneral, "lblColorManageNote", QStringLiteral("(下次开启生效)"), {140, 81, 200, 15});
    lblFastInputNote = MakeLabel(tbsGeneral, "lblFastInputNote", QStringLiteral("(下次开启生效)"), {140, 111, 200, 15});
    for (QLabel* note : {lblColorManageNote, lblFastInputNote}) {
        QPalette p = note->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        note->setPalette(p);
    }

    lstType = new QListWidget(tbsDisplay);
    lstType->setObjectName("lstType");
    lstType->setGeometry(8, 8, 90, 220);
    // ShowTypePanel maps row 0 to pnlNumber and row 1 to pnlMoney, so the order of these items
    // must stay as it is.
    lstType->addItems({QStringLiteral("数值"), QStringLiteral("金额")});

    pnlNumber = MakePanel(tbsDisplay, "pnlNumber", {106, 8, 258, 220});
    chkNumberThousand = MakeBox(pnlNumber, "chkNumberThousand", QStringLiteral("使用(,)千位分隔符(&U)"), {8, 8, 245, 17});
    chkNumberAutoZero = MakeBox(pnlNumber, "chkNumberAutoZero", QStringLiteral("小数位自动补零(&Z)"), {8, 36, 245, 17});
    lblNumberExample = MakeLabel(pnlNumber, "lblNumberExample", QStringLiteral("示例："), {8, 72, 245, 15});
    lblNumberSample = MakeLabel(pnlNumber, "lblNumberSample", QString(), {24, 92, 225, 15});

    pnlMoney = MakePanel(tbsDisplay, "pnlMoney", {106, 8, 258, 220});
    chkMoneyThousand = MakeBox(pnlMoney, "chkMoneyThousand", QStringLiteral("使用千位分隔符(,)(&U)"), {8, 8, 245, 17});
    chkMoneyAutoZero = MakeBox(pnlMoney, "chkMoneyAutoZero", QStringLiteral("小数位自动补零(&Z)"), {8, 36, 245, 17});
    lblMoneyExample = MakeLabel(pnlMoney, "lblMoneyExample", QStringLiteral("示例："), {8, 72, 245, 15});
    lblMoneySample = MakeLabel(pnlMoney, "lblMoneySample", QString(), {24, 92, 225, 15});

    pnlButtons = MakePanel(this, "pnlButtons", {0, 281, 394, 41});
    btnOK = new QPushButton(QStringLiteral("确定"), pnlButtons);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(222, 8, 75, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), pnlButtons);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(307, 8, 75, 25);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // A row of -1 (no selection) keeps the last typeRow_, so a cleared or rebuilt list does not
    // lose the chosen panel.
    connect(lstType, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            typeRow_ = row;
        ShowTypePanel();
    });
    // Only the display boxes redraw the examples; the input boxes have nothing to preview.
    for (TBitCheckBox* box : {chkNumberThousand, chkNumberAutoZero, chkMoneyThousand, chkMoneyAutoZero})
        connect(box, &TBitCheckBox::clicked, this, [this] { RefreshExamples(); });
}

TfrmOptions::~TfrmOptions() = default;

bool TfrmOptions::KeepOnAdd() const { return chkKeepOnAdd->Checked(); }
bool TfrmOptions::FocusPageOne() const { return chkFocusPageOne->Checked(); }
bool TfrmOptions::ColorManage() const { return chkColorManage->Checked(); }
bool TfrmOptions::FastInput() const { return chkFastInput->Checked(); }
bool TfrmOptions::NumberAutoZero() const { return chkNumberAutoZero->Checked(); }
bool TfrmOptions::NumberThousand() const { return chkNumberThousand->Checked(); }
bool TfrmOptions::MoneyAutoZero() const { return chkMoneyAutoZero->Checked(); }
bool TfrmOptions::MoneyThousand() const { return chkMoneyThousand->Checked(); }

// Input boxes first, then number boxes, each in table order; LoadSettings remembers exactly these
// eight.
std::vector<TBitCheckBox*> TfrmOptions::Boxes() const
{
    std::vector<TBitCheckBox*> boxes;
    for (const TInputSetting& s : kInputSettings)
        boxes.push_back(this->*s.box);
    for (const TNumberSetting& s : kNumberSettings)
        boxes.push_back(this->*s.box);
    return boxes;
}

// Keyed by object name, so two boxes with the same name would share one entry.
void TfrmOptions::Remember(const TBitCheckBox* box, bool state)
{
    remembered_[box->objectName().toStdString()] = FlagText(state);
}

// A box with no remembered entry counts as changed, so before LoadSettings has run every box would
// be sent.
bool TfrmOptions::Changed(const TBitCheckBox* box) const
{
    auto it = remembered_.find(box->objectName().toStdString());
    return it == remembered_.end() || it->second != FlagText(box->Checked());
}

// With nothing remembered for the box, its current state is the answer. A null box looks up the
// empty name and, when that is absent, gives false.
bool TfrmOptions::Stored(const TBitCheckBox* box) const
{
    auto it = remembered_.find(box ? box->objectName().toStdString() : std::string());
    return it != remembered_.end() ? it->second == kTrue : box && box->Checked();
}

// A negative value from the form counts as unknown and becomes 2, the same as having no form.
// Example: -1 gives 2, and 0 stays 0.
int TfrmOptions::MoneyDecimals() const
{
    if (!documentForm_)
        return 2;
    int d = documentForm_->LocalMoneyDecimals();
    return d < 0 ? 2 : d;
}

std::string TfrmOptions::MoneyFormat() const
{
    return NumberDisplayFormat(MoneyThousand(), MoneyAutoZero(), MoneyDecimals());
}

// Quantities always pass 3 as the decimals; money takes its decimals from MoneyDecimals.
std::string TfrmOptions::NumberFormat() const { return NumberDisplayFormat(NumberThousand(), NumberAutoZero(), 3); }

void TfrmOptions::FormCreate(QObject* sender)
{
    TfrmQVDialog::FormCreate(sender);
    // The caption in the system's code page, whatever the interface shows:
    // back from the interface's script, then into Big5 on a Big5 system.
    const QStringList lines = mmoMsg->toPlainText().split('\n');
    Variant caption(lines.isEmpty() ? std::u16string() : lines.first().toStdU16String());
    // Without a converter, the caption is used exactly as read from mmoMsg.
    if (QvConverter) {
        caption = QvConverter->FromUI(caption);
        if (SystemCodePage() == "950")
            caption = QvConverter->ConvertValue(2, caption);
    }
    // An empty or null result gives an empty title instead of calling AsWide on it.
    setWindowTitle(QString::fromStdU16String(caption.IsEmptyOrNull() ? std::u16string() : caption.AsWide()));

    pgcOptions->SetActivePage(tbsGeneral);
    pnlNumber->hide();
    pnlMoney->hide();
    // typeRow_ is reset before the row is set, so the row-change handler and FormShow's check both
    // start from row 0.
    typeRow_ = 0;
    lstType->setCurrentRow(0);
}

void TfrmOptions::FormShow(QObject* sender)
{
    TfrmQVDialog::FormShow(sender);
    // The language texts may have rebuilt the list: the choice stays.
    if (lstType->currentRow() != typeRow_)
        lstType->setCurrentRow(std::min(typeRow_, lstType->count() - 1));
    // A translated caption is longer or shorter: the note follows it.
    for (auto [box, note] : {std::pair{chkColorManage, lblColorManageNote}, std::pair{chkFastInput, lblFastInputNote}}) {
        // The width is the plain caption's text width plus 32 pixels, held between 60 and 240. The
        // note starts 4 pixels right of the box and runs to 4 pixels before the page edge.
        // Example: a 100-pixel caption gives a 132-pixel box, and a box at x 16 puts its note at
        // 152.
        int w = QFontMetrics(box->font()).horizontalAdvance(PlainCaptionText(box)) + 32;
        box->resize(std::clamp(w, 60, 240), box->height());
        note->move(box->x() + box->width() + 4, note->y());
        note->resize(tbsGeneral->width() - note->x() - 4, note->height());
    }
    // The settings are read again at every showing, and remembered_ and notStored_ are reset with
    // them, so changes left over from a refused OK and a Cancel do not carry into the next
    // showing.
    LoadSettings();
    ShowTypePanel();
    RefreshExamples();
}

void TfrmOptions::LoadSettings()
{
    // The number boxes are read from the server only when both a broker and a program form exist;
    // otherwise they keep whatever state they had.
    if (Broker && ProgramForm()) {
        try {
            Variant answer = Broker->CallServer(
                "GetUserDefine", VarArrayOf({W(Broker->CompanyID), W(Broker->UserID), W(ProgramForm()->ProgramCode()),
                                             W(kNumberSection)}));
            // A key missing from the XML reads as true, the same default the catch below applies
            // when the call fails.
            const std::string xml = UserDefineText(answer);
            for (const TNumberSetting& s : kNumberSettings)
                (this->*s.box)->SetChecked(ReadUserDefineFlag(xml, s.key, true));
        } catch (const std::exception&) {
            // The defaults stay: the clerk sees and may store them.
            for (const TNumberSetting& s : kNumberSettings)
                (this->*s.box)->SetChecked(true);
        }
    }
    // The input settings come from the document form, not from the server call above, and fall
    // back to each entry's byDefault when there is no form.
    for (const TInputSetting& s : kInputSettings)
        (this->*s.box)->SetChecked(documentForm_ ? documentForm_->ReadInputSetting(s.section, s.key, s.byDefault)
                                                 : s.byDefault);
    // Whatever was just loaded, including defaults after a failed read, becomes the state treated
    // as stored, so OK sends only what the clerk changes from here on.
    remembered_.clear();
    notStored_.clear();
    for (TBitCheckBox* box : Boxes())
        Remember(box, box->Checked());
}

// Uses the list's current row and falls back to typeRow_ while no row is selected; any row other
// than 0 or 1 hides both panels.
void TfrmOptions::ShowTypePanel()
{
    const int row = lstType->currentRow() >= 0 ? lstType->currentRow() : typeRow_;
    pnlNumber->setVisible(row == 0);
    pnlMoney->setVisible(row == 1);
}

// Formats the same example number with the current box states, so each label shows what its format
// would produce.
void TfrmOptions::RefreshExamples()
{
    lblNumberSample->setText(ToQString(TNumericField::FormatNumber(NumberFormat(), kExampleNumber)));
    lblMoneySample->setText(ToQString(TNumericField::FormatNumber(MoneyFormat(), kExampleNumber)));
}

// The default text goes through the broker's screen text when there is a broker, and is otherwise
// converted from UTF-8 to ANSI. LangText then looks up the key under the dialog's class name, with
// that text as the fallback.
std::string TfrmOptions::Text(const char* key, const char* utf8Default) const
{
    std::string def = Broker ? Broker->ScreenText(Utf8ToWide(utf8Default)) : Utf8ToAnsi(utf8Default);
    return LangText("TfrmOptions", key, false, def);
}

bool TfrmOptions::SaveSettings()
{
    // Cleared first, so that NotStored reflects only this attempt.
    notStored_.clear();
    std::string firstRefusal;
    // Throws when there is no broker, so a missing connection is reported per setting through the
    // same path as a server refusal.
    auto store = [&](const std::string& program, const std::string& path, const std::string& value) {
        if (!Broker)
            throw Exception("there is no connection to the server");
        Broker->CallServer("SetUserDefine", VarArrayOf({W(Broker->CompanyID), W(Broker->UserID), W(program),
                                                        W(path), W(value)}));
    };
    // Only the first error message is kept for the message box, but every refused box is still
    // named.
    auto refused = [&](const std::exception& e, std::initializer_list<TBitCheckBox*> boxes) {
        if (firstRefusal.empty())
            firstRefusal = e.what();
        notStored_.insert(notStored_.end(), boxes);
    };
    // Without a program form, per-program settings are stored under an empty program code.
    const std::string program = ProgramForm() ? ProgramForm()->ProgramCode() : std::string();

    for (const TInputSetting& s : kInputSettings) {
        TBitCheckBox* box = this->*s.box;
        // Unchanged boxes are skipped, so a second OK after a partial refusal retries only what
        // failed.
        if (!Changed(box))
            continue;
        try {
            store(s.allPrograms ? kAllProgramsScope : program, std::string(s.section) + "/" + s.key,
                  FlagText(box->Checked()));
            // Remembered only after the call returns, so a failed store leaves the box counted as
            // changed.
            Remember(box, box->Checked());
        } catch (const std::exception& e) {
            refused(e, {box});
        }
    }

    // The four number settings form one document, so a change to any one of them sends all four.
    bool numbersChanged = false;
    for (const TNumberSetting& s : kNumberSettings)
        numbersChanged = numbersChanged || Changed(this->*s.box);
    if (numbersChanged) {
        auto doc = NewXMLDocument();
        pugi::xml_node root = doc->append_child(kNumberSection);
        root.append_attribute("Enabled").set_value(kTrue);
        // Laid out as the other readers of this section have always got it:
        // two spaces before each key, none before the closing tag.
        for (const TNumberSetting& s : kNumberSettings) {
            root.append_child(pugi::node_pcdata).set_value("  ");
            root.append_child(s.key).text().set(FlagText((this->*s.box)->Checked()));
        }
        std::ostringstream xml;
        // format_raw adds no indentation or newlines, so the text nodes above are the only
        // whitespace, and no XML declaration is written. The result looks like
        // <NumberFieldsSetting Enabled="True">
        // <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  … </NumberFieldsSetting>.
        doc->save(xml, "", pugi::format_raw | pugi::format_no_declaration);
        try {
            // The whole document is stored as one value for all programs; on success all four
            // boxes are remembered together.
            store(kAllProgramsScope, ".", xml.str());
            for (const TNumberSetting& s : kNumberSettings)
                Remember(this->*s.box, (this->*s.box)->Checked());
        } catch (const std::exception& e) {
            // On a refusal, only the boxes that differ from what is remembered are named, even
            // though all four were in the rejected document.
            std::vector<TBitCheckBox*> changed;
            for (const TNumberSetting& s : kNumberSettings)
                if (Changed(this->*s.box))
                    changed.push_back(this->*s.box);
            if (firstRefusal.empty())
                firstRefusal = e.what();
            notStored_.insert(notStored_.end(), changed.begin(), changed.end());
        }
    }

    if (notStored_.empty())
        return true;
    std::string names;
    // The boxes' plain captions, joined with ", " in the order they were refused.
    for (TBitCheckBox* box : notStored_)
        names += (names.empty() ? "" : ", ") + PlainCaption(box);
    // The message names the refused settings and, when an error text was caught, adds the first
    // one on a line of its own.
    std::string text = FormatMessageText(Text("sNotStored", "以下设置未能保存，请稍后再试：%s"), {Variant(names)});
    if (!firstRefusal.empty())
        text += "\n" + FormatMessageText(Text("sServerAnswer", "服务器的回答：%s"), {Variant(firstRefusal)});
    ShowMessageDlg(text, TMsgDlgType::mtError, Buttons({mbOK}));
    // Returning false keeps the dialog open, because btnOKClick then sets no modal result.
    return false;
}

// OK closes the dialog only when every changed setting was stored.
void TfrmOptions::btnOKClick()
{
    if (SaveSettings())
        SetModalResult(mrOk);
}

// Cancel closes without storing; the next showing reloads the stored state through LoadSettings.
void TfrmOptions::btnCancelClick() { SetModalResult(mrCancel); }

}  // namespace zentar
