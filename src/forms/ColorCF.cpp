// The colour parts of the document forms: the colour definition read at
// show, the colour menu and dialog, the colour filter of the list, and the
// painting of the browse grid and the line grid from the colour rows.
#include "forms/DoubleCF.h"
#include "forms/SingleCF.h"

#include "broker/Brokers.h"
#include "controls/Colors.h"
#include "controls/ExceptionGuard.h"
#include "controls/ExtPageControl.h"
#include "controls/FDBGrid.h"
#include "controls/WaitCursor.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/SingleCD.h"
#include "localisation/CodeConverter.h"
#include "platform/AppServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "platform/data/DBClient.h"
#include "query/ColorComponents.h"
#include "query/ColorQBEForm.h"
#include "query/QBEForm.h"

#include <QAction>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>

namespace zentar {

namespace {

Variant W(const std::string& ansi) { return Variant(AnsiToWide(ansi)); }

constexpr int kDefaultTopRows = 500;

// An item of the colour menu drawn in its condition's colours: the caption
// centred on the background colour, in the font colour; the highlight while
// the pointer is on it. A click chooses it as a menu item's click does.
class TColorMenuItem : public QWidget {
public:
    TColorMenuItem(QWidgetAction* action, QString caption, QColor back, QColor fore, QWidget* parent)
        : QWidget(parent), action_(action), caption_(std::move(caption)), back_(back), fore_(fore)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover, true);
        const QFontMetrics fm(font());
        setMinimumSize(fm.horizontalAdvance(caption_) + 32, fm.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool selected = underMouse();
        p.fillRect(rect(), selected ? palette().color(QPalette::Highlight) : back_);
        p.setPen(selected ? palette().color(QPalette::HighlightedText) : fore_);
        p.drawText(rect(), Qt::AlignCenter, caption_);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The menu closes first: the choice reopens the list, which may
        // show messages.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                menu->close();
                break;
            }
        action_->trigger();
    }

private:
    QWidgetAction* action_;
    QString caption_;
    QColor back_, fore_;
};

// Shows the colour message of the row under the pointer, when the grid has
// no hint of its own (a link's hint wins).
class TColorTipFilter : public QObject {
public:
    TColorTipFilter(TfrmSingle* form, TFDBGrid* grid) : QObject(grid), form_(form), grid_(grid) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !grid_->toolTip().isEmpty())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = grid_->rowAt(help->pos().y());
        QString tip;
        GuardedCall(form_, [&] { tip = row >= 0 ? form_->ColorTip(row) : QString(); });
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), tip, grid_->viewport());
        return true;
    }

private:
    TfrmSingle* form_;
    TFDBGrid* grid_;
};

// The texts of a key field list's values on a row of a data set, read
// without moving its cursor.
std::vector<std::string> RowKeys(TDataSet* ds, const std::string& keyFields, int row)
{
    std::vector<TField*> fields;
    for (const std::string& name : SplitList(keyFields, ','))
        if (TField* f = ds ? ds->FindField(name) : nullptr)
            fields.push_back(f);
    std::vector<std::string> values(fields.size());
    if (!ds || fields.empty() || !ds->ReadRow(row, [&] {
            for (size_t i = 0; i < fields.size(); ++i)
                values[i] = fields[i]->AsString();
        }))
        return {};
    return values;
}

}  // namespace

// ====================================================================== set-up

std::string TfrmSingle::ReadColorDefinition()
{
    if (!Broker)
        return {};
    const std::string program = UpperAscii(TrimText(GetProgramCode()));
    Variant rows = Broker->CallServer(
        "SimpleSql", VarArrayOf({W("SELECT NH003 FROM $$ADMNH WHERE NH001 = " + QuotedStr(program)), W("NH003"),
                                 W(Broker->DBName), W("N")}));
    if (!rows.IsArray() || rows.Array().ElementCount() == 0)
        return {};
    const Variant& first = rows.Array().Items().front();
    if (!first.IsArray() || first.Array().ElementCount() == 0)
        return {};
    // As UTF-8: the captions keep every character whatever the system's code page.
    const Variant& text = first.Array().Items().front();
    return text.IsEmptyOrNull() ? std::string() : text.AsUtf8();
}

