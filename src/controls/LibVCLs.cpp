/*
 * Helpers for data-aware forms: stashing and restoring data-set and data-source event handlers,
 * writing texts into fields, and colouring, enabling or sizing the controls bound to fields.
 * Controls are matched to a field through their DataField property, read via GetStrPropByName and
 * compared with CompareAnsi. Each Save routine clears the handlers it records so they stay silent
 * while the caller works, and the matching Restore, given the same record, puts them back.
 */
#include "LibVCLs.h"

#include "controls/Colors.h"
#include "controls/LibRTTI.h"
#include "runtime/LibStrs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <strings.h>

namespace zentar {
namespace {

// The handlers SaveDataSetEvents tries; a name the data set does not have is skipped because
// FindEvent returns null for it.
const char* const kDataSetEvents[] = {"AfterEdit",  "AfterInsert", "AfterOpen",    "AfterPost",  "BeforeEdit",
                                      "BeforeInsert", "BeforeOpen", "BeforePost", "BeforeScroll", "AfterScroll"};

// Every control of the form that shows the field.
std::vector<QWidget*> ControlsOf(QWidget* form, const std::string& field)
{
    std::vector<QWidget*> found;
    const QList<QWidget*> all = form->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // All descendants are searched, not only direct children; a widget without a DataField
        // property reads as empty and is skipped.
        std::string bound = GetStrPropByName(w, "DataField");
        if (!bound.empty() && CompareAnsi(bound, field, true) == 0)
            found.push_back(w);
    }
    return found;
}

// Whether the byte at `index` starts a double-byte character (counted from the start).
bool StartsDoubleByte(const std::string& text, size_t index)
{
    // Walks from the start because a trail byte can look like a lead byte; each lead byte with a
    // following byte advances two. Example: lead at 0 and index 1 makes the walk land on 2, so the
    // answer is false.
    size_t i = 0;
    while (i < index)
        i += IsDoubleByteLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return i == index && index < text.size() && IsDoubleByteLead(static_cast<unsigned char>(text[index])) &&
           index + 1 < text.size();
}

}  // namespace

TDataSetNotifyEvent GetMethodPropByName(TDataSet* ds, std::string_view name)
{
    TDataSetNotifyEvent* e = ds ? ds->FindEvent(name) : nullptr;
    // A null data set or unknown name gives an empty handler.
    return e ? *e : TDataSetNotifyEvent();
}

bool SetMethodPropByName(TDataSet* ds, std::string_view name, TDataSetNotifyEvent event)
{
    TDataSetNotifyEvent* e = ds ? ds->FindEvent(name) : nullptr;
    if (!e)
        return false;
    *e = std::move(event);
    return true;
}

void SaveDataSetEvents(TDataSet* ds, TDataSetEventsRecord& record)
{
    // The record is cleared first, so a reused record holds only this data set's handlers, and a
    // null data set leaves it empty.
    record.handlers.clear();
    if (!ds)
        return;
    for (const char* name : kDataSetEvents)
        if (TDataSetNotifyEvent* e = ds->FindEvent(name)) {
            // The handler is recorded, then cleared so the event no longer fires.
            record.handlers.emplace_back(name, *e);
            *e = nullptr;
        }
}

void RestoreDataSetEvents(TDataSet* ds, const TDataSetEventsRecord& record)
{
    // Names the data set no longer has are skipped by SetMethodPropByName.
    for (const auto& [name, handler] : record.handlers)
        SetMethodPropByName(ds, name, handler);
}

void SaveDataSourceEvents(TDataSource* source, TDataSourceEventsRecord& record)
{
    if (!source)
        return;
    SaveDataSetEvents(source->DataSet(), record.dataSet);
    record.onDataChange = std::move(source->OnDataChange);
    record.onStateChange = std::move(source->OnStateChange);
    // Set to null explicitly because a moved-from std::function is left in an unspecified state.
    source->OnDataChange = nullptr;
    source->OnStateChange = nullptr;
}

void RestoreDataSourceEvents(TDataSource* source, const TDataSourceEventsRecord& record)
{
    if (!source)
        return;
    RestoreDataSetEvents(source->DataSet(), record.dataSet);
    // The record is const and copied from, so the same record can be restored again.
    source->OnDataChange = record.onDataChange;
    source->OnStateChange = record.onStateChange;
}

void SaveNamedEvents(TDataSet* ds, const std::vector<std::string>& names, TNamedEvents& kept)
{
    // Cleared first; a null data set leaves the list empty.
    kept.clear();
    for (const std::string& name : names)
        if (TDataSetNotifyEvent* e = ds ? ds->FindEvent(name) : nullptr) {
            kept.emplace_back(name, *e);
            *e = nullptr;
        }
}

void RestoreNamedEvents(TDataSet* ds, const TNamedEvents& kept)
{
    for (const auto& [name, handler] : kept)
        SetMethodPropByName(ds, name, handler);
}

