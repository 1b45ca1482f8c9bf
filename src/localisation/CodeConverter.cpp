#include "CodeConverter.h"

#include "controls/LibRTTI.h"
#include "localisation/TranslatorU.h"
#include "platform/CodePage.h"
#include "runtime/MarshalINI.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>

#include <set>

namespace zentar {
namespace {

// A widget's text is Unicode: it goes to bytes in the source code page, is
// converted, and comes back from the target code page.
QString ConvertQ(const TCodeConverter& c, int kind, const QString& text)
{
    if (text.isEmpty() || (kind != 1 && kind != 2))
        return text;
    unsigned from = kind == 2 ? 936 : 950, to = kind == 2 ? 950 : 936;
    std::string bytes = FromQString(text, from);
    return ToQString(kind == 2 ? c.GBToBIG5Text(bytes) : c.BIG5ToGBText(bytes), to);
}

bool Owned(QObject* c)
{
    QString name = c->objectName();
    // A sub-component's texts belong to its owner (a labelled edit's caption
    // is its label's text): converting both would convert that text twice.
    return !name.isEmpty() && !name.startsWith("qt_") && !IsSubComponent(c);
}

// The components of a form, depth first in ownership order. Another window
// owned by the form is left out with everything in it: it converts its own
// texts (and would otherwise be converted twice), as it applies its own
// language files.
void CollectComponents(QObject* owner, QList<QObject*>& out)
{
    for (QObject* c : owner->children()) {
        if (auto* w = qobject_cast<QWidget*>(c); w && w->isWindow())
            continue;
        out << c;
        CollectComponents(c, out);
    }
}

// The owner-drawn counterpart of a list or combo box style: owner-drawn
// controls paint their items with their own font, so they show the character
// set the converter gives that font. Empty when the style has none (or is one
// already).
const char* OwnerDrawnStyle(const char* style, bool anyStyle)
{
    if (!style)
        return nullptr;
    std::string s = style;
    if (s == "csDropDown")
        return "csOwnerDrawVariable";
    if (s == "csDropDownList")
        return "csOwnerDrawFixed";
    if (s == "lbStandard")
        return "lbOwnerDrawFixed";
    if (anyStyle && s == "csSimple")
        return "csOwnerDrawFixed";
    return nullptr;
}

// Switches an enumerated "Style" property to its owner-drawn value; a combo
// box keeps its selection.
void MakeOwnerDrawn(QObject* c, bool anyStyle)
{
    int index = PropertyIndex(c, "Style");
    if (index < 0)
        return;
    QMetaProperty p = c->metaObject()->property(index);
    if (!p.isEnumType() || !p.isWritable())
        return;
    QMetaEnum e = p.enumerator();
    const char* target = OwnerDrawnStyle(e.valueToKey(p.read(c).toInt()), anyStyle);
    bool ok = false;
    int value = target ? e.keyToValue(target, &ok) : -1;
    if (!ok)
        return;
    auto* combo = qobject_cast<QComboBox*>(c);
    int selected = combo ? combo->currentIndex() : -1;
    p.write(c, value);
    if (combo && combo->count() > 0)
        combo->setCurrentIndex(selected);
}

}  // namespace

TCodeConverter::TCodeConverter(QObject* owner) : QObject(owner)
{
    setObjectName("QvConverter");
    TMarshalIniC ini;
    Configure(ini.SystemCodePage, ini.UICodePage, ini.DBCodePage);
}

TCodeConverter::~TCodeConverter() = default;

void TCodeConverter::Configure(const std::string& systemCodePage, const std::string& uiCodePage,
                               const std::string& dbCodePage)
{
    SystemCodePage = systemCodePage;
    UICodePage = uiCodePage;
    DBCodePage = dbCodePage;
    ComputeModes();
    translator_.reset();
    if (UIConvertMode != 0)
        translator_ = std::make_unique<TTranslator>();
}

void TCodeConverter::ComputeModes()
{
    if (UICodePage == "950")
        UIConvertMode = 2;
    else if (UICodePage == "936" && SystemCodePage == "950")
        UIConvertMode = 4;
    else
        UIConvertMode = 0;
    if (UICodePage == "950" && DBCodePage == "936")
        DBConvertMode = 2;
    else if (UICodePage == "936" && DBCodePage == "950")
        DBConvertMode = 1;
    else
        DBConvertMode = 0;
}

std::string TCodeConverter::BIG5ToGBText(const std::string& text) const
{
    return text.empty() || !translator_ ? text : translator_->BIG5toGB(text);
}

std::string TCodeConverter::GBToBIG5Text(const std::string& text) const
{
    return text.empty() || !translator_ ? text : translator_->GBtoBIG5(text);
}

std::string TCodeConverter::ConvertText(int kind, const std::string& text) const
{
    return kind == 1 ? BIG5ToGBText(text) : kind == 2 ? GBToBIG5Text(text) : text;
}

// Texts are converted; numbers, dates and booleans keep their type and value
// (their digits read the same in both code pages).
Variant TCodeConverter::ConvertValue(int kind, const Variant& value) const
{
    if ((kind != 1 && kind != 2) || !translator_ || value.IsEmptyOrNull())
        return value;
    switch (value.Type()) {
    case varString: return Variant(ConvertText(kind, value.AsText()));
    case varOleStr: {
        unsigned from = kind == 2 ? 936 : 950, to = kind == 2 ? 950 : 936;
        return Variant(AnsiToWide(ConvertText(kind, WideToAnsi(value.AsWide(), from)), to));
    }
    case varArray: {
        Variant copy = value;
        VarArray& a = copy.Array();
        if (a.ElementType() != varVariant)
            return value;
        for (Variant& item : a.Items())
            item = ConvertValue(kind, item);
        return copy;
    }
    default: return value;
    }
}

Variant TCodeConverter::ToUI(const Variant& value) const { return ConvertValue(UIConvertMode, value); }

Variant TCodeConverter::FromUI(const Variant& value) const
{
    try {
        return ConvertValue(UIConvertMode == 1 ? 2 : UIConvertMode == 2 ? 1 : 0, value);
    } catch (const std::exception&) {
        return value;
    }
}

Variant TCodeConverter::DBToUI(const Variant& value) const { return ConvertValue(DBConvertMode, value); }

Variant TCodeConverter::UIToDB(const Variant& value) const
{
    try {
        return ConvertValue(DBConvertMode == 1 ? 2 : DBConvertMode == 2 ? 1 : 0, value);
    } catch (const std::exception&) {
        return value;
    }
}

void TCodeConverter::SetFontCharset(int mode, QFont& font)
{
    // SimSun where it is installed; otherwise the CJK font of the machine.
    if (mode == 0 || mode == 1 || mode == 4 || mode == 2 || mode == 3)
        font.setFamilies({"SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
}

int TCodeConverter::ShowCharsetDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (text.empty())
        return 0;
    MessageRequest r;
    r.text = text;
    if (UICodePage == "936" || SystemCodePage == "936")
        r.text += "      ";
    r.type = type;
    r.buttons = buttons;
    auto* form = qobject_cast<QWidget*>(parent());
    if (form) {
        r.caption = FromQString(form->windowTitle());
        if (form->isMinimized())
            form->showNormal();
    }
    r.fontName = "SimSun";
    return Messages().Show(r);
}

void TCodeConverter::ConvertGroup(QObject* c, const char* group, std::set<int>& handled)
{
    std::string g = group;
    // One Qt property may stand for two of the original's names: convert it once.
    int index = PropertyIndex(c, g);
    if (index >= 0 && !handled.insert(index).second)
        return;
    if (g == "Font" || g == "TitleFont") {
        if (auto* w = qobject_cast<QWidget*>(c); w && g == "Font") {
            QFont f = w->font();
            SetFontCharset(UIConvertMode, f);
            w->setFont(f);
        }
        return;
    }
    if (g == "Caption" || g == "Hint" || g == "Text" || g == "ButtonHint") {
        if (!HasProperty(c, g))
            return;
        if (g == "Text" && HasStringsProperty(c, "Lines"))
            return;  // a memo's text is its lines
        QString text = GetTextPropByName(c, g);
        if (!text.isEmpty())
            SetTextPropByName(c, g, ConvertQ(*this, UIConvertMode, text));
        return;
    }
    if (g == "Items" || g == "Lines") {
        QStringList lines;
        if (GetStringsProperty(c, g, lines)) {
            // A combo box whose text is its selected item has that text
            // converted with the items: the "Text" group must not convert it again.
            auto* combo = qobject_cast<QComboBox*>(c);
            if (combo && g == "Items" && combo->currentIndex() >= 0 &&
                combo->currentText() == combo->itemText(combo->currentIndex()))
                if (int text = PropertyIndex(c, "Text"); text >= 0)
                    handled.insert(text);
            QString block = ConvertQ(*this, UIConvertMode, lines.join('\n'));
            SetStringsProperty(c, g, block.split('\n'));
        }
        return;
    }
    if (g == "Style") {
        // Qt's own combo and list boxes paint their items with the control's
        // font already; a control that publishes the original's enumerated
        // Style is switched to its owner-drawn value.
        MakeOwnerDrawn(c, false);
        return;
    }
    if (g == "Panels") {
        // A status bar's panels are the labels it holds. A named one is a
        // component of the form and converted as such; the others are the
        // status bar's own.
        if (auto* bar = qobject_cast<QStatusBar*>(c)) {
            for (QLabel* panel : bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (!Owned(panel) && !panel->text().isEmpty())
                    panel->setText(ConvertQ(*this, UIConvertMode, panel->text()));
        }
        return;
    }
}

void TCodeConverter::ConvertByClass(QObject* c, bool deep)
{
    if (UIConvertMode != 1 && UIConvertMode != 2)
        return;
    int kind = UIConvertMode;
    // A list box's items are its "Items" group, converted there (a second
    // conversion would turn a Big5 text into another one).
    if (auto* combo = qobject_cast<QComboBox*>(c)) {
        MakeOwnerDrawn(c, true);
        if (combo->currentIndex() < 0 && combo->count() > 0)
            combo->setCurrentIndex(0);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabText(i, ConvertQ(*this, kind, tabs->tabText(i)));
    } else if (auto* bar = qobject_cast<QTabBar*>(c)) {
        int index = bar->currentIndex();
        for (int i = 0; i < bar->count(); ++i)
            bar->setTabText(i, ConvertQ(*this, kind, bar->tabText(i)));
        bar->setCurrentIndex(index);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(c)) {
        QTreeWidgetItem* header = tree->headerItem();
        for (int col = 0; col < tree->columnCount(); ++col)
            header->setText(col, ConvertQ(*this, kind, header->text(col)));
        if (deep)
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                for (int col = 0; col < tree->columnCount(); ++col)
                    (*it)->setText(col, ConvertQ(*this, kind, (*it)->text(col)));
    } else if (auto* grid = qobject_cast<QTableWidget*>(c); grid && deep) {
        // The header labels stand for the grid's fixed cells.
        for (int col = 0; col < grid->columnCount(); ++col)
            if (QTableWidgetItem* h = grid->horizontalHeaderItem(col))
                h->setText(ConvertQ(*this, kind, h->text()));
        for (int r = 0; r < grid->rowCount(); ++r)
            if (QTableWidgetItem* h = grid->verticalHeaderItem(r))
                h->setText(ConvertQ(*this, kind, h->text()));
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int col = 0; col < grid->columnCount(); ++col)
                if (QTableWidgetItem* item = grid->item(r, col))
                    item->setText(ConvertQ(*this, kind, item->text()));
    }
}

void TCodeConverter::ConvertComponent(QObject* c, bool exclusions, bool deep)
{
    std::set<int> handled;
    if (exclusions) {
        QString name = c->objectName().toUpper();
        for (const QString& entry : exclusions_) {
            QStringList fields = entry.split(QChar(3));
            if (fields[0].toUpper() != name)
                continue;
            if (fields.size() > 1 && !fields[1].isEmpty()) {
                static const char* groups[] = {"Caption", "Hint", "Font", "TitleFont", "Items", "Lines", "Text", "Style", "Panels"};
                QString upper = entry.toUpper();
                // The named properties stay as they are, under whatever name they are reached.
                for (const char* g : groups)
                    if (upper.contains(QString(g).toUpper()))
                        if (int index = PropertyIndex(c, g); index >= 0)
                            handled.insert(index);
                for (const char* g : groups)
                    if (!upper.contains(QString(g).toUpper()))
                        ConvertGroup(c, g, handled);
            }
            ConvertByClass(c, deep);
            return;
        }
    }
    for (const char* g : {"Font", "TitleFont", "Caption", "Hint", "ButtonHint", "Items", "Lines", "Text", "Style", "Panels"})
        ConvertGroup(c, g, handled);
    ConvertByClass(c, deep);
}

void TCodeConverter::ConvertForm(QWidget* form, bool exclusions, bool deep)
{
    if (!translator_ || !form)
        return;
    // The window title is drawn by the system in its own code page.
    if (SystemCodePage == "950")
        form->setWindowTitle(ConvertQ(*this, 2, form->windowTitle()));
    if (!form->toolTip().isEmpty())
        form->setToolTip(ConvertQ(*this, UIConvertMode, form->toolTip()));
    QFont hint = QToolTip::font();
    SetFontCharset(UIConvertMode, hint);
    QToolTip::setFont(hint);
    if (UIConvertMode == 0)
        return;
    QList<QObject*> all;
    CollectComponents(form, all);
    // Converting a component may replace objects inside it (a memo's new
    // text replaces its document's blocks): those collected are watched.
    QList<QPointer<QObject>> watched(all.begin(), all.end());
    for (const QPointer<QObject>& c : watched)
        if (c && Owned(c))
            ConvertComponent(c, exclusions, deep);
    QFont f = form->font();
    SetFontCharset(UIConvertMode, f);
    form->setFont(f);
}

void TCodeConverter::ConvertFormExcept(QWidget* form, const Variant& exclusions, bool deep)
{
    exclusions_.clear();
    if (exclusions.IsArray()) {
        for (const Variant& e : exclusions.Array().Items()) {
            if (e.IsArray()) {
                QStringList parts;
                for (const Variant& p : e.Array().Items())
                    parts << QString::fromStdString(p.AsUtf8());
                exclusions_ << parts.join(QChar(3));
            } else if (e.IsString()) {
                exclusions_ << QString::fromStdString(e.AsUtf8());
            }
        }
    }
    ConvertForm(form, true, deep);
}

}  // namespace zentar