void TfrmSingle::LoadColorDefinition(const std::string& xml)
{
    ColorComponents = std::make_unique<TColorComponents>(this, "head", xml);
    if (TdmSingle* dm = SingleModule())
        ColorComponents->KeyFields = dm->KeyFields;
}

void TfrmSingle::SetUpColors()
{
    if (!FColorManaged || ColorComponents)
        return;
    try {
        LoadColorDefinition(ReadColorDefinition());
    } catch (const std::exception& e) {
        // The form works without colours; the clerk learns why they are missing.
        ColorComponents.reset();
        LogAlert(GetProgramCode(), std::string("colour definition: ") + e.what());
        ShowMessageDlg(VarToStr(ToUI(Variant(std::string(e.what())))), TMsgDlgType::mtWarning, Buttons({mbOK}));
        return;
    }
    FillColorMenu();
    if (TColorComponent* head = ColorComponents->FindComponent("gdHead"))
        ColorQBEForm = TColorQBEForm::CreateColorQuery(this, head->Conditions);
    if (!gdHead->property("colorTips").toBool()) {
        gdHead->setProperty("colorTips", true);
        gdHead->viewport()->installEventFilter(new TColorTipFilter(this, gdHead));
    }
}

bool TfrmSingle::FillColorMenu()
{
    TColorComponent* head = ColorComponents ? ColorComponents->FindComponent("gdHead") : nullptr;
    if (!head || head->Conditions.empty())
        return false;
    pmColorCondition->clear();
    for (size_t i = 0; i < head->Conditions.size(); ++i) {
        const TColorCondition& c = head->Conditions[i];
        auto* action = new QWidgetAction(pmColorCondition);
        action->setObjectName(QString("mnuColor%1").arg(i));
        const QString caption = ToQString(VarToStr(QvConverter->DBToUI(Variant(c.Msg))));
        action->setText(caption);
        // Colour numbers that cannot be read: black text, the menu's own face.
        TColor fore = clBlack, back = clMenu;
        if (!ReadColorNumber(c.ColorX, fore))
            fore = clBlack;
        if (!ReadColorNumber(c.BkColor, back))
            back = clMenu;
        QColor backColor = ColorFromBGR(back, pmColorCondition->palette());
        if (!backColor.isValid())
            backColor = pmColorCondition->palette().color(QPalette::Window);
        action->setDefaultWidget(
            new TColorMenuItem(action, caption, backColor, ColorFromBGR(fore, pmColorCondition->palette()), nullptr));
        connect(action, &QAction::triggered, this, Guarded(this, [this, action] { ColorItemClick(action); }));
        pmColorCondition->addAction(action);
    }
    return true;
}

// ====================================================================== the filter

void TfrmSingle::ColorItemClick(QAction* item)
{
    TColorComponent* head = ColorComponents ? ColorComponents->FindComponent("gdHead") : nullptr;
    if (!head)
        return;
    const QList<QAction*> items = pmColorCondition->actions();
    for (size_t i = 0; i < head->Conditions.size(); ++i)
        head->Conditions[i].Selected = static_cast<qsizetype>(i) < items.size() && items[static_cast<qsizetype>(i)] == item;
    ApplyColorFilter();
}

void TfrmSingle::btnColorQueryClick(QObject*)
{
    TColorComponent* head = ColorComponents ? ColorComponents->FindComponent("gdHead") : nullptr;
    if (!ColorQBEForm || !head)
        return;
    if (!ColorQBEForm->Execute(FColorManaged, head->Conditions))
        return;
    if (ColorComponents && !ColorQBEForm->IsEnabled()) {
        ColorComponents->RestoreOwnColors();
        SetToolButtonVisible(btnColorQuery, false);
        FColorManaged = false;
        ArrangeToolBar(ToolBar1);
        gdHead->viewport()->update();
    }
    ApplyColorFilter();
}

