// A small window with what a support call asks about the program's library:
// its file name and folder, size, modification time and version. It takes
// the place of the system's file-properties sheet (Ctrl+Alt+V on a program
// form). Child labels are named so that a test can read them:
//   lblFileName, lblFolder, lblSize, lblModified, lblVersion (the values),
//   btnClose.
#pragma once

#include <QDialog>

#include <string>

class QLabel;

namespace zentar {

class TFileInfoDialog : public QDialog {
    Q_OBJECT
public:
    // `fileName` is ANSI in the process code page; `version` too (empty: the
    // version the library's file name carries, if any). The captions are in
    // the language of the interface code page ("936" Simplified Chinese,
    // "950" Traditional Chinese, anything else English).
    TFileInfoDialog(const std::string& fileName, const std::string& version, const std::string& uiCodePage,
                    QWidget* parent = nullptr);

    // The texts shown, for the caller and for tests.
    QString FileNameText() const;
    QString SizeText() const;
    QString ModifiedText() const;
    QString VersionText() const;

private:
    QLabel* name_;
    QLabel* folder_;
    QLabel* size_;
    QLabel* modified_;
    QLabel* version_;
};

}  // namespace zentar
