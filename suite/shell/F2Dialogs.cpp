/*
 * Builds the modal dialogs behind the lookup window service: a searchable lookup grid filled a
 * page at a time, a date picker that can count years in ROC form, a phrase list kept per company
 * and user in table QVRPH, and an arithmetic calculator. The lookup dialog keeps every row it has
 * shown in rows_ and tags each grid row with that row's index, so Chosen can map a selection back
 * to the data. Every dialog gets its OK/Cancel box from Buttons. A caller builds a dialog, runs
 * exec, and then reads its result accessors.
 */
#include "Calc.h"
#include "F2Dialogs.h"
#include "Services.h"
#include "platform/CodePage.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace zentar::shell {

namespace {

// Q and W convert between std::u16string and QString as UTF-16 code units with no re-encoding; W's
// pointer cast depends on QString storing UTF-16.
QString Q(const std::u16string& w) { return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// The box is named btnBox. It routes OK and Cancel to accept and reject, which end in done, so an
// override of done such as TCalcDialog's also sees OK.
QDialogButtonBox* Buttons(QDialog* d)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    box->setObjectName("btnBox");
    box->button(QDialogButtonBox::Ok)->setText(Tr("确定", "確定", "OK"));
    box->button(QDialogButtonBox::Cancel)->setText(Tr("取消", "取消", "Cancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

}  // namespace

// Accepts a number or numeric text. Empty, null, unparsable text and zero all give nullptr; any
// other value is looked up as a window id among this process's widgets.
QWidget* WidgetOfHandle(const Variant& handle)
{
    if (handle.IsEmptyOrNull())
        return nullptr;
    int64_t h = 0;
    if (handle.IsNumeric())
        h = handle.AsInt64();
    else if (!TryStrToInt(VarToStr(handle), h))
        return nullptr;
    return h ? QWidget::find(static_cast<WId>(h)) : nullptr;
}

// ---------------------------------------------------------------- lookup rows

LookupPage ReadLookupRows(ShellDatabase& db, const LookupDef& def, const LookupConditions& conditions,
                          const QString& search, int64_t offset, int limit)
{
    // Supplies the shell database's connection and code page; the search text, offset and limit
    // pass through unchanged.
    return appserver::ReadLookupRows(db.Db(), db.CodePage(), def, conditions, search, offset, limit);
}

// ---------------------------------------------------------------- lookup dialog

TLookupDialog::TLookupDialog(const LookupDef& def, LookupConditions conditions, ShellDatabase& db,
                             const QString& search, bool multiSelect, QWidget* parent, const char* objectName)
    : QDialog(parent), def_(def), conditions_(std::move(conditions)), db_(db)
{
    setObjectName(objectName);
    setWindowTitle(LookupTitle(def));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(Tr("查找(编号/名称):", "查找(編號/名稱):", "Find (code/name):"), this);
    search_ = new QLineEdit(this);
    search_->setObjectName("edSearch");
    search_->setPlaceholderText(Tr("输入编号开头或名称中的文字", "輸入編號開頭或名稱中的文字", "Start of the code, or part of the name"));
    label->setBuddy(search_);
    top->addWidget(label);
    top->addWidget(search_, 1);
    layout->addLayout(top);

    model_ = new QStandardItemModel(this);
    QStringList headers;
    for (const LookupColumn& c : def.columns)
        headers << ColumnCaption(c);
    model_->setHorizontalHeaderLabels(headers);
    grid_ = new QTableView(this);
    grid_->setObjectName("gdLookup");
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setAlternatingRowColors(true);
    layout->addWidget(grid_, 1);
    count_ = new QLabel(this);
    count_->setObjectName("lblCount");
    moreButton_ = new QPushButton(Tr("更多", "更多", "More"), this);
    moreButton_->setObjectName("btnMore");
    moreButton_->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(count_, 1);
    bottom->addWidget(moreButton_);
    bottom->addWidget(Buttons(this));
    layout->addLayout(bottom);

    connect(moreButton_, &QPushButton::clicked, this, [this] { LoadMore(); });
    // The next page comes when the list is scrolled to its end.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The value > 0 test matters when the list fits without a scroll bar: its maximum is 0, so
        // without the test any value change would count as reaching the end and load a page.
        if (more_ && value > 0 && value == grid_->verticalScrollBar()->maximum())
            LoadMore();
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { Narrow(t); });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { accept(); });
    // Enter in the search box selects the first row when nothing is selected and moves focus to
    // the grid.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (model_->rowCount() > 0 && !grid_->selectionModel()->hasSelection())
            grid_->selectRow(0);
        grid_->setFocus();
    });
    {
        // The signal is blocked so that setting the initial text does not start a search through
        // textChanged. Narrow then runs once explicitly, so the first page loads even when the
        // search text is empty.
        QSignalBlocker block(search_);
        search_->setText(search);
    }
    Narrow(search);
    grid_->resizeColumnsToContents();
}