std::string TfrmSingle::ColorFilterCondition() const
{
    TColorComponent* head = ColorComponents ? ColorComponents->FindComponent("gdHead") : nullptr;
    std::string chosen;
    if (head)
        for (const TColorCondition& c : head->Conditions)
            if (c.Selected)
                chosen += " ( " + c.Value + " ) or ";
    std::string last = FLastWhere;
    // "All" is the query without a condition, not a term to combine.
    if (SameTextAscii(TrimText(last), "All"))
        last.clear();
    std::string where;
    if (!chosen.empty()) {
        chosen.resize(chosen.size() - 3);
        if (!TrimText(last).empty() && last.find(chosen) == std::string::npos)
            where = "(" + last + ") and (" + chosen + ")";
        else
            where = chosen;
    } else {
        where = FLastWhere;
    }
    return ReplaceTablePrefix(where, (Broker ? Broker->DBName : std::string()) + "..");
}

void TfrmSingle::ApplyColorFilter()
{
    TdmSingle* dm = SingleModule();
    if (!dm)
        return;
    const std::string where = ColorFilterCondition();
    try {
        TWaitCursor wait;
        if (SQLType == 0 && !dm->AppServer.IsEmpty()) {
            try {
                OleCall(dm->AppServer, "SetTopRow",
                        {Variant(int32_t{QBEForm ? QBEForm->GetTopRows() : kDefaultTopRows})});
            } catch (const std::exception&) {
                // A server without a row limit lists every document.
            }
        }
        // The colour filter narrows this list only: the last query stays
        // what it was, for the next refresh and the next filter.
        const std::string lastWhere = FLastWhere;
        const std::string lastOrder = FLastOrder;
        try {
            OpenWithCondition(dm->cdsMain, where.empty() ? std::string("All") : where, lastOrder);
            FLastWhere = lastWhere;
        } catch (const std::exception&) {
            // The last good condition first: reopening with the failed one
            // would fail again and leave it in LastWhere.
            FLastWhere = lastWhere;
            FLastOrder = lastOrder;
            wait.Release();
            if (Broker)
                Broker->ShowCodeMessage("E", "000032", mbOK, false, 936,
                                        {Variant(Utf8ToAnsi("颜色筛选出错！！", 936))});
            OpenWithCondition(dm->cdsMain, FLastWhere.empty() ? std::string("All") : FLastWhere, FLastOrder);
            FLastWhere = lastWhere;
        }
        SetFormState(fmBrowse);
    } catch (const std::exception& e) {
        ShowMessageDlg(VarToStr(ToUI(Variant(std::string(e.what())))), TMsgDlgType::mtError, Buttons({mbOK}));
        if (Broker)
            Broker->ShowCodeMessage("W", "000001", mbOK, false);
    }
    SetActivePage(tbsBrowse);
    if (gdHead->isVisible() && gdHead->isEnabled())
        gdHead->setFocus(Qt::OtherFocusReason);
}

// ====================================================================== colours of the current document

Variant TfrmSingle::GetKeyValues() const
{
    // The values as they are: they find the colour row by comparison, they
    // are never put into SQL.
    TdmSingle* dm = SingleModule();
    std::vector<Variant> values;
    if (dm)
        for (const std::string& name : SplitList(dm->KeyFields, ','))
            if (TField* f = dm->cdsMain->FindField(name))
                values.push_back(Variant(f->AsString()));
    return VarArrayOf(values);
}

void TfrmSingle::RestoreOwnColors()
{
    if (ColorComponents)
        ColorComponents->RestoreOwnColors();
}

void TfrmSingle::ApplyColorRow(TDataSet& colorDataSet)
{
    if (ColorComponents && FColorManaged && FormState == fmBrowse)
        ColorComponents->ApplyRow(colorDataSet);
}

// ====================================================================== painting

std::vector<std::string> TfrmSingle::HeadRowKeys(int row) const
{
    TdmSingle* dm = SingleModule();
    return dm ? RowKeys(dm->cdsMain, dm->KeyFields, row) : std::vector<std::string>();
}

