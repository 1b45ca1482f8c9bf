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
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace zentar::shell {

namespace {

QString Q(const std::u16string& w) { return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }
QString TextOf(const Variant& v) { return v.IsEmptyOrNull() ? QString() : Q(v.AsWide()); }

constexpr int kMaxLookupRows = 5000;

// Rows pass when the code (or the alternative code) starts with the text, or
// the name contains it; upper and lower case are the same.
class LookupFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetText(const QString& t)
    {
        text_ = t.trimmed();
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (text_.isEmpty())
            return true;
        QModelIndex i = sourceModel()->index(row, 0, parent);
        QStringList keys = i.data(Qt::UserRole + 1).toStringList();
        if (keys.size() < 3)
            return false;
        return keys[0].startsWith(text_, Qt::CaseInsensitive) || keys[2].startsWith(text_, Qt::CaseInsensitive) ||
               keys[1].contains(text_, Qt::CaseInsensitive);
    }

private:
    QString text_;
};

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

std::vector<LookupRow> ReadLookupRows(ShellDatabase& db, const LookupDef& def,
                                      const std::vector<std::pair<int, std::string>>& conditions)
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < def.columns.size(); ++i)
        sql += (i ? ", " : "") + def.columns[i].expr;
    sql += ", " + def.codeExpr + ", " + def.nameExpr + ", " + (def.altCodeExpr.empty() ? "''" : def.altCodeExpr);
    sql += " FROM " + def.from;
    std::string where = def.where;
    SqlParams params;
    for (auto& [col, value] : conditions) {
        where += (where.empty() ? "" : " AND ") + def.columns[static_cast<size_t>(col)].expr + " = ?";
        params.emplace_back(value);
    }
    if (!where.empty())
        sql += " WHERE " + where;
    sql += " ORDER BY " + def.order + " LIMIT " + std::to_string(kMaxLookupRows);
    std::vector<LookupRow> rows;
    const int n = static_cast<int>(def.columns.size());
    db.Db().Query(sql, params, [&](const SqlRow& r) {
        LookupRow row;
        for (int c = 0; c < n; ++c)
            row.values.emplace_back(r.IsNull(c) ? std::string_view() : r.Text(c));
        row.code = Q(AnsiToWide(r.IsNull(n) ? std::string_view() : r.Text(n), db.CodePage()));
        row.name = Q(AnsiToWide(r.IsNull(n + 1) ? std::string_view() : r.Text(n + 1), db.CodePage()));
        row.altCode = Q(AnsiToWide(r.IsNull(n + 2) ? std::string_view() : r.Text(n + 2), db.CodePage()));
        rows.push_back(std::move(row));
    });
    return rows;
}

// ---------------------------------------------------------------- lookup dialog

TLookupDialog::TLookupDialog(const LookupDef& def, std::vector<LookupRow> rows, ShellDatabase& db,
                             const QString& search, bool multiSelect, QWidget* parent, const char* objectName)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(def.Title());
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
        headers << Tr(c.chs, c.cht, c.eng);
    model_->setHorizontalHeaderLabels(headers);
    for (const LookupRow& r : rows) {
        QList<QStandardItem*> items;
        for (const std::string& v : r.values) {
            auto* item = new QStandardItem(Q(AnsiToWide(v, db.CodePage())));
            item->setEditable(false);
            items << item;
        }
        items[0]->setData(static_cast<int>(model_->rowCount()), Qt::UserRole);
        items[0]->setData(QStringList{r.code, r.name, r.altCode.isEmpty() ? QString(QChar(0xFFFF)) : r.altCode},
                          Qt::UserRole + 1);
        model_->appendRow(items);
    }
    auto* filter = new LookupFilter(this);
    proxy_ = filter;
    proxy_->setSourceModel(model_);
    grid_ = new QTableView(this);
    grid_->setObjectName("gdLookup");
    grid_->setModel(proxy_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setAlternatingRowColors(true);
    layout->addWidget(grid_, 1);
    count_ = new QLabel(this);
    count_->setObjectName("lblCount");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(count_, 1);
    bottom->addWidget(Buttons(this));
    layout->addLayout(bottom);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { Narrow(t); });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { accept(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (proxy_->rowCount() > 0 && !grid_->selectionModel()->hasSelection())
            grid_->selectRow(0);
        grid_->setFocus();
    });
    search_->setText(search);
    Narrow(search);
    grid_->resizeColumnsToContents();
}

