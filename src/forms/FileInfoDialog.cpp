/*
 * Shows a file's name, folder, size, modification time and version in five selectable labels, with
 * captions picked by the interface code page. The constructor reads the file once through
 * QFileInfo, fills the labels, and then stacks caption/value rows above a single close button. The
 * accessors only read the label texts back. For a missing file the size row shows the missing
 * caption and the modified label stays empty.
 */
#include "FileInfoDialog.h"

#include "platform/CodePage.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentar {
namespace {

// One caption set, held as UTF-8 literals and turned into QString with fromUtf8 each time one is
// used.
struct Captions {
    const char* title;
    const char* name;
    const char* folder;
    const char* size;
    const char* bytes;
    const char* modified;
    const char* version;
    const char* missing;
    const char* close;
};

// Picks the set by exact string comparison: "936" and "950" get their Chinese sets, and any other
// value, an empty one included, gets English. The sets are function statics, so the returned
// reference stays valid for the whole run.
const Captions& CaptionsFor(const std::string& uiCodePage)
{
    static const Captions chs{"文件信息", "文件名:", "位置:", "大小:", "字节", "修改时间:", "版本:", "(文件不存在)", "关闭"};
    static const Captions cht{"檔案資訊", "檔案名稱:", "位置:", "大小:", "位元組", "修改時間:", "版本:", "(檔案不存在)", "關閉"};
    static const Captions eng{"File information", "File name:", "Folder:", "Size:", "bytes", "Modified:", "Version:",
                              "(the file does not exist)", "Close"};
    if (uiCodePage == "936")
        return chs;
    if (uiCodePage == "950")
        return cht;
    return eng;
}

// The version a shared library's real file name carries ("libX.so.1.2.3" → "1.2.3").
QString VersionOfFileName(const QFileInfo& file)
{
    // canonicalFilePath resolves symbolic links, so a link such as "libX.so" reports the version
    // of the file it points to; for a missing file the path is empty and so is the result.
    QString real = QFileInfo(file.canonicalFilePath()).fileName();
    int at = real.indexOf(".so.");
    // Everything after the first ".so." is the version, and a name without ".so." gives an empty
    // string.
    return at < 0 ? QString() : real.mid(at + 4);
}

QLabel* ValueLabel(const char* name, QWidget* parent)
{
    // The parent owns the label, so it is deleted with the dialog.
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);  // to copy into a support request
    return l;
}

}  // namespace

TFileInfoDialog::TFileInfoDialog(const std::string& fileName, const std::string& version,
                                 const std::string& uiCodePage, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("FileInfoDialog");
    const Captions& c = CaptionsFor(uiCodePage);
    setWindowTitle(QString::fromUtf8(c.title));

    QFileInfo file(ToQString(fileName));
    name_ = ValueLabel("lblFileName", this);
    folder_ = ValueLabel("lblFolder", this);
    size_ = ValueLabel("lblSize", this);
    modified_ = ValueLabel("lblModified", this);
    version_ = ValueLabel("lblVersion", this);

    name_->setText(file.fileName());
    folder_->setText(file.absolutePath());
    if (file.exists()) {
        // The grouping is US English whatever the system locale is: a size of 1234567 shows as
        // "1,234,567" followed by the bytes caption.
        size_->setText(QLocale(QLocale::English, QLocale::UnitedStates).toString(file.size()) + ' ' + QString::fromUtf8(c.bytes));
        modified_->setText(file.lastModified().toString("yyyy/MM/dd hh:mm:ss"));
    } else {
        size_->setText(QString::fromUtf8(c.missing));
    }
    // A given version always wins; only an empty one falls back to the number in the file name.
    version_->setText(version.empty() ? VersionOfFileName(file) : ToQString(version));

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(c.name), name_);
    form->addRow(QString::fromUtf8(c.folder), folder_);
    form->addRow(QString::fromUtf8(c.size), size_);
    form->addRow(QString::fromUtf8(c.modified), modified_);
    form->addRow(QString::fromUtf8(c.version), version_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QString::fromUtf8(c.close), QDialogButtonBox::AcceptRole);
    close->setObjectName("btnClose");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Passing this makes the vertical layout the dialog's own, and it then owns the form layout
    // added to it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString TFileInfoDialog::FileNameText() const { return name_->text(); }
QString TFileInfoDialog::SizeText() const { return size_->text(); }
QString TFileInfoDialog::ModifiedText() const { return modified_->text(); }
QString TFileInfoDialog::VersionText() const { return version_->text(); }

}  // namespace zentar
