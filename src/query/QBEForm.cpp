/*
 * Builds and drives the query-by-example dialog: a grid page whose cells are all editor widgets,
 * an advanced page with a condition builder and a sort list, a lines page that is a tab only while
 * line conditions are asked for, and a row-limit panel. SetQueryContext must come first: it builds
 * the grid and builder field lists from the header data set and fills the first grid rows;
 * SetBodyContext then adds the line fields and shows the line check box. Key, wheel and focus
 * events of every grid cell pass through eventFilter, which moves, adds, prunes and checks rows.
 * OK runs BuildCondition, which turns the page in view into condition_ and order_ with the
 * QBECondition functions, and Execute hands these back.
 */
#include "query/QBEForm.h"

#include "controls/ExceptionGuard.h"
#include "controls/QvcEdit.h"
#include "localisation/CodeConverter.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/data/DB.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFrame>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>

namespace zentar {

namespace {

// U reads a UTF-8 literal for Qt; Designed passes a UTF-8 literal through Utf8ToAnsi with 936, the
// form of the default texts handed to LangText.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
std::string Designed(const char* utf8) { return Utf8ToAnsi(utf8, 936); }

// Display text and code of each operator, as the language files give them.
const char* const kOperatorDefaults =
    "等于\t=\r\n大于或等于\t>=\r\n小于或等于\t<=\r\n大于\t>\r\n小于\t<\r\n不等于\t<>\r\n"
    "起始于\tLLIKE\r\n终止于\tRLIKE\r\n包含\tILIKE\r\n存在于\tIN";
// The dialog's message lines (0 value missing, 6 invalid date, 7 invalid
// year-month, 12 invalid number, 13 unknown operator; the others belong to
// the saved schemes).
const char* const kMessageDefaults =
    "请输入条件值!\r\n方案保存失败!\r\n方案名称\r\n保存日期\r\n方案开启失败!\r\n"
    "确定要删除此方案吗? \r\n日期格式错误!\r\n年月格式错误!\r\n方案名称不可空白!\r\n"
    "方案名称太长: 最多20个字节, 一个汉字占两个字节!\r\n已有同名的方案!\r\n方案更名失败!\r\n"
    "数值格式错误!\r\n操作符错误!\r\n方案名称不可含控制字符!\r\n条件中含有控制字符, 无法保存为方案!";

// Dialog size and the heights of the row-limit panel and the button panel stacked at the bottom;
// the page control takes the rest.
constexpr int kWidth = 560;
constexpr int kHeight = 420;
constexpr int kPanelHeight = 33;
constexpr int kButtonHeight = 41;

enum GridColumn { gcField = 0, gcOperator = 1, gcValue = 2, gcConnective = 3 };

// Splits on line feeds and drops one trailing carriage return per line, so CRLF and LF texts give
// the same lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    for (std::string line : SplitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace

TQBEForm::TQBEForm(QWidget* owner) : TQVForm(owner)
{
    setObjectName("QBEForm");
    setWindowTitle(U("设置查询条件"));
    setWindowFlag(Qt::Dialog);
    resize(kWidth, kHeight);

    ExtPageControl1 = new QTabWidget(this);
    ExtPageControl1->setObjectName("ExtPageControl1");
    // The page control leaves room for both panels below it: 420 - 33 - 41 - 8 gives a height of
    // 338.
    ExtPageControl1->setGeometry(4, 4, kWidth - 8, kHeight - kPanelHeight - kButtonHeight - 8);

    // Page 0: the condition grid.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    ExtPageControl1->addTab(TabSheet1, U("一般选项"));
    sg1 = new QTableWidget(0, 4, TabSheet1);
    sg1->setObjectName("sg1");
    // The grid's height is taken from the page control's geometry set above, so that call has to
    // come first.
    sg1->setGeometry(4, 4, kWidth - 20, ExtPageControl1->height() - 36);
    sg1->setHorizontalHeaderLabels({U("查询字段"), U("操作符"), U("条件"), U("AND/OR")});
    sg1->horizontalHeader()->setSectionResizeMode(gcValue, QHeaderView::Stretch);
    sg1->setColumnWidth(gcField, 170);
    sg1->setColumnWidth(gcOperator, 110);
    sg1->setColumnWidth(gcConnective, 70);
    sg1->verticalHeader()->setDefaultSectionSize(24);
    sg1->setAlternatingRowColors(true);
    QPalette gp = sg1->palette();
    gp.setColor(QPalette::Base, QColor(0xFB, 0xFF, 0xEC));           // 15532027 (BGR)
    gp.setColor(QPalette::AlternateBase, QColor(0xCE, 0xF8, 0xE7));  // 15202766 (BGR)
    gp.setColor(QPalette::Text, Qt::black);
    sg1->setPalette(gp);

    // Page 1: the advanced lines and the sort order.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    ExtPageControl1->addTab(TabSheet2, U("高级设置"));
    // Builds one condition builder on a page; it is called for the header conditions and for the
    // line conditions, the suffix "" or "2" keeping the widget names apart.
    auto builder = [this](QWidget* page, QPlainTextEdit*& memo, QComboBox*& field, QComboBox*& op, QLineEdit*& value,
                          QRadioButton*& rAnd, QRadioButton*& rOr, QPushButton*& assign, QPushButton*& clear,
                          const char* suffix) {
        memo = new QPlainTextEdit(page);
        memo->setObjectName(QString("Memo") + (suffix[0] ? "2" : "1"));
        memo->setGeometry(4, 4, 300, 150);
        field = new QComboBox(page);
        field->setObjectName(QString("cboField") + suffix);
        field->setGeometry(310, 4, 220, 22);
        op = new QComboBox(page);
        op->setObjectName(QString("CbOperator") + suffix);
        op->setGeometry(310, 30, 110, 22);
        value = new QLineEdit(page);
        value->setObjectName(QString("cboValue") + suffix);
        value->setGeometry(424, 30, 106, 22);
        rAnd = new QRadioButton("AND", page);
        rAnd->setObjectName(QString("rbAnd") + suffix);
        rAnd->setGeometry(310, 58, 60, 20);
        rAnd->setChecked(true);
        rOr = new QRadioButton("OR", page);
        rOr->setObjectName(QString("rbOr") + suffix);
        rOr->setGeometry(372, 58, 60, 20);
        assign = new QPushButton(U("添加(&A)"), page);
        assign->setObjectName(QString("BbAssign") + suffix);
        assign->setGeometry(310, 84, 105, 25);
        clear = new QPushButton(U("清除(&L)"), page);
        clear->setObjectName(QString(suffix[0] ? "BBClear2" : "BBClear"));
        clear->setGeometry(425, 84, 105, 25);
        // The connective buttons stay disabled while the memo is empty, since the first line takes
        // no connective; clearing the memo disables them again.
        rAnd->setEnabled(false);
        rOr->setEnabled(false);
        QObject::connect(clear, &QPushButton::clicked, memo, [memo, rAnd, rOr] {
            memo->clear();
            rAnd->setEnabled(false);
            rOr->setEnabled(false);
        });
    };
    builder(TabSheet2, Memo1, cboField, CbOperator, cboValue, rbAnd, rbOr, BbAssign, BBClear, "");
    lblHint = new QLabel(U("条件行为SQL条件, 由应用服务器检查后执行。"), TabSheet2);
    lblHint->setObjectName("lblHint");
    lblHint->setWordWrap(true);
    lblHint->setGeometry(310, 112, 220, 40);
    lblSort = new QLabel(U("设置排序字段"), TabSheet2);
    lblSort->setObjectName("lblSort");
    lblSort->setGeometry(4, 158, 300, 18);
    ListBox1 = new QListWidget(TabSheet2);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(4, 178, 220, 90);
    btnAddSort = new QPushButton(">", TabSheet2);
    btnAddSort->setObjectName("btnAddSort");
    btnAddSort->setGeometry(230, 190, 30, 25);
    btnRemoveSort = new QPushButton("<", TabSheet2);
    btnRemoveSort->setObjectName("btnRemoveSort");
    btnRemoveSort->setGeometry(230, 225, 30, 25);
    ListBox2 = new QListWidget(TabSheet2);
    ListBox2->setObjectName("ListBox2");
    ListBox2->setGeometry(266, 178, 264, 90);
    // The chosen sort list can be reordered by dragging, and its order is the order BuildCondition
    // reads the sort columns in.
    ListBox2->setDragDropMode(QAbstractItemView::InternalMove);
    chkBody = new QCheckBox(U("含单身筛选条件"), TabSheet2);
    chkBody->setObjectName("chkBody");
    chkBody->setGeometry(4, 272, 200, 20);
    // Hidden until SetBodyContext receives a line data set.
    chkBody->setVisible(false);

    // Page 2: the lines' conditions. A tab only while the clerk asks for
    // line conditions; until then the dialog owns the page, so that one never
    // shown is not lost.
    TabSheet3 = new QWidget(this);
    TabSheet3->hide();
    TabSheet3->setObjectName("TabSheet3");
    builder(TabSheet3, Memo2, cboField2, CbOperator2, cboValue2, rbAnd2, rbOr2, BbAssign2, BBClear2, "2");

    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setGeometry(0, kHeight - kPanelHeight - kButtonHeight, kWidth, kPanelHeight);
    lblTopRow = new QLabel(U("总信息笔数限制"), Panel2);
    lblTopRow->setObjectName("lblTopRow");
    lblTopRow->setGeometry(8, 7, 150, 20);
    cbTopRow = new QComboBox(Panel2);
    cbTopRow->setObjectName("cbTopRow");
    cbTopRow->setEditable(true);
    cbTopRow->addItems({"500", "0", "100", "200", "1000", "1500"});
    // At most nine digits, which keeps the value within int range.
    cbTopRow->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), cbTopRow));
    cbTopRow->setGeometry(160, 5, 90, 22);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setGeometry(0, kHeight - kButtonHeight, kWidth, kButtonHeight);
    BBOK = new QPushButton(U("确定(&O)"), Panel1);
    BBOK->setObjectName("BBOK");
    BBOK->setGeometry(kWidth - 200, 8, 90, 25);
    BBCancel = new QPushButton(U("取消(&C)"), Panel1);
    BBCancel->setObjectName("BBCancel");
    BBCancel->setGeometry(kWidth - 100, 8, 90, 25);

    connect(BBOK, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { OKClick(); }); });
    connect(BBCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(BbAssign, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { BbAssignClick(false); }); });
    connect(BbAssign2, &QPushButton::clicked, this, [this] { GuardedCall(this, [this] { BbAssignClick(true); }); });
    // Copies the chosen field into the sort list with its column in the user role; its check box,
    // unchecked at first, marks descending order. Nothing stops the same field from being added
    // twice.
    auto addSort = [this] {
        if (QListWidgetItem* it = ListBox1->currentItem()) {
            auto* copy = new QListWidgetItem(it->text(), ListBox2);
            copy->setData(Qt::UserRole, it->data(Qt::UserRole));
            copy->setFlags(copy->flags() | Qt::ItemIsUserCheckable);
            copy->setCheckState(Qt::Unchecked);
        }
    };
    connect(btnAddSort, &QPushButton::clicked, this, addSort);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, addSort);
    // Deleting the current item takes it out of the list; with no current item the pointer is null
    // and delete does nothing.
    auto removeSort = [this] { delete ListBox2->currentItem(); };
    connect(btnRemoveSort, &QPushButton::clicked, this, removeSort);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, removeSort);
    // Checking adds the lines page as the last tab and unchecking removes it; removeTab does not
    // delete the page, so its memo keeps its text.
    connect(chkBody, &QCheckBox::toggled, this, [this](bool on) {
        int at = ExtPageControl1->indexOf(TabSheet3);
        if (on && at < 0)
            ExtPageControl1->addTab(TabSheet3, ToQString(LangText("TQBEForm", "TabSheet3", true, Designed("单身设置"))));
        else if (!on && at >= 0)
            ExtPageControl1->removeTab(at);
    });
    CreateSchemePanel();
    SetUpGridAids();
}