void TLookupDialog::Narrow(const QString& text)
{
    // Each new search restarts at offset 0. rows_ and the model are cleared together so the
    // UserRole indexes stay in step with rows_.
    text_ = text.trimmed();
    rows_.clear();
    model_->removeRows(0, model_->rowCount());
    next_ = 0;
    more_ = true;
    LoadMore();
    if (model_->rowCount() > 0)
        grid_->selectRow(0);
}

void TLookupDialog::LoadMore()
{
    if (!more_)
        return;
    // Reads from the offset the last page reported. The skip loop stops at the first page with
    // rows or at the last page. Append runs even on an empty final page, so next_, more_ and the
    // count still update.
    LookupPage page = ReadLookupRows(db_, def_, conditions_, text_, next_);
    // A page whose rows the search rule all dropped is passed over.
    while (page.rows.empty() && page.more)
        page = ReadLookupRows(db_, def_, conditions_, text_, page.next);
    Append(std::move(page));
}

void TLookupDialog::Append(LookupPage page)
{
    for (LookupRow& r : page.rows) {
        QList<QStandardItem*> items;
        for (const std::string& v : r.values) {
            auto* item = new QStandardItem(Q(AnsiToWide(v, db_.CodePage())));
            item->setEditable(false);
            items << item;
        }
        // Column 0 stores the row's index in rows_, taken before push_back, so the first row
        // appended after Narrow gets 0. Each row needs at least one value.
        items[0]->setData(static_cast<int>(rows_.size()), Qt::UserRole);
        model_->appendRow(items);
        rows_.push_back(std::move(r));
    }
    next_ = page.next;
    more_ = page.more;
    ShowCount();
}

void TLookupDialog::ShowCount()
{
    // The More button stays enabled only while the last page reported more rows.
    moreButton_->setEnabled(more_);
    count_->setText(more_ ? Tr("已列出 %1 笔，还有更多", "已列出 %1 筆，還有更多", "%1 rows so far, more follow")
                                .arg(model_->rowCount())
                          : Tr("共 %1 笔", "共 %1 筆", "%1 rows").arg(model_->rowCount()));
}

int TLookupDialog::VisibleRows() const { return model_->rowCount(); }