void TLookupDialog::Narrow(const QString& text)
{
    static_cast<LookupFilter*>(proxy_)->SetText(text);
    if (proxy_->rowCount() > 0)
        grid_->selectRow(0);
    count_->setText(Tr("共 %1 笔", "共 %1 筆", "%1 rows").arg(proxy_->rowCount()));
}

int TLookupDialog::VisibleRows() const { return proxy_->rowCount(); }

std::vector<int> TLookupDialog::Chosen() const
{
    std::vector<int> out;
    for (const QModelIndex& i : grid_->selectionModel()->selectedRows()) {
        QModelIndex s = proxy_->mapToSource(i);
        out.push_back(model_->item(s.row(), 0)->data(Qt::UserRole).toInt());
    }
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
    QSignalBlocker a(year_), b(month_), c(calendar_);
    year_->setValue(d.year() - (roc_ ? 1911 : 0));
    month_->setCurrentIndex(d.month() - 1);
    calendar_->setCurrentPage(d.year(), d.month());
    calendar_->setSelectedDate(d);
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

    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            edit_->setText(list_->item(r)->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(add, &QPushButton::clicked, this, [this] {
        QString text = edit_->text().trimmed();
        if (text.isEmpty())
            return;
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->text() == text) {
                list_->setCurrentRow(i);
                return;
            }
        std::string bytes = WideToAnsi(W(text), db_.CodePage());
        if (bytes.size() > 255)
            bytes = bytes.substr(0, 255);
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
        list_->setCurrentRow(list_->count() - 1);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        int r = list_->currentRow();
        if (r < 0)
            return;
        db_.Db().Exec("DELETE FROM QVRPH WHERE PH001 = ? AND PH002 = ? AND PH003 = ?",
                      {company_, user_, orders_[static_cast<size_t>(r)]});
        Reload();
    });
    Reload();
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text() == current)
            list_->setCurrentRow(i);
}

