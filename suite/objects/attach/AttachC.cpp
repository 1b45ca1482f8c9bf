/*
 * Builds the modal attachment window behind the automation members Init, ParentHandle, ShowModal,
 * FileNames and Changed. Init keeps the owner array and key text, and ShowModal builds a Window on
 * the stack. That Window gets a store object from the factory and calls its List, Add, Read and
 * Remove members, each with that owner array as the first argument. Every button action runs
 * through Guard, so a thrown error becomes a stderr line, a status text and a message box,
 * followed by a fresh List. Reload keeps the visible rows, the Row vector and the owner's name
 * list in one order, which Current and FileNames rely on.
 */
#include "AttachC.h"

#include "Attachments.h"
#include "platform/CodePage.h"
#include "platform/DesktopService.h"
#include "platform/FileDialogService.h"
#include "platform/MessageService.h"
#include "platform/SysUtils.h"
#include "runtime/MarshalINI.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zentar::attach {
namespace {

// The window's texts in the screen's language: Simplified Chinese (936),
// Traditional Chinese (950), English otherwise.
struct Texts {
    // The three tables below must give all sixteen texts in this field order; confirm, failed,
    // tooLarge and unreadable keep their %1 to %3 markers for QString::arg, and allFiles is a
    // "label|pattern" filter for the file dialogs.
    const char *title, *name, *size, *user, *time, *add, *open, *saveAs, *remove, *close, *confirm, *failed,
        *tooLarge, *unreadable, *allFiles, *none;
};
const Texts kChs{"附件", "文件名", "大小", "添加人", "添加时间", "添加(&A)...", "打开(&O)", "另存为(&S)...",
                 "删除(&D)", "关闭(&C)", "确定要删除附件“%1”吗？", "附件操作失败：%1",
                 "文件“%1”有 %2 字节，附件最大 %3 字节。", "无法读取文件“%1”。", "所有文件|*.*",
                 "本单据没有附件。"};
const Texts kCht{"附件", "檔案名稱", "大小", "新增人", "新增時間", "新增(&A)...", "開啟(&O)", "另存新檔(&S)...",
                 "刪除(&D)", "關閉(&C)", "確定要刪除附件「%1」嗎？", "附件操作失敗：%1",
                 "檔案「%1」有 %2 位元組，附件最大 %3 位元組。", "無法讀取檔案「%1」。", "所有檔案|*.*",
                 "本單據沒有附件。"};
const Texts kEng{"Attachments", "File name", "Size", "Added by", "Added", "&Add...", "&Open", "&Save as...",
                 "&Delete", "&Close", "Delete the attachment \"%1\"?", "The attachment could not be handled: %1",
                 "The file \"%1\" has %2 bytes; an attachment may have at most %3.", "The file \"%1\" cannot be read.",
                 "All files|*.*", "This document has no attachments."};

// Uses the UICodePage entry of the marshal INI when it is set; a load failure or a non-numeric
// entry (std::stoul throws) falls back to GetACP().
unsigned ScreenCodePage()
{
    try {
        TMarshalIniC ini;
        ini.Load();
        if (!ini.UICodePage.empty())
            return static_cast<unsigned>(std::stoul(ini.UICodePage));
    } catch (...) {
    }
    return GetACP();
}

// Any code page other than 936 and 950 selects English.
const Texts& TextsFor(unsigned cp) { return cp == 936 ? kChs : cp == 950 ? kCht : kEng; }

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// These two convert without naming a code page, unlike Tell, which passes the screen code page
// explicitly.
QString FromAnsi(const std::string& ansi) { return QString::fromStdU16String(AnsiToWide(ansi)); }
std::string ToAnsi(const QString& s) { return WideToAnsi(s.toStdU16String()); }

// Below 1024 the exact count is shown, otherwise one decimal with 1024 as the step: 1536 gives
// "1.5 KB" and 3145728 gives "3.0 MB"; there is no unit above MB.
QString SizeText(int64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + " B";
    if (bytes < 1024 * 1024)
        return QString::number(bytes / 1024.0, 'f', 1) + " KB";
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + " MB";
}

// "YYYYMMDD" and "hhmmss" as "YYYY/MM/DD hh:mm:ss".
QString TimeText(const QString& date, const QString& time)
{
    // A date that is not exactly eight characters is shown as it came, and a time that is not six
    // characters is left off; a time "093005" becomes "09:30:05".
    QString out = date.size() == 8 ? date.left(4) + "/" + date.mid(4, 2) + "/" + date.mid(6, 2) : date;
    if (time.size() == 6)
        out += " " + time.left(2) + ":" + time.mid(2, 2) + ":" + time.mid(4, 2);
    return out;
}

// A folder of this user's own (mode 0700) for the files handed to viewers.
QString PrivateTempFolder()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable
    // NUL-terminated buffer; each call makes a new folder.
    std::string pattern = GetTempFolder() + "/zentar-attach-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw Exception("no temporary folder could be made under " + GetTempFolder());
    return QString::fromLocal8Bit(buf.data());
}

}  // namespace