TQBEForm::~TQBEForm() = default;

void TQBEForm::FormCreate(QObject* sender)
{
    TQVForm::FormCreate(sender);
    // The operator and message lists are built after the base form's setup, and again on each
    // language change of the form.
    BuildOperatorLists();
}

void TQBEForm::FormShow(QObject* sender)
{
    TQVForm::FormShow(sender);
    // Each showing starts on the grid page with line conditions off, which also takes the lines
    // page tab away.
    ExtPageControl1->setCurrentIndex(0);
    if (chkBody->isVisible())
        chkBody->setChecked(false);
}

void TQBEForm::ApplyLanguage(QObject* target)
{
    TQVForm::ApplyLanguage(target);
    // Only a language change for the whole form rebuilds the lists; one for a single control
    // leaves them as they are.
    if (target == this) {
        BuildOperatorLists();
        ApplySchemeLanguage();
    }
}

void TQBEForm::BuildOperatorLists()
{
    operators_.clear();
    // Lines without a tab are dropped; the code is trimmed, the display text kept as written.
    for (const std::string& line : Lines(LangText("TQBEForm", "C_Operators", true, Designed(kOperatorDefaults)))) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            operators_.emplace_back(line.substr(0, tab), TrimText(line.substr(tab + 1)));
    }
    // Refusals look their message up by line number through MessageLine, so the order of these
    // lines matters.
    messages_ = Lines(LangText("TQBEForm", "moMsgLngLines", true, Designed(kMessageDefaults)));
    auto text = [this](const char* key, const char* designed) {
        return ToQString(LangText("TQBEForm", key, true, Designed(designed)));
    };
    sg1->setHorizontalHeaderLabels({text("Cells00", "查询字段"), text("Cells10", "操作符"), text("Cells20", "条件"), "AND/OR"});
    ExtPageControl1->setTabText(ExtPageControl1->indexOf(TabSheet1), text("TabSheet1", "一般选项"));
    ExtPageControl1->setTabText(ExtPageControl1->indexOf(TabSheet2), text("TabSheet2", "高级设置"));
    if (int at = ExtPageControl1->indexOf(TabSheet3); at >= 0)
        ExtPageControl1->setTabText(at, text("TabSheet3", "单身设置"));
    for (QPushButton* b : {BbAssign, BbAssign2})
        b->setText(text("BbAssign", "添加(&A)"));
    for (QPushButton* b : {BBClear, BBClear2})
        b->setText(text("BBClear", "清除(&L)"));
    lblSort->setText(text("lblSort", "设置排序字段"));
    chkBody->setText(text("chkBody", "含单身筛选条件"));
    lblHint->setText(text("lblHint", "条件行为SQL条件, 由应用服务器检查后执行。"));
    lblTopRow->setText(text("lblTopRow", "总信息笔数限制"));
    BBOK->setText(text("BBOK", "确定(&O)"));
    BBCancel->setText(text("BBCancel", "取消(&C)"));
    for (QComboBox* box : {CbOperator, CbOperator2}) {
        box->clear();
        // The builders offer every operator but "IN".
        for (size_t i = 0; i + 1 < operators_.size() && i < 9; ++i)
            box->addItem(ToQString(operators_[i].first));
    }
    // Existing rows keep their chosen operator by position; only the display texts change, the
    // codes stay in the data role.
    for (int r = 0; r < sg1->rowCount(); ++r)
        if (auto* box = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcOperator))) {
            int at = box->currentIndex();
            box->clear();
            for (const auto& [display, code] : operators_)
                box->addItem(ToQString(display), ToQString(code));
            box->setCurrentIndex(at);
        }
}