bool SetFieldText(TField* field, const std::string& text, bool editText)
{
    if (!field)
        return false;
    // The read-only flag is lifted for this one assignment.
    struct Restore {
        TField* f;
        bool was;
        // Runs on every exit, including an exception from SetText, so the read-only flag is never
        // left lifted.
        ~Restore() { f->SetReadOnly(was); }
    } restore{field, field->ReadOnly()};
    field->SetReadOnly(false);
    TFieldType t = field->DataType();
    bool numeric = t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftFloat;
    if (numeric && editText) {
        std::string value = text;
        // An edit format with group separators accepts them in typed numbers.
        if (field->EditFormat().find(',') != std::string::npos)
            value.erase(std::remove(value.begin(), value.end(), ','), value.end());
        field->SetText(value);
        return true;
    }
    std::string value = text;
    // Cuts only a text longer than Size whose byte at Size-1 starts a double-byte character, to
    // Size-1 bytes: Size 10 with a lead at 9 keeps bytes 0 to 8. Other long texts reach SetText
    // whole.
    if (t != ftMemo && field->Size() > 0 && value.size() > static_cast<size_t>(field->Size()) &&
        StartsDoubleByte(value, static_cast<size_t>(field->Size()) - 1))
        value.resize(static_cast<size_t>(field->Size()) - 1);
    field->SetText(value);
    return true;
}

bool IsBrowsing(TDataSet* ds)
{
    try {
        // Bof and Eof both true means no rows; an exception from the data set counts as not
        // browsing.
        return ds && ds->Active() && ds->State() == dsBrowse && !(ds->Bof() && ds->Eof());
    } catch (const std::exception&) {
        return false;
    }
}

void ColorFieldControls(QWidget* form, const std::string& fieldList, char separator, int color)
{
    if (!form)
        return;
    for (const std::string& raw : SplitText(fieldList, separator)) {
        std::string field = TrimText(raw);
        // A blank entry ends the walk, so fields after it are not coloured.
        if (field.empty())
            break;
        for (QWidget* w : ControlsOf(form, field)) {
            // Choice controls keep their own look except for the key colour.
            bool choice = qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<QCheckBox*>(w);
            // Combos, group boxes and check boxes take only the key colour.
            if (choice && color != kKeyFieldColor)
                continue;
            QPalette pal = w->palette();
            // Both Base and Window are set so edit fields and plain widgets show the colour;
            // autoFillBackground makes the window colour paint.
            pal.setColor(QPalette::Base, ColorFromBGR(TColor(color)));
            pal.setColor(QPalette::Window, ColorFromBGR(TColor(color)));
            w->setPalette(pal);
            w->setAutoFillBackground(true);
        }
    }
}

void EnableFieldControls(QWidget* form, const std::string& fieldList, char separator, bool enabled)
{
    if (!form)
        return;
    for (const std::string& raw : SplitText(fieldList, separator)) {
        // Anything from the first space on is ignored; unlike ColorFieldControls, a blank entry is
        // skipped and the walk goes on.
        std::string field = TrimText(raw.substr(0, raw.find(' ')));
        if (field.empty())
            continue;
        for (QWidget* w : ControlsOf(form, field))
            w->setEnabled(enabled);
    }
}

void FitGridColumns(QTableView* grid)
{
    // Also guards the division by the column count below.
    if (!grid || !grid->model() || grid->model()->columnCount() == 0)
        return;
    // Disabled while widths change and enabled again at the end.
    grid->setEnabled(false);
    int columns = grid->model()->columnCount();
    int used = grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0;
    for (int c = 0; c < columns; ++c)
        used += grid->columnWidth(c);
    // Needed width is the row header, every column, two pixels and a vertical scroll bar's width.
    used += 2 + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The row header is added to the viewport because it was also counted in the needed width.
    int client = grid->viewport()->width() + (grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0);
    if (used < client) {
        // Spare width is divided evenly and the remainder dropped: client 600, used 500 and 3
        // columns give 33 each.
        int spare = (client - used) / columns;
        for (int c = 0; c < columns; ++c)
            grid->setColumnWidth(c, grid->columnWidth(c) + spare);
    } else if (QWidget* parent = grid->parentWidget()) {
        // Otherwise the parent widens by the shortfall; a grid without a parent is left as it is.
        parent->resize(parent->width() + (used - client), parent->height());
    }
    grid->setEnabled(true);
}

void CopySelectedItems(QListWidget* target, QListWidget* source)
{
    if (!target || !source)
        return;
    for (int i = 0; i < source->count(); ++i) {
        QListWidgetItem* item = source->item(i);
        // Matching is on exact text, so equal texts selected twice in the source are added only
        // once.
        if (item->isSelected() && target->findItems(item->text(), Qt::MatchExactly).isEmpty())
            target->addItem(item->text());
    }
}

QWidget* FirstControlsOfPages(QTabWidget* pages, QStringList& names)
{
    names.clear();
    QWidget* first = nullptr;
    if (!pages)
        return nullptr;
    int count = pages->count();
    // A TbsUDF page is left out only when it is the last page.
    if (count > 0 && pages->widget(count - 1)->objectName().compare("TbsUDF", Qt::CaseInsensitive) == 0)
        --count;
    int taken = 0;
    // Every page examined counts toward 16, even one with no focusable control; the browse page
    // does not count.
    for (int p = 0; p < count && taken < 16; ++p) {
        QWidget* page = pages->widget(p);
        if (page->objectName().compare("TbsBrowse", Qt::CaseInsensitive) == 0)
            continue;
        ++taken;
        // Tab order is the page's focus chain.
        QWidget* found = nullptr;
        // The walk follows the focus chain from the page, skips widgets outside it, and stops on
        // returning to the page.
        for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
            if (!page->isAncestorOf(w))
                continue;
            // Visibility is judged relative to the page, so controls on a tab that is not shown
            // still qualify.
            if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                found = w;
                break;
            }
        }
        if (found) {
            // Names are added only for pages with a control, so the list may be shorter than the
            // pages examined.
            names << found->objectName();
            if (!first)
                first = found;
        }
    }
    return first;
}

}  // namespace zentar