// Exists only for one ShowModal call and writes straight into its owner's lastNames_ and changed_.
struct TAttachC::Window : QDialog {
    TAttachC& owner;
    const Texts& t;
    unsigned cp;
    // Made once per window by the owner's factory; every store call of this window goes through
    // it.
    Variant store;
    QTreeWidget* list = nullptr;
    QLabel* status = nullptr;
    QPushButton *add = nullptr, *open = nullptr, *saveAs = nullptr, *remove = nullptr, *close = nullptr;
    // seq is the store's number for Read and Remove; name is what is shown, searched by Select and
    // used for the viewer's copy.
    struct Row {
        int64_t seq;
        QString name;
    };
    // Index i here is top-level item i of list, because Reload fills both together; Current
    // depends on that.
    std::vector<Row> rows;

    Window(TAttachC& o, QWidget* parent, unsigned screenCp)
        : QDialog(parent), owner(o), t(TextsFor(screenCp)), cp(screenCp), store(o.storeFactory_())
    {
        setObjectName("frmAttach");
        // keyText_ is UTF-8, which fromStdString reads as UTF-8.
        setWindowTitle(Q(t.title) + " - " + QString::fromStdString(o.keyText_));
        setModal(true);
        list = new QTreeWidget(this);
        list->setObjectName("lvFiles");
        list->setRootIsDecorated(false);
        // Single selection means Current yields at most one row.
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHeaderLabels({Q(t.name), Q(t.size), Q(t.user), Q(t.time)});
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < 4; ++c)
            list->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        status = new QLabel(this);
        status->setObjectName("lblStatus");
        status->setWordWrap(true);
        auto button = [&](const char* name, const char* text) {
            auto* b = new QPushButton(Q(text), this);
            b->setObjectName(name);
            // Without auto-default, pressing Enter does not fire whichever button happens to hold
            // the focus, such as Delete.
            b->setAutoDefault(false);
            return b;
        };
        add = button("btnAdd", t.add);
        open = button("btnOpen", t.open);
        saveAs = button("btnSaveAs", t.saveAs);
        remove = button("btnDelete", t.remove);
        close = button("btnClose", t.close);
        auto* buttons = new QHBoxLayout;
        for (QPushButton* b : {add, open, saveAs, remove})
            buttons->addWidget(b);
        buttons->addStretch();
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(list);
        layout->addWidget(status);
        layout->addLayout(buttons);
        resize(640, 360);
        // Every action except Close runs inside Guard, so a store exception never leaves a Qt
        // slot; Close accepts, so exec returns QDialog::Accepted.
        connect(add, &QPushButton::clicked, this, [this] { Guard([this] { Add(); }); });
        connect(open, &QPushButton::clicked, this, [this] { Guard([this] { Open(); }); });
        connect(saveAs, &QPushButton::clicked, this, [this] { Guard([this] { SaveAs(); }); });
        connect(remove, &QPushButton::clicked, this, [this] { Guard([this] { Remove(); }); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { Open(); }); });
        // A selection change only updates which buttons are usable.
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { Enable(); });
        // The first List also goes through Guard, so a store that fails at once is reported and
        // the window still opens.
        Guard([this] { Reload(); });
    }

    // Runs an operation; a failure is logged, shown in the window and told
    // to the clerk, and the list is read again so it shows what is stored.
    void Guard(const std::function<void()>& fn)
    {
        // Clearing first keeps an earlier failure text from lingering after an action that
        // succeeds.
        try {
            status->clear();
            fn();
        } catch (const std::exception& e) {
            // The exception text is taken as ANSI and converted to UTF-8 for display.
            Fail(QString::fromUtf8(AnsiToUtf8(e.what())));
            try {
                // Reading again makes the list match the store after a partial failure, for
                // example when Add stored the file but a later step threw; a second failure only
                // goes to stderr, so no second box appears.
                Reload();
            } catch (const std::exception& again) {
                std::fprintf(stderr, "AttachC: %s\n", again.what());
            }
        }
        // Runs on both paths because Reload may have cleared the list and its selection.
        Enable();
    }

    void Fail(const QString& reason)
    {
        // The reason goes to stderr together with the document's key text, then to the status line
        // and an error box.
        QString text = Q(t.failed).arg(reason);
        std::fprintf(stderr, "AttachC: %s [%s]\n", reason.toUtf8().constData(), owner.keyText_.c_str());
        status->setText(text);
        Tell(text, TMsgDlgType::mtError);
    }

    // The body is converted with the screen code page and that code page is passed along, while
    // the caption uses the default conversion; the return value is the pressed button, which
    // Remove compares with mrYes.
    int Tell(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons = Buttons({mbOK}))
    {
        MessageRequest r;
        r.type = type;
        r.text = WideToAnsi(text.toStdU16String(), cp);
        r.codePage = cp;
        r.buttons = buttons;
        r.caption = ToAnsi(Q(t.title));
        return Messages().Show(r);
    }

    void Enable()
    {
        // Add and Close stay usable; the three row actions need a selected row.
        const bool one = Current() != nullptr;
        open->setEnabled(one);
        saveAs->setEnabled(one);
        remove->setEnabled(one);
    }

    const Row* Current() const
    {
        // A current item can remain after its selection is cleared, so it must also be selected;
        // an index outside rows gives null.
        int i = list->currentItem() && list->currentItem()->isSelected() ? list->indexOfTopLevelItem(list->currentItem())
                                                                         : -1;
        return i >= 0 && i < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(i)] : nullptr;
    }

    void Reload()
    {
        // If List throws, the old rows stay, since clearing happens only after the call returns.
        Variant answer = OleCall(store, "List", {owner.owner_});
        list->clear();
        rows.clear();
        owner.lastNames_.clear();
        // A non-array answer, such as the store's Empty for no files, leaves the list empty; each
        // row is read by position as [seq, name, size, user, date, time].
        if (answer.IsArray())
            for (const Variant& r : answer.Array().Items()) {
                const auto& v = r.Array().Items();
                Row row{v[0].AsInt64(), QString::fromStdU16String(v[1].AsWide())};
                auto* item = new QTreeWidgetItem(
                    {row.name, SizeText(v[2].AsInt64()), QString::fromStdU16String(v[3].AsWide()),
                     TimeText(QString::fromStdU16String(v[4].AsWide()), QString::fromStdU16String(v[5].AsWide()))});
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
                list->addTopLevelItem(item);
                rows.push_back(row);
                owner.lastNames_.push_back(row.name.toStdU16String());
            }
        // An empty list shows the "no attachments" text in the status line.
        if (rows.empty())
            status->setText(Q(t.none));
    }

    void Add()
    {
        // The dialog title is the Add label with its accelerator mark removed; an empty path means
        // the clerk cancelled.
        std::string path = AskFileToOpen(ToAnsi(Q(t.add).remove('&')), ToAnsi(Q(t.allFiles)));
        if (path.empty())
            return;
        QFileInfo info(FromAnsi(path));
        // The size is checked before reading, so an oversized file is never loaded; Fail does not
        // throw, so Guard leaves the list as it was.
        if (info.size() > kMaxAttachmentSizeBytes()) {
            Fail(Q(t.tooLarge).arg(info.fileName()).arg(info.size()).arg(kMaxAttachmentSizeBytes()));
            return;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(Q(t.unreadable).arg(info.fileName()));
            return;
        }
        QByteArray bytes = file.readAll();
        // Only the bare file name is sent, not the folder; a refusal by the store throws into
        // Guard, and changed_ is set only after Add returns.
        OleCall(store, "Add",
                {owner.owner_, Variant(info.fileName().toStdU16String()),
                 VarByteArray(std::string(bytes.constData(), static_cast<size_t>(bytes.size())))});
        owner.changed_ = true;
        Reload();
        // Select searches from the end, so with repeated names the last listed one becomes
        // current.
        Select(info.fileName());
    }

    static int64_t kMaxAttachmentSizeBytes() { return appserver::kMaxAttachmentSize; }

    void Select(const QString& name)
    {
        // When no name matches, the current item stays unchanged.
        for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i)
            if (rows[static_cast<size_t>(i)].name == name) {
                list->setCurrentItem(list->topLevelItem(i));
                return;
            }
    }

    std::string Content(const Row& r)
    {
        // Anything other than a byte array counts as failure, so nothing is ever written from an
        // empty answer.
        Variant v = OleCall(store, "Read", {owner.owner_, Variant(r.seq)});
        if (!v.IsArray() || v.Array().ElementType() != varByte)
            throw Exception("the store answered no content");
        return v.Array().Bytes();
    }

    static bool Write(const QString& path, const std::string& bytes)
    {
        QFile f(path);
        // Truncate replaces an existing file; the result is false when opening, writing all bytes
        // or flushing fails.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
               f.flush();
    }

    void Open()
    {
        const Row* r = Current();
        if (!r)
            return;
        std::string bytes = Content(*r);
        // The viewer gets a copy in a folder of its own, under the file's
        // name when the process code page can spell it.
        QString name = r->name;
        // If the name does not survive a round trip through the ANSI code page it is replaced: seq
        // 7 with a ".pdf" suffix gives "attachment-7.pdf", and a name with no suffix gives
        // "attachment-7".
        if (FromAnsi(ToAnsi(name)) != name)
            name = "attachment-" + QString::number(r->seq) + (QFileInfo(r->name).suffix().isEmpty()
                                                                  ? QString()
                                                                  : "." + QFileInfo(r->name).suffix());
        // A fresh private folder for every Open, so two copies with the same name never collide.
        QString path = QDir(PrivateTempFolder()).filePath(name);
        if (!Write(path, bytes))
            throw Exception("the copy for the viewer could not be written: " + ToAnsi(path));
        // A desktop refusal only sets the status text; no box is shown and no reload happens.
        if (!Desktop().OpenDocument(ToAnsi(path)))
            status->setText(Q(t.failed).arg(path));
    }

    void SaveAs()
    {
        const Row* r = Current();
        if (!r)
            return;
        // The attachment's own name is suggested, and the content is read only after a target is
        // chosen, so cancelling costs no store call.
        std::string target = AskFileToSave(ToAnsi(Q(t.saveAs).remove('&')), ToAnsi(Q(t.allFiles)), {}, ToAnsi(r->name));
        if (target.empty())
            return;
        std::string bytes = Content(*r);
        if (!Write(FromAnsi(target), bytes))
            throw Exception("the file could not be written: " + target);
    }

    void Remove()
    {
        const Row* r = Current();
        if (!r)
            return;
        // Only a Yes answer goes on to the store.
        if (Tell(Q(t.confirm).arg(r->name), TMsgDlgType::mtConfirmation, Buttons({mbYes, mbNo})) != mrYes)
            return;
        Variant removed = OleCall(store, "Remove", {owner.owner_, Variant(r->seq)});
        // changed_ is set whether or not the store still had the row.
        owner.changed_ = true;
        Reload();
        if (!removed.AsBoolean())
            Fail(r->name);
    }
};