std::vector<int> TLookupDialog::Chosen() const
{
    std::vector<int> out;
    for (const QModelIndex& i : grid_->selectionModel()->selectedRows())
        out.push_back(model_->item(i.row(), 0)->data(Qt::UserRole).toInt());
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- date picker

TDateDialog::TDateDialog(bool rocYears, QDate start, QWidget* parent) : QDialog(parent), roc_(rocYears)
{
    setObjectName("F2DateDialog");
    setWindowTitle(Tr("日期快手", "日期快手", "Pick a date"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    year_ = new QSpinBox(this);
    year_->setObjectName("spYear");
    // ROC years are the Gregorian year minus 1911; 2023 shows as 112. The upper limit keeps year +
    // 1911 at 9999 or below. The Gregorian range starts at 1753, the same as the calendar's
    // minimum date.
    if (roc_) {
        year_->setRange(1, 9999 - 1911);
        year_->setPrefix(Tr("民国 ", "民國 ", "ROC "));
    } else {
        year_->setRange(1753, 9999);
    }
    year_->setSuffix(Tr(" 年", " 年", ""));
    month_ = new QComboBox(this);
    month_->setObjectName("cbMonth");
    for (int m = 1; m <= 12; ++m)
        month_->addItem(Tr("%1 月", "%1 月", "%1").arg(m));
    top->addWidget(year_);
    top->addWidget(month_);
    top->addStretch(1);
    layout->addLayout(top);
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName("calDate");
    calendar_->setNavigationBarVisible(false);
    calendar_->setGridVisible(true);
    calendar_->setMinimumDate(QDate(1753, 1, 1));
    calendar_->setMaximumDate(QDate(9999, 12, 31));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The calendar's locale follows the ANSI code page: 936 selects simplified Chinese, 950
    // traditional Chinese, and any other leaves the default.
    if (GetACP() == 936)
        calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    else if (GetACP() == 950)
        calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    layout->addWidget(calendar_);
    label_ = new QLabel(this);
    label_->setObjectName("lblDate");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label_, 1);
    bottom->addWidget(Buttons(this));
    layout->addLayout(bottom);

    // Moves to the chosen year and month, keeping the selected day but limiting it to the month's
    // length. Example: 31 January, then February 2024 gives Feb 1 plus min(31, 29) - 1 = 28 days,
    // which is Feb 29.
    auto moveTo = [this] {
        int y = year_->value() + (roc_ ? 1911 : 0);
        int m = month_->currentIndex() + 1;
        QDate cur = calendar_->selectedDate();
        QDate d(y, m, 1);
        d = d.addDays(std::min(cur.day(), d.daysInMonth()) - 1);
        Show(d);
    };
    connect(year_, &QSpinBox::valueChanged, this, moveTo);
    connect(month_, &QComboBox::currentIndexChanged, this, moveTo);
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { Show(calendar_->selectedDate()); });
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate) { accept(); });
    Show(start.isValid() ? start : QDate::currentDate());
}

void TDateDialog::Show(QDate d)
{
    // All three controls are blocked so these updates do not trigger moveTo or selectionChanged,
    // which would call Show again.
    QSignalBlocker a(year_), b(month_), c(calendar_);
    year_->setValue(d.year() - (roc_ ? 1911 : 0));
    month_->setCurrentIndex(d.month() - 1);
    calendar_->setCurrentPage(d.year(), d.month());
    calendar_->setSelectedDate(d);
    // The ROC year is zero-padded to three digits: 2023 gives 112 and 2010 gives 099.
    QString text = roc_ ? Tr("民国 %1 年 %2 月 %3 日", "民國 %1 年 %2 月 %3 日", "ROC %1/%2/%3")
                              .arg(d.year() - 1911, 3, 10, QChar('0'))
                              .arg(d.month(), 2, 10, QChar('0'))
                              .arg(d.day(), 2, 10, QChar('0'))
                        : d.toString("yyyy-MM-dd");
    label_->setText(text);
}

QDate TDateDialog::Date() const { return calendar_->selectedDate(); }

// ---------------------------------------------------------------- phrase picker