std::string TQBEForm::MessageLine(int line) const
{
    // A line outside the list gives empty text, which ShowRefusal replaces by the exception's own
    // message.
    if (line >= 0 && static_cast<size_t>(line) < messages_.size())
        return messages_[static_cast<size_t>(line)];
    return std::string();
}

// A code or display that is not in the list comes back unchanged.
std::string TQBEForm::OperatorDisplay(const std::string& code) const
{
    for (const auto& [display, c] : operators_)
        if (c == code)
            return display;
    return code;
}

std::string TQBEForm::OperatorCode(const std::string& display) const
{
    for (const auto& [d, code] : operators_)
        if (d == display)
            return code;
    return display;
}

// ---------------------------------------------------------------- context

void TQBEForm::SetQueryContext(TDataSet* dataSet, const std::string& table, int sqlType, const std::string& selectList,
                               const std::string& keyFields, const TQBEFieldHints& hints, const TQBEDateRules& rules,
                               const std::string& dbName)
{
    dataSet_ = dataSet;
    table_ = table;
    sqlType_ = sqlType;
    // The ATTACH table always uses this fixed select list, whatever the caller passes.
    selectList_ = SameTextAscii(table, "ATTACH")
                      ? "QVRMA.MA002 UserName, ADM.MB002 ProgName, QVR.MB002 CompanyName, DMS.Status, DMS.DocName, "
                        "DMS.DocType, DMS.Description"
                      : selectList;
    keyFields_ = keyFields;
    hints_ = hints;
    rules_ = rules;
    dbName_ = dbName;
    lines_.Table = table;
    lines_.SQLType = sqlType;
    lines_.DBName = dbName;
    // The row-limit panel stays only for dialect 0; otherwise it is hidden, the dialog shrinks by
    // the panel's height and the button panel moves up. isVisibleTo makes a second call do
    // nothing.
    if (sqlType != 0 && Panel2->isVisibleTo(this)) {
        Panel2->setVisible(false);
        resize(width(), height() - kPanelHeight);
        Panel1->move(0, height() - kButtonHeight);
    }
    // Without a data set both lists are empty and the field boxes of the grid offer only the blank
    // entry.
    gridFields_ = dataSet ? BuildQBEGridFields(*dataSet, table_, selectList_, hints_) : std::vector<TQBEField>{};
    builderFields_ =
        dataSet ? BuildQBEBuilderFields(*dataSet, table_, selectList_, UICodePage()) : std::vector<TQBEBuilderField>{};
    FillBuilderFields();
    // One row per key field, the cursor on its operator.
    sg1->setRowCount(0);
    // Key fields may be split by ";" or ","; each key that is an offered grid field gets its own
    // row with the field chosen by its label, so "TA001;TA002" gives two rows when both are
    // offered.
    for (const std::string& key : SplitList(ReplaceAll(keyFields, ";", ",", false), ',')) {
        for (const TQBEField& f : gridFields_)
            if (SameTextAscii(f.Name, TrimText(key))) {
                AddGridRow();
                auto* box = qobject_cast<QComboBox*>(sg1->cellWidget(sg1->rowCount() - 1, gcField));
                box->setCurrentIndex(box->findData(ToQString(f.Label)));
            }
    }
    // At least one row always exists, so the cursor has a cell to go to.
    if (sg1->rowCount() == 0)
        AddGridRow();
    // When this changes the current row, currentCellChanged lets PrepareGridRow fill the row's
    // empty operator and connective.
    sg1->setCurrentCell(0, gcOperator);
}