TAttachC::TAttachC(StoreFactory store) : storeFactory_(std::move(store))
{
    Member("Init", [this](VariantArgs& args) -> Variant {
        RequireArgs(args, 1, "Init");
        // Init needs a one-dimensional array of at least five elements; only the first five become
        // owner_, so the trailing "1" is not passed on.
        if (!args[0].IsArray() || args[0].Array().DimCount() != 1 || args[0].Array().Items().size() < 5)
            throw EOleError("Init: expects [company, user, program, key text, key field names, \"1\"]");
        const auto& e = args[0].Array().Items();
        owner_ = VarArrayOf({e[0], e[1], e[2], e[3], e[4]});
        // An Empty or Null key text leaves the title without a key part.
        keyText_ = e[3].IsEmptyOrNull() ? std::string() : WideToUtf8(e[3].AsWide());
        initialised_ = true;
        // Reset here, so Changed reports changes since the latest Init.
        changed_ = false;
        return {};
    });
    // The handle is kept as an integer; zero means no parent.
    PutMember("ParentHandle", [this](VariantArgs&, const Variant& v) { parent_ = static_cast<intptr_t>(v.AsInt64()); });
    Member("ParentHandle", [this](VariantArgs&) -> Variant { return Variant(static_cast<int64_t>(parent_)); });
    Member("ShowModal", [this](VariantArgs&) -> Variant {
        if (!initialised_)
            throw EOleError("ShowModal: Init was not called");
        // QWidget::find gives null for a handle that is no widget of this process, and the window
        // then opens without a parent.
        QWidget* parent = parent_ ? QWidget::find(static_cast<WId>(parent_)) : nullptr;
        // Every ShowModal builds a new Window, so the factory makes a new store each time.
        Window w(*this, parent, ScreenCodePage());
        // exec gives 1 when Close was pressed and 0 when the window was dismissed some other way.
        return Variant(static_cast<int32_t>(w.exec()));
    });
    // Names come from the latest Reload, in listed order, and stay after the window closes.
    Member("FileNames", [this](VariantArgs&) -> Variant {
        std::vector<Variant> names;
        for (const auto& n : lastNames_)
            names.push_back(Variant(n));
        return VarArrayOf(names);
    });
    Member("Changed", [this](VariantArgs&) -> Variant { return Variant(changed_); });
}

TAttachC::~TAttachC() = default;

}  // namespace zentar::attach