TPhraseDialog::TPhraseDialog(ShellDatabase& db, std::string company, std::string user, const QString& current,
                             QWidget* parent)
    : QDialog(parent), db_(db), company_(std::move(company)), user_(std::move(user))
{
    setObjectName("F2PhraseDialog");
    setWindowTitle(Tr("常用语查询", "常用語查詢", "Phrases"));
    resize(460, 360);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("lstPhrase");
    layout->addWidget(list_, 1);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("edPhrase");
    edit_->setMaxLength(255);
    edit_->setText(current);
    layout->addWidget(edit_);
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(Tr("加入常用语", "加入常用語", "Add phrase"), this);
    add->setObjectName("btnAdd");
    auto* remove = new QPushButton(Tr("删除常用语", "刪除常用語", "Remove phrase"), this);
    remove->setObjectName("btnRemove");
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(Buttons(this));
    layout->addLayout(row);

    // Picking a list row copies its text into the edit, which is what Phrase returns.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            edit_->setText(list_->item(r)->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // Empty text is ignored. Text already in the list only selects that row, so no duplicate
    // phrase is stored.
    connect(add, &QPushButton::clicked, this, [this] {
        QString text = edit_->text().trimmed();
        if (text.isEmpty())
            return;
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->text() == text) {
                list_->setCurrentRow(i);
                return;
            }
        // The edit limits the text to 255 characters, but in a multibyte code page the encoded
        // text can be longer, so it is cut to 255 bytes.
        std::string bytes = WideToAnsi(W(text), db_.CodePage());
        if (bytes.size() > 255)
            bytes = bytes.substr(0, 255);
        // Reading MAX(PH003) and inserting happen in one transaction. The first phrase for a
        // company and user gets order 1, and each later one gets the highest order plus 1.
        appserver::InTransaction(db_.Db(), [&] {
            int64_t next = 1;
            db_.Db().Query("SELECT MAX(PH003) FROM QVRPH WHERE PH001 = ? AND PH002 = ?", {company_, user_},
                           [&](const SqlRow& r) {
                               if (!r.IsNull(0))
                                   next = r.Int(0) + 1;
                           });
            db_.Db().Exec("INSERT INTO QVRPH (PH001, PH002, PH003, PH004) VALUES (?, ?, ?, ?)",
                          {company_, user_, next, bytes});
        });
        Reload();
        // Reload orders the list by PH003 and the new phrase has the highest order, so it is the
        // last row.
        list_->setCurrentRow(list_->count() - 1);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        int r = list_->currentRow();
        if (r < 0)
            return;
        // orders_ runs parallel to the list rows, so row r's PH003 key is orders_[r].
        db_.Db().Exec("DELETE FROM QVRPH WHERE PH001 = ? AND PH002 = ? AND PH003 = ?",
                      {company_, user_, orders_[static_cast<size_t>(r)]});
        Reload();
    });
    // Selects the list row whose text equals the caller's current phrase, if there is one.
    Reload();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text() == current)
            list_->setCurrentRow(i);
}

void TPhraseDialog::Reload()
{
    // Blocking stops clear and addItem from firing currentRowChanged, which would overwrite the
    // text in the edit.
    QSignalBlocker block(list_);
    list_->clear();
    orders_.clear();
    db_.Db().Query("SELECT PH003, PH004 FROM QVRPH WHERE PH001 = ? AND PH002 = ? ORDER BY PH003", {company_, user_},
                   [&](const SqlRow& r) {
                       orders_.push_back(r.Int(0));
                       list_->addItem(Q(AnsiToWide(r.Text(1), db_.CodePage())));
                   });
}

QString TPhraseDialog::Phrase() const { return edit_->text().trimmed(); }

// Returns the first list row whose text matches the trimmed phrase. For text the user typed that
// is not in the list, it returns the row count.
int TPhraseDialog::PickedIndex() const
{
    QString p = Phrase();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text() == p)
            return i;
    return list_->count();  // a text of the user's own, not in the list
}

// ---------------------------------------------------------------- calculator

TCalcDialog::TCalcDialog(const QString& expression, QWidget* parent) : QDialog(parent)
{
    setObjectName("F2CalcDialog");
    setWindowTitle(Tr("计算器", "計算機", "Calculator"));
    auto* layout = new QVBoxLayout(this);
    edit_ = new QLineEdit(expression, this);
    edit_->setObjectName("edExpression");
    edit_->setMaxLength(512);
    layout->addWidget(edit_);
    result_ = new QLabel(this);
    result_->setObjectName("lblResult");
    layout->addWidget(result_);
    layout->addWidget(Buttons(this));
    // Re-evaluates on every change and shows either "= result" or the evaluator's error message.
    auto show = [this] {
        try {
            result_->setText("= " + QString::fromStdString(FormatCalcResult(EvaluateArithmetic(W(edit_->text())))));
        } catch (const ECalcError& e) {
            result_->setText(QString::fromStdString(e.Message()));
        }
    };
    connect(edit_, &QLineEdit::textChanged, this, show);
    show();
}

QString TCalcDialog::Expression() const { return edit_->text(); }

// Pressing OK evaluates the expression again and stores value_. If evaluation fails, QDialog::done
// is skipped so the dialog stays open. Cancel closes without evaluating, and value_ keeps its last
// value, 0 when nothing was evaluated.
void TCalcDialog::done(int r)
{
    if (r == QDialog::Accepted) {
        try {
            value_ = EvaluateArithmetic(W(edit_->text()));
        } catch (const ECalcError& e) {
            result_->setText(QString::fromStdString(e.Message()));
            return;  // stays open until the expression is right or the user cancels
        }
    }
    QDialog::done(r);
}

}  // namespace zentar::shell