void TQBEForm::SetBodyContext(TDataSet* dataSet, const std::string& table, const std::string& join,
                              const std::string& selectList, const std::vector<std::string>& keys,
                              const std::vector<std::string>& lineKeys)
{
    bodySet_ = dataSet;
    lines_.LineTable = table;
    lines_.Join = join;
    lines_.Keys = keys;
    lines_.LineKeys = lineKeys;
    bodySelect_ = selectList;
    // FillBuilderFields refills both builders and clears the chosen sort list, so sort columns
    // picked before this call are lost.
    bodyFields_ = dataSet ? BuildQBEBuilderFields(*dataSet, table, selectList, UICodePage())
                          : std::vector<TQBEBuilderField>{};
    FillBuilderFields();
    // Line conditions are offered whenever the lines are known: the hidden
    // row limit of the other dialects has nothing to do with them, and the
    // line filter is written for every dialect.
    chkBody->setVisible(dataSet != nullptr);
}

void TQBEForm::FillBuilderFields()
{
    // Both lists show "label  column"; the combo box keeps the field's index in its data, which
    // BbAssignClick reads, and the sort list keeps the column.
    auto fill = [](QComboBox* box, QListWidget* list, const std::vector<TQBEBuilderField>& fields) {
        box->clear();
        if (list)
            list->clear();
        for (size_t i = 0; i < fields.size(); ++i) {
            QString text = ToQString(fields[i].Label) + "  " + ToQString(fields[i].Column);
            box->addItem(text, static_cast<int>(i));
            if (list) {
                auto* it = new QListWidgetItem(text, list);
                it->setData(Qt::UserRole, ToQString(fields[i].Column));
            }
        }
    };
    fill(cboField, ListBox1, builderFields_);
    fill(cboField2, nullptr, bodyFields_);
    ListBox2->clear();
}

void TQBEForm::SetTopRows(int rows)
{
    QString text = QString::number(rows);
    // A number that is not among the offered ones is inserted at the top and chosen.
    int at = cbTopRow->findText(text);
    if (at < 0) {
        cbTopRow->insertItem(0, text);
        at = 0;
    }
    cbTopRow->setCurrentIndex(at);
}