void TPhraseDialog::Reload()
{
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

// ---------------------------------------------------------------- the service

TF2Window::TF2Window(ShellDbPtr db) : db_(std::move(db))
{
    Member("F2GetData", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "F2GetData");
        std::vector<Variant> p = Elements(args[0]);
        if (p.size() < 2)
            throw EOleError("F2GetData: expects the lookup array [table, kind, conditions, ...] of 19 elements");
        p.resize(std::max<size_t>(p.size(), 19));
        std::string table = Trim(VarToStr(p[0])), kind = Trim(VarToStr(p[1]));
        const LookupDef* def = FindLookup(table, kind);
        if (!def)
            throw EOleError("F2GetData: there is no lookup for table '" + table + "' kind '" + kind + "'");
        auto names = [](const Variant& v) {
            std::vector<std::string> out;
            std::string s = VarToStr(v);
            size_t a = 0;
            while (a <= s.size()) {
                size_t b = s.find(',', a);
                if (b == std::string::npos)
                    b = s.size();
                out.push_back(Trim(s.substr(a, b - a)));
                a = b + 1;
            }
            if (out.size() == 1 && out[0].empty())
                out.clear();
            return out;
        };
        // The fields asked for (F2Field, element 13), else every column of the lookup.
        std::vector<int> answer;
        for (const std::string& n : names(p[13])) {
            int i = def->ColumnIndex(n);
            if (i < 0)
                throw EOleError("F2GetData: the lookup " + table + " " + kind + " has no field '" + n + "'");
            answer.push_back(i);
        }
        if (answer.empty())
            for (size_t i = 0; i < def->columns.size(); ++i)
                answer.push_back(static_cast<int>(i));
        // Conditions: named by RefFieldID (element 11), or the category kind and the like.
        std::vector<std::pair<int, std::string>> conditions;
        std::vector<Variant> cond = Elements(p[2]);
        std::vector<std::string> refs = names(p[11]);
        QString search = TextOf(p[4]);
        if (!refs.empty()) {
            for (size_t i = 0; i < refs.size() && i < cond.size(); ++i) {
                if (refs[i].empty() || VarToStr(cond[i]).empty())
                    continue;
                int c = def->ColumnIndex(refs[i]);
                if (c < 0)
                    throw EOleError("F2GetData: the lookup " + table + " " + kind + " has no field '" + refs[i] + "'");
                conditions.emplace_back(c, db_->ToDb(cond[i]));
            }
        } else if (!def->extraColumn.empty()) {
            if (cond.empty() || VarToStr(cond[0]).empty())
                throw EOleError("F2GetData: the lookup " + table + " " + kind + " needs the value of " +
                                def->extraColumn + " as its condition");
            conditions.emplace_back(def->ColumnIndex(def->extraColumn), db_->ToDb(cond[0]));
        } else if (search.isEmpty() && !cond.empty()) {
            search = TextOf(cond[0]);  // the quick-code handlers pass the typed text as the key
        }
        std::vector<LookupRow> rows = ReadLookupRows(*db_, *def, conditions);
        TLookupDialog dialog(*def, rows, *db_, search, p[3].IsEmptyOrNull() ? false : p[3].AsBoolean(),
                             WidgetOfHandle(p[7]));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        std::vector<Variant> chosen;
        for (int r : dialog.Chosen()) {
            std::vector<Variant> row;
            for (int c : answer)
                row.push_back(db_->FromDb(rows[static_cast<size_t>(r)].values[static_cast<size_t>(c)]));
            chosen.push_back(VarArrayOf(row));
        }
        if (chosen.empty())
            return {};
        return VarArrayOf(chosen);
    });

    Member("ShowInputDay", [](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "ShowInputDay");
        std::vector<Variant> p = Elements(args[0]);
        bool roc = !p.empty() && !p[0].IsEmptyOrNull() && p[0].AsBoolean();
        QDate start = p.size() > 1 ? QDate::fromString(TextOf(p[1]).trimmed(), "yyyyMMdd") : QDate();
        TDateDialog dialog(roc, start, nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return Variant(std::u16string());
        return Variant(W(dialog.Date().toString("yyyyMMdd")));
    });

    Member("GetPhrase2", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 4, "GetPhrase2");
        std::string user = Trim(db_->ToDb(args[0])), company = Trim(db_->ToDb(args[1]));
        if (user.empty())
            throw EOleError("GetPhrase2: the user is empty");
        TPhraseDialog dialog(*db_, company, user, TextOf(args[3]), WidgetOfHandle(args[2]));
        if (dialog.exec() != QDialog::Accepted || dialog.Phrase().isEmpty())
            return Variant(int32_t{-1});
        args[3] = Variant(W(dialog.Phrase()));
        return Variant(static_cast<int32_t>(dialog.PickedIndex()));
    });

    Member("ShowCharaters", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 5, "ShowCharaters");
        int kind = args[2].IsNumeric() ? args[2].AsInteger() : static_cast<int>(std::strtol(VarToStr(args[2]).c_str(), nullptr, 10));
        const LookupDef* def = FindCharacterLookup(kind);
        if (!def)
            throw EOleError("ShowCharaters: there is no characteristics window of kind " + VarToStr(args[2]));
        std::vector<LookupRow> rows = ReadLookupRows(*db_, *def, {});
        TLookupDialog dialog(*def, rows, *db_, QString(), false, WidgetOfHandle(args[4]), "F2CharacterDialog");
        if (dialog.exec() != QDialog::Accepted || dialog.Chosen().empty())
            return {};
        const LookupRow& r = rows[static_cast<size_t>(dialog.Chosen().front())];
        return VarArrayOf({db_->FromDb(r.values[0]), db_->FromDb(r.values[1])});
    });

    Member("GetCalcValue", [](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "GetCalcValue");
        QString expression = TextOf(args[0]).trimmed();
        // What the control held must already be arithmetic; the window then lets the user go on.
        if (!expression.isEmpty()) {
            try {
                EvaluateArithmetic(W(expression));
            } catch (const ECalcError& e) {
                throw EOleError("GetCalcValue: " + e.Message());
            }
        }
        TCalcDialog dialog(expression, args.size() > 1 ? WidgetOfHandle(args[1]) : nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        args[0] = Variant(W(dialog.Expression()));
        return Variant(dialog.Value());
    });
}

}  // namespace zentar::shell
