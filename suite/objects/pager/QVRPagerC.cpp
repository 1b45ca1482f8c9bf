/*
 * Lets a user send a notice about a document to other active users: ShowSendCorvin checks the
 * sender and program against the database, builds a link to the document's query, shows
 * TSendCorvinDialog to pick recipients and a note, then stores one task item per recipient. The
 * item is an HTML fragment of the sender's name, the note and a link titled with the program's
 * name. Sent is cleared at the start of each call, so it is empty after a refusal, a cancel or a
 * failure.
 */
#include "QVRPagerC.h"

#include "Services.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentar::pager {

namespace {

QString Text(const Variant& v) { return v.IsEmptyOrNull() ? QString() : QString::fromStdU16String(v.AsWide()); }

}  // namespace

TSendCorvinDialog::TSendCorvinDialog(const QString& documentText, const std::vector<User>& users, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("dlgSendCorvin");
    setWindowTitle(shell::Tr("发送消息", "發送訊息", "Send a notice"));
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(documentText, this);
    about->setObjectName("lblDocument");
    about->setWordWrap(true);
    about->setTextFormat(Qt::PlainText);
    layout->addWidget(about);
    layout->addWidget(new QLabel(shell::Tr("收件人:", "收件人:", "To:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName("lstRecipients");
    for (const User& u : users) {
        auto* item = new QListWidgetItem(u.code + "  " + u.name, list_);
        // The visible text joins code and name; only the code is kept in UserRole, which
        // Recipients returns.
        item->setData(Qt::UserRole, u.code);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list_, 1);
    layout->addWidget(new QLabel(shell::Tr("附言:", "附言:", "Note:"), this));
    note_ = new QPlainTextEdit(this);
    note_->setObjectName("edNote");
    note_->setMaximumHeight(70);
    layout->addWidget(note_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName("btnBox");
    buttons_->button(QDialogButtonBox::Ok)->setText(shell::Tr("发送", "發送", "Send"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(shell::Tr("取消", "取消", "Cancel"));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Send is enabled only while a recipient is checked; ShowSendCorvin still checks the list
    // after the dialog closes.
    connect(list_, &QListWidget::itemChanged, this,
            [this] { buttons_->button(QDialogButtonBox::Ok)->setEnabled(!Recipients().isEmpty()); });
    // The note is kept short: it travels inside the task item's link text.
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        QString t = note_->toPlainText();
        if (t.size() > kMaxNote) {
            // Cutting the text fires this slot again, which then finds it within kMaxNote and
            // stops; the cursor goes to the end so typing continues after the cut text.
            note_->setPlainText(t.left(kMaxNote));
            note_->moveCursor(QTextCursor::End);
        }
    });
    resize(360, 380);
}

QStringList TSendCorvinDialog::Recipients() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            out << list_->item(i)->data(Qt::UserRole).toString();
    return out;
}

// simplified() trims the ends and collapses each run of whitespace, line breaks included, into one
// space.
QString TSendCorvinDialog::Note() const { return note_->toPlainText().simplified(); }

TPager::TPager(shell::DbConfig config) : db_(std::make_shared<shell::ShellDatabase>(std::move(config)))
{
    Member("ShowSendCorvin", [this](VariantArgs& args) { return ShowSendCorvin(args); });
    Member("Sent", [this](VariantArgs&) { return sent_.empty() ? Variant() : VarArrayOf(sent_); });
}

Variant TPager::ShowSendCorvin(VariantArgs& args)
{
    sent_.clear();
    if (args.size() < 3)
        throw EOleError("ShowSendCorvin: expects (user, [company, program], condition)");
    shell::ShellDatabase& db = *db_;
    std::string sender = shell::Trim(db.ToDb(args[0]));
    std::vector<Variant> cp = shell::Elements(args[1]);
    if (cp.size() < 2)
        throw EOleError("ShowSendCorvin: the second argument must be [company, program]");
    // The program code is upper-cased for the lookup and the link, so "p1" and "P1" find the same
    // program.
    std::string company = shell::Trim(db.ToDb(cp[0])), program = shell::Upper(shell::Trim(db.ToDb(cp[1])));
    QString condition = Text(args[2]).trimmed();
    if (db.FirstRow("SELECT MA001 FROM QVRMA WHERE MA001 = ? AND MA004 = 'Y'", {sender}).empty())
        throw EOleError("ShowSendCorvin: there is no user " + db.DbToUtf8(sender));
    // The caption column depends on the process's ANSI code page: MB002 for 936 or 950, MB011 for
    // any other.
    const char* nameColumn = GetACP() == 936 || GetACP() == 950 ? "MB002" : "MB011";
    std::vector<std::string> reg =
        db.FirstRow(std::string("SELECT ") + nameColumn + " FROM ADMMB WHERE MB001 = ?", {program});
    if (reg.empty())
        throw EOleError("ShowSendCorvin: there is no program " + db.DbToUtf8(program));
    QString programName = QString::fromStdString(db.DbToUtf8(reg[0]));
    QString link = "velt://Zentar/" + QString::fromStdString(db.DbToUtf8(company)) + "/" +
                   QString::fromStdString(db.DbToUtf8(program)) + "/query/" + condition;
    if (!shell::ParseTaskLink(link))
        throw EOleError("ShowSendCorvin: the document's condition cannot be carried by a link");

    std::vector<TSendCorvinDialog::User> users;
    // The sender is left out, so a notice never goes to the one who sends it.
    for (auto& r : db.Rows("SELECT MA001, MA002 FROM QVRMA WHERE MA004 = 'Y' AND MA001 <> ? ORDER BY MA001", {sender}))
        users.push_back({QString::fromStdString(db.DbToUtf8(r[0])), QString::fromStdString(db.DbToUtf8(r[1]))});
    TSendCorvinDialog dialog(programName + "\n" + condition, users, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.Recipients().isEmpty())
        return Variant(false);
    QString senderName = QString::fromStdString(db.DbToUtf8(sender));
    QString text = senderName + (dialog.Note().isEmpty() ? QString() : ": " + dialog.Note());
    // Sender, note and program name are escaped so their text adds no markup; the link is escaped
    // inside the href quotes.
    QString item = text.toHtmlEscaped() + " <A href=\"" + link.toHtmlEscaped() + "\">" + programName.toHtmlEscaped() +
                   "</A>";
    // Built once in the database's code page; the same bytes are stored for every recipient.
    std::string stored = WideToAnsi(item.toStdU16String(), db.CodePage());
    // All recipients are stored inside one InTransaction call, and sent_ is filled only after it
    // returns, so a store that throws leaves Sent empty.
    appserver::InTransaction(db.Db(), [&] {
        for (const QString& r : dialog.Recipients())
            shell::StoreTaskItem(db, db.ToDb(Variant(r.toStdU16String())), company, "NOTE", stored);
    });
    for (const QString& r : dialog.Recipients())
        sent_.push_back(Variant(r.toStdU16String()));
    return Variant(true);
}

}  // namespace zentar::pager