int TQBEForm::GetTopRows() const { return QBETopRows(FromQString(cbTopRow->currentText())); }

// ---------------------------------------------------------------- the grid

// Every cell of the grid is an editor widget; the grid's own keys (row moves,
// new rows, Ctrl+Delete, Esc) are taken from the cells before the editors
// see them, so a combo box does not turn Up and Down into another choice.
void TQBEForm::SetUpGridAids()
{
    // Keys pressed on the grid itself, outside any cell widget, reach eventFilter through this
    // filter.
    sg1->installEventFilter(this);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] { SetModalResult(mrCancel); });
    // Entering another row fills its empty operator and connective.
    connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row >= 0 && row != previous)
            PrepareGridRow(row);
    });
}

void TQBEForm::WatchGridCell(QWidget* cell)
{
    // An editable combo box types into its own line edit, which gets the keys and the focus first,
    // so that child is watched as well.
    cell->installEventFilter(this);
    if (auto* box = qobject_cast<QComboBox*>(cell); box && box->lineEdit())
        box->lineEdit()->installEventFilter(this);
}

QWidget* TQBEForm::GridCell(int row, int column) const
{
    if (row < 0 || row >= sg1->rowCount() || column < 0 || column >= sg1->columnCount())
        return nullptr;
    return sg1->cellWidget(row, column);
}

int TQBEForm::GridRowOf(const QObject* cell, int* column) const
{
    // Walks from the object up through its parents to the grid, so a child such as a combo box's
    // line edit maps to its cell; each step scans every cell, and -1 means the object belongs to
    // no cell.
    for (const QObject* o = cell; o && o != sg1; o = o->parent())
        for (int r = 0; r < sg1->rowCount(); ++r)
            for (int c = 0; c < sg1->columnCount(); ++c)
                if (sg1->cellWidget(r, c) == o) {
                    if (column)
                        *column = c;
                    return r;
                }
    return -1;
}

void TQBEForm::AddGridRow()
{
    const int row = sg1->rowCount();
    sg1->insertRow(row);
    auto* field = new QComboBox;
    // The first, blank entry with empty data marks a row without a field; the other entries carry
    // the label as data, the key FindQBEField and SetGridRow use.
    field->addItem(QString(), QString());
    for (const TQBEField& f : gridFields_)
        field->addItem(ToQString(f.Label) + "  " + ToQString(f.Name), ToQString(f.Label));
    sg1->setCellWidget(row, gcField, field);
    auto* op = new QComboBox;
    for (const auto& [display, code] : operators_)
        op->addItem(ToQString(display), ToQString(code));
    sg1->setCellWidget(row, gcOperator, op);
    // A plain line editor until a field is chosen.
    sg1->setCellWidget(row, gcValue, MakeValueEditor(nullptr));
    auto* conn = new QComboBox;
    conn->addItems({"AND", "OR"});
    sg1->setCellWidget(row, gcConnective, conn);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(op), static_cast<QWidget*>(conn)})
        WatchGridCell(w);
    WatchGridCell(sg1->cellWidget(row, gcValue));
    // The row is looked up when the signal fires, since removing rows above shifts it.
    connect(field, &QComboBox::currentIndexChanged, this, [this, field] {
        int r = GridRowOf(field);
        if (r >= 0)
            GridFieldChanged(r);
    });
}

// The value cell's editor for a field: Y/N for a check box, the pick list's
// texts (still open to typing, for "IN" lists), the date or year-month mask,
// digits for a number; a plain line otherwise.
QWidget* TQBEForm::MakeValueEditor(const TQBEField* f)
{
    if (f && f->IsCheckBox) {
        auto* box = new QComboBox;
        box->setObjectName("ValueCheck");
        box->addItems({"Y", "N"});
        // A check box value starts as "N".
        box->setCurrentIndex(1);
        return box;
    }
    if (f && !f->PickList.empty()) {
        auto* box = new QComboBox;
        box->setObjectName("ValuePick");
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        for (const TQBEPickItem& p : f->PickList)
            box->addItem(ToQString(p.Display), ToQString(p.Stored));
        // Nothing chosen and no text, so the row does not count until the clerk picks or types a
        // value.
        box->setCurrentIndex(-1);
        box->clearEditText();
        return box;
    }
    auto* line = new QLineEdit;
    line->setObjectName("ValueLine");
    if (!f)
        return line;
    // Only the mask kind set in BuildQBEGridFields picks one of the hint masks; any other field
    // gets an empty mask.
    const std::string& mask =
        f->Mask == TQBEMask::Date ? hints_.DateMask : f->Mask == TQBEMask::YearMonth ? hints_.YearMonthMask : std::string();
    // A mask that translates to an input mask wins over the number validator.
    if (TEditMask m = TranslateEditMask(mask); m.IsMasked()) {
        line->setObjectName("ValueMask");
        line->setInputMask(m.inputMask);
    } else if (f->Kind == TQBEKind::Number) {
        // Digits, a point and a sign; "," and blanks for "IN" lists.
        line->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+0-9., ]*"), line));
    }
    return line;
}

