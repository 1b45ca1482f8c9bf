// Helpers over data sets, fields and the controls bound to them: saving and
// restoring event handlers by name, writing a text into a field with the
// rules every program relies on, and colouring, enabling and laying out the
// controls of a form by the fields they show.
#pragma once

#include "platform/data/DB.h"

#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QTabWidget;
class QTableView;
class QWidget;

namespace zentar {

// Event handlers of a data set (and of a data source) by name.
TDataSetNotifyEvent GetMethodPropByName(TDataSet* dataSet, std::string_view name);
bool SetMethodPropByName(TDataSet* dataSet, std::string_view name, TDataSetNotifyEvent event);

// The ten handlers SaveDataSetEvents takes off a data set.
struct TDataSetEventsRecord {
    std::vector<std::pair<std::string, TDataSetNotifyEvent>> handlers;
};
struct TDataSourceEventsRecord {
    TDataSetEventsRecord dataSet;
    std::function<void(TDataSource&, TField*)> onDataChange;
    std::function<void(TDataSource&)> onStateChange;
};
using TNamedEvents = std::vector<std::pair<std::string, TDataSetNotifyEvent>>;

void SaveDataSetEvents(TDataSet* dataSet, TDataSetEventsRecord& record);
void RestoreDataSetEvents(TDataSet* dataSet, const TDataSetEventsRecord& record);
void SaveDataSourceEvents(TDataSource* source, TDataSourceEventsRecord& record);
void RestoreDataSourceEvents(TDataSource* source, const TDataSourceEventsRecord& record);
void SaveNamedEvents(TDataSet* dataSet, const std::vector<std::string>& names, TNamedEvents& kept);
void RestoreNamedEvents(TDataSet* dataSet, const TNamedEvents& kept);

// Writes a text into a field even when it is read-only (the flag is restored
// in every case). Numbers given as edit text go through the edit format;
// other texts are cut so that no half character is stored. False only for an
// empty field; the field's own validation errors pass to the caller.
bool SetFieldText(TField* field, const std::string& text, bool editText = false);

// Open, in browse state, without error, and holding at least one row.
bool IsBrowsing(TDataSet* dataSet);

// Colours / enables every control of the form whose DataField is one of the
// listed fields. Colours are the original's numbers (blue, green, red bytes).
void ColorFieldControls(QWidget* form, const std::string& fieldList, char separator, int color);
void EnableFieldControls(QWidget* form, const std::string& fieldList, char separator, bool enabled);

// Shares a grid's spare width among its columns, or widens the grid's parent
// when the columns need more room than the grid has.
void FitGridColumns(QTableView* grid);
// Appends every selected item of the source that the target lacks.
void CopySelectedItems(QListWidget* target, QListWidget* source);
// The first visible, enabled control (in tab order) of each page, at most 16
// pages, the browse page and a trailing user-defined-field page left out.
QWidget* FirstControlsOfPages(QTabWidget* pages, QStringList& names);

// The colour RGB(0, 200, 200) the original used for key fields.
constexpr int kKeyFieldColor = 13158400;

}  // namespace zentar