QString TfrmSingle::ColorTip(int row) const
{
    TdmSingle* dm = SingleModule();
    if (!dm || !ColorComponents || !FColorManaged || !dm->cdsMainColor->Active() ||
        !dm->cdsMainColor->FindField("gdHead"))
        return {};
    // The message of the row under the pointer, not of the current document.
    const std::string text = ColorComponents->ColorText(dm->cdsMainColor, HeadRowKeys(row), dm->KeyFields, "gdHead");
    const std::string msg = GetColorValue(text, "msg");
    return msg.empty() ? QString() : ToQString(VarToStr(ToUI(Variant(msg))));
}

void TfrmSingle::gdHeadColorCell(TField* field, int row, QColor& background, QColor& foreground, QFont& font)
{
    TdmSingle* dm = SingleModule();
    if (!dm || !ColorComponents || !FColorManaged || FormState != fmBrowse || !dm->cdsMainColor->Active())
        return;
    ColorComponents->PaintCell(gdHead, field, background, foreground, font, dm->cdsMainColor, HeadRowKeys(row),
                               dm->KeyFields);
}


// ====================================================================== the master/detail form

void TfrmDouble::LoadColorDefinition(const std::string& xml)
{
    TfrmSingle::LoadColorDefinition(xml);
    LineColorComponents = std::make_unique<TColorComponents>(this, "body", xml);
    if (TdmDouble* m = DoubleModule())
        LineColorComponents->KeyFields = m->BodyKeyFields;
}

void TfrmDouble::ColorConditionApplied()
{
    TfrmSingle::ColorConditionApplied();
    TdmDouble* m = DoubleModule();
    if (!m || !ColorManaged())
        return;
    try {
        auto* nested = dynamic_cast<TDataSetField*>(m->cdsMainColor->FindField(appserver_protocol::kLineColorsField));
        if (!nested)
            return;
        m->cdsBodyColor->Close();
        m->cdsBodyColor->SetDataSetField(nested);
        m->cdsBodyColor->Open();
    } catch (const std::exception&) {
        // Lines without colours.
    }
}

void TfrmDouble::ApplyColorFilter()
{
    TfrmSingle::ApplyColorFilter();
    pgHeadChange(pgHead);
    if (TdmDouble* m = DoubleModule(); m && m->cdsMain->Active() && !m->cdsMain->IsEmpty()) {
        // Through the documents once, so that the lines and their colours
        // follow the first document.
        m->cdsMain->First();
        m->cdsMain->Next();
        m->cdsMain->First();
    }
}

std::vector<std::string> TfrmDouble::LineRowKeys(int row) const
{
    TdmDouble* m = DoubleModule();
    return m ? RowKeys(m->cdsBody1, m->BodyKeyFields, row) : std::vector<std::string>();
}

void TfrmDouble::gdBody1ColorCell(TField* field, int row, QColor& background, QColor& foreground, QFont& font)
{
    TdmDouble* m = DoubleModule();
    if (!m || !LineColorComponents || !ColorManaged() || FormState != fmBrowse || !m->cdsBodyColor->Active() ||
        !m->cdsMainColor->Active())
        return;
    try {
        // The line colours shown are those of the colour row the data module
        // placed on the current document; painting moves no cursor, so
        // another document's lines stay uncoloured until it is current.
        std::vector<std::string> current;
        for (const std::string& name : SplitList(m->KeyFields, ','))
            if (TField* f = m->cdsMainColor->FindField(name))
                current.push_back(f->AsString());
        if (ColorKeyText(current) != ColorKeyText(HeadRowKeys(m->cdsMain->ActiveRow())))
            return;
        LineColorComponents->PaintCell(gdBody1, field, background, foreground, font, m->cdsBodyColor, LineRowKeys(row),
                                       m->BodyKeyFields);
    } catch (const std::exception&) {
        // A line without colours.
    }
}


}  // namespace zentar