void TQBEForm::GridFieldChanged(int row)
{
    auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(row, gcField));
    if (!field)
        return;
    const TQBEField* f = FindQBEField(gridFields_, FromQString(field->currentData().toString()));
    // A field that is not found, such as the blank entry, gets the plain line editor.
    QWidget* editor = MakeValueEditor(f);
    sg1->setCellWidget(row, gcValue, editor);  // the old editor goes with its value
    WatchGridCell(editor);
    PrepareGridRow(row);
}

// A row the cursor comes to has an operator and a connective.
void TQBEForm::PrepareGridRow(int row)
{
    // Only a box with nothing chosen is set, so a choice the clerk made stays.
    for (int c : {int(gcOperator), int(gcConnective)})
        if (auto* box = qobject_cast<QComboBox*>(GridCell(row, c)); box && box->currentIndex() < 0 && box->count() > 0)
            box->setCurrentIndex(0);
}

std::string TQBEForm::GridValue(int row) const
{
    QWidget* cell = GridCell(row, gcValue);
    if (auto* line = qobject_cast<QLineEdit*>(cell))
        return FromQString(line->text());  // a mask's blanks left out, its literals kept
    if (auto* box = qobject_cast<QComboBox*>(cell))
        return FromQString(box->currentText());
    return std::string();
}

bool TQBEForm::CanAppendGridRow() const
{
    // A new row is allowed only while every row has a field chosen.
    for (int r = 0; r < sg1->rowCount(); ++r) {
        auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcField));
        if (!field || field->currentData().toString().trimmed().isEmpty())
            return false;
    }
    return true;
}

// Rows without a field go when the cursor moves on, but one row stays; the
// index the kept row has afterwards.
int TQBEForm::PruneGridRows(int keep)
{
    // Walks from the bottom so removals do not shift rows still to be seen, and stops once one row
    // is left. Example: rows 0 (field), 1 (empty), 2 (empty), keep 2: row 2 is skipped, row 1 goes
    // and keep becomes 1.
    for (int r = sg1->rowCount() - 1; r >= 0 && sg1->rowCount() > 1; --r) {
        if (r == keep)
            continue;
        auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcField));
        if (field && field->currentData().toString().trimmed().isEmpty()) {
            sg1->removeRow(r);
            if (r < keep)
                --keep;
        }
    }
    // The kept row stays even when it has no field.
    return std::min(keep, sg1->rowCount() - 1);
}

void TQBEForm::GoToGridCell(int row, int column)
{
    // The row is clamped to the grid's rows; then the cell's widget takes the focus so typing goes
    // to the editor.
    row = std::clamp(row, 0, sg1->rowCount() - 1);
    sg1->setCurrentCell(row, column);
    if (QWidget* cell = GridCell(row, column))
        cell->setFocus(Qt::OtherFocusReason);
}

void TQBEForm::DeleteGridRow(int row)
{
    if (row < 0 || row >= sg1->rowCount())
        return;
    if (sg1->rowCount() > 1) {
        checkingCell_ = true;  // a removed row's value is not checked
        sg1->removeRow(row);
        GoToGridCell(std::min(row, sg1->rowCount() - 1), gcField);
        checkingCell_ = false;
        return;
    }
    // The only row is emptied instead: choosing the blank field runs GridFieldChanged, which puts
    // a fresh plain line in the value cell.
    if (auto* field = qobject_cast<QComboBox*>(GridCell(row, gcField)))
        field->setCurrentIndex(0);  // a new, empty value editor
    for (int c : {int(gcOperator), int(gcConnective)})
        if (auto* box = qobject_cast<QComboBox*>(GridCell(row, c)))
            box->setCurrentIndex(0);
    if (auto* line = qobject_cast<QLineEdit*>(GridCell(row, gcValue)))
        line->clear();
    GoToGridCell(row, gcField);
}

bool TQBEForm::CheckGridValue(int row)
{
    auto* field = qobject_cast<QComboBox*>(GridCell(row, gcField));
    auto* op = qobject_cast<QComboBox*>(GridCell(row, gcOperator));
    const TQBEField* f = field ? FindQBEField(gridFields_, FromQString(field->currentData().toString())) : nullptr;
    // Check box values and rows without a known field are not checked.
    if (!f || f->IsCheckBox)
        return true;
    try {
        // False means a number field's value is not a number: a line editor is cleared and the
        // caller keeps the cursor; a refused date or year-month shows its message instead.
        if (QBECheckValue(*f, op ? FromQString(op->currentData().toString()) : std::string(), GridValue(row), rules_))
            return true;
        if (auto* line = qobject_cast<QLineEdit*>(GridCell(row, gcValue)))
            line->clear();
        return false;
    } catch (const EQBEValue& e) {
        ShowRefusal(e);
        return false;
    }
}

// Leaving a value cell checks it; a date the clerk must correct takes the
// cursor back. The check waits until the focus has settled: a message box or
// a focus change in the middle of one would leave the focus on neither cell.
void TQBEForm::GridCellLeft(QWidget* cell)
{
    // Moves made by the code itself set checkingCell_, so the focus changes they cause check
    // nothing.
    if (checkingCell_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, left = QPointer<QWidget>(cell)] {
            int column = -1;
            // The QPointer is null once the editor has been deleted, for example replaced by
            // GridFieldChanged or removed with its row; only a cell still in the value column is
            // checked.
            const int row = left ? GridRowOf(left, &column) : -1;
            if (row < 0 || column != gcValue || checkingCell_)
                return;
            checkingCell_ = true;
            const bool ok = CheckGridValue(row);
            checkingCell_ = false;
            auto* line = qobject_cast<QLineEdit*>(GridCell(row, gcValue));
            // The cursor goes back only while the refused text is still there; a number that was
            // cleared lets the clerk move on.
            if (!ok && line && !line->text().isEmpty())
                GoToGridCell(row, gcValue);
        },
        Qt::QueuedConnection);
}

bool TQBEForm::GridKey(QWidget* cell, int row, int column, QKeyEvent* key)
{
    const bool lastRow = row == sg1->rowCount() - 1;
    switch (key->key()) {
    case Qt::Key_Delete:
        // Only Ctrl+Delete removes a row; a plain Delete stays with the editor.
        if (!(key->modifiers() & Qt::ControlModifier))
            return false;
        DeleteGridRow(row);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (key->modifiers() & Qt::AltModifier)
            return false;  // opens a drop-down
        // A refused value keeps the cursor in its cell, and the key is consumed.
        if (column == gcValue && !CheckGridValue(row))
            return true;
        int to = row + (key->key() == Qt::Key_Down ? 1 : -1);
        // Down on the last row adds a row, unless some row still has no field.
        if (key->key() == Qt::Key_Down && lastRow) {
            if (!CanAppendGridRow())
                return true;
            AddGridRow();
        }
        // Up from the first row is consumed and does nothing.
        if (to < 0)
            return true;
        checkingCell_ = true;  // checked above
        // Pruning can remove rows above the target, so the target's index comes back adjusted.
        to = PruneGridRows(to);
        GoToGridCell(to, column);
        checkingCell_ = false;
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Return with a drop-down open goes to the box, which takes the highlighted item.
        if (auto* box = qobject_cast<QComboBox*>(cell); box && box->view()->isVisible())
            return false;
        if (column == gcValue && !CheckGridValue(row))
            return true;
        checkingCell_ = true;
        // Return walks field, operator, value and connective, then the next row's field; after the
        // last row it appends a row when allowed, otherwise it goes back to this row's field.
        if (column < gcConnective) {
            GoToGridCell(row, column + 1);
        } else if (!lastRow) {
            GoToGridCell(row + 1, gcField);
        } else if (CanAppendGridRow()) {
            AddGridRow();
            GoToGridCell(sg1->rowCount() - 1, gcField);
        } else {
            GoToGridCell(row, gcField);
        }
        checkingCell_ = false;
        return true;
    }
    default: return false;
    }
}

bool TQBEForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        int column = -1;
        int row = GridRowOf(watched, &column);
        // A key on the grid itself acts on the grid's current cell.
        if (row < 0 && watched == sg1) {
            row = sg1->currentRow();
            column = sg1->currentColumn();
        }
        if (row >= 0 && GridKey(qobject_cast<QWidget*>(watched), row, column, static_cast<QKeyEvent*>(event)))
            return true;
    } else if (event->type() == QEvent::Wheel) {
        // The wheel scrolls the grid; it does not change the choice of a
        // drop-down the cursor merely passes over.
        auto* box = qobject_cast<QComboBox*>(watched);
        // Only an unfocused combo box in a cell hands the wheel to the grid; the focused one still
        // changes its choice.
        if (box && !box->hasFocus() && GridRowOf(box) >= 0) {
            QCoreApplication::sendEvent(sg1->viewport(), event);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to another window or to a popup, such as the box's own drop-down, does not
        // count as leaving; losing it from the value cell or a child of it starts the check.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            if (QWidget* cell = GridCell(GridRowOf(watched), gcValue); cell && (cell == watched || cell->isAncestorOf(qobject_cast<QWidget*>(watched))))
                GridCellLeft(cell);
    } else if (event->type() == QEvent::FocusIn) {
        int column = -1;
        int row = GridRowOf(watched, &column);
        // Focus reaching a cell that is not the current one, by mouse or Tab, makes that cell
        // current; moves made by the code are skipped through checkingCell_.
        if (row >= 0 && !checkingCell_ && (row != sg1->currentRow() || column != sg1->currentColumn())) {
            // A click on another row: rows left without a field go.
            const bool otherRow = row != sg1->currentRow();
            sg1->setCurrentCell(row, column);
            if (otherRow && sg1->rowCount() > 1) {
                // Pruning may delete the cell that received the focus; the QPointer tells whether
                // it survived before the current cell is set again.
                QPointer<QObject> cell(watched);
                checkingCell_ = true;
                int kept = PruneGridRows(row);
                checkingCell_ = false;
                if (cell)
                    sg1->setCurrentCell(kept, column);
            }
        }
    }
    return TQVForm::eventFilter(watched, event);
}

std::vector<TQBERow> TQBEForm::GridRows() const
{
    std::vector<TQBERow> rows;
    for (int r = 0; r < sg1->rowCount(); ++r) {
        auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcField));
        auto* op = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcOperator));
        auto* conn = qobject_cast<QComboBox*>(sg1->cellWidget(r, gcConnective));
        // The field comes from the data role (its label, or empty), the operator as its code, the
        // connective as its shown text.
        rows.push_back({field ? FromQString(field->currentData().toString()) : std::string(),
                        op ? FromQString(op->currentData().toString()) : std::string(), GridValue(r),
                        conn ? FromQString(conn->currentText()) : std::string()});
    }
    return rows;
}

void TQBEForm::SetGridRow(int row, const std::string& label, const std::string& op, const std::string& value,
                          const std::string& connective)
{
    // Rows are added up to the wanted one, so rows can be filled in any order.
    while (sg1->rowCount() <= row)
        AddGridRow();
    auto* field = qobject_cast<QComboBox*>(sg1->cellWidget(row, gcField));
    // Choosing the field replaces the value editor through GridFieldChanged, so the field has to
    // be set before the value.
    field->setCurrentIndex(field->findData(ToQString(label)));
    auto* o = qobject_cast<QComboBox*>(sg1->cellWidget(row, gcOperator));
    o->setCurrentIndex(o->findData(ToQString(op)));
    QWidget* cell = sg1->cellWidget(row, gcValue);
    if (auto* line = qobject_cast<QLineEdit*>(cell))
        line->setText(ToQString(value));
    else if (auto* box = qobject_cast<QComboBox*>(cell)) {
        int at = box->findText(ToQString(value));
        // A text that is not in a non-editable box's list gives index -1 and no choice; an
        // editable box takes the text as typed.
        if (at >= 0 || !box->isEditable())
            box->setCurrentIndex(at);
        else
            box->setEditText(ToQString(value));
    }
    auto* c = qobject_cast<QComboBox*>(sg1->cellWidget(row, gcConnective));
    // Connectives match in upper case; any text but AND or OR leaves no choice, so the row reads
    // an empty connective.
    c->setCurrentIndex(c->findText(ToQString(UpperAscii(connective))));
}

// ---------------------------------------------------------------- builder lines and result

void TQBEForm::ShowRefusal(const EQBEValue& e)
{
    std::string text = MessageLine(e.Line());
    if (text.empty())
        text = e.what();
    // The message is followed by a line with the field's label and the refused text.
    ShowMessageDlg(text + "\r\n" + e.Label() + ": " + e.Value(), TMsgDlgType::mtError, Buttons({mbOK}));
}

void TQBEForm::BbAssignClick(bool lines)
{
    QComboBox* field = lines ? cboField2 : cboField;
    QComboBox* op = lines ? CbOperator2 : CbOperator;
    QLineEdit* value = lines ? cboValue2 : cboValue;
    QPlainTextEdit* memo = lines ? Memo2 : Memo1;
    QRadioButton* rOr = lines ? rbOr2 : rbOr;
    const std::vector<TQBEBuilderField>& fields = lines ? bodyFields_ : builderFields_;
    const int at = field->currentData().toInt();
    // A box with nothing chosen, or data outside the field list, adds nothing.
    if (field->currentIndex() < 0 || at < 0 || static_cast<size_t>(at) >= fields.size())
        return;
    try {
        // The operator is passed by its position in the box, which follows the order of the
        // operator texts.
        std::string line = QBEBuilderLine(fields[static_cast<size_t>(at)], op->currentIndex(),
                                          FromQString(value->text()), lines ? lines_.LineTable : table_,
                                          lines ? bodySelect_ : selectList_, sqlType_);
        memo->setPlainText(ToQString(QBEAppendLine(FromQString(memo->toPlainText()),
                                                   rOr->isChecked() ? "OR" : "AND", line)));
        (lines ? rbAnd2 : rbAnd)->setEnabled(true);
        rOr->setEnabled(true);
    } catch (const EQBEValue& e) {
        ShowRefusal(e);
        value->setFocus(Qt::OtherFocusReason);
    }
}

bool TQBEForm::BuildCondition(std::string& condition, std::string& order)
{
    try {
        const int page = ExtPageControl1->currentIndex();
        std::string header, built;
        // The page in view decides what is built: the grid alone on page 0, otherwise the first
        // memo as written together with the sort list; the lines page, when current, builds the
        // same way as page 1.
        if (page == 0) {
            header = QBEGridCondition(gridFields_, GridRows(), rules_);
        } else {
            header = TrimText(FromQString(Memo1->toPlainText()));
            std::vector<TQBEOrderItem> items;
            for (int i = 0; i < ListBox2->count(); ++i)
                items.push_back({FromQString(ListBox2->item(i)->data(Qt::UserRole).toString()),
                                 ListBox2->item(i)->checkState() == Qt::Checked});
            built = QBEOrder(items, table_, selectList_, std::string());
        }
        // The line condition applies only from the advanced pages and only with the check box on.
        if (page != 0 && chkBody->isChecked())
            header = QBELineFilter(header, FromQString(Memo2->toPlainText()), lines_);
        // The result is kept for Execute; the output arguments serve direct callers of
        // BuildCondition.
        condition_ = header;
        order_ = built;
        condition = header;
        // Without chosen sort columns the order is the key field list.
        order = TrimText(built).empty() ? keyFields_ : built;
        return true;
    } catch (const EQBEValue& e) {
        ShowRefusal(e);
        return false;
    }
}

void TQBEForm::OKClick()
{
    std::string condition, order;
    if (BuildCondition(condition, order))
        SetModalResult(mrOk);
}

bool TQBEForm::Execute(std::string& condition, std::string& order)
{
    if (ShowModal() != mrOk)
        return false;
    // Only the condition passes through the converter; the order is returned as it was kept.
    condition = QvConverter->UIToDB(Variant(condition_)).AsText();
    order = TrimText(order_).empty() ? keyFields_ : order_;
    return true;
}

}  // namespace zentar
