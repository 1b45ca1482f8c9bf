// The pager "QVRPagerC.Class1": a clerk sends a notice about the document on
// screen to other users. A small dialog lists the users to pick and takes a
// note; each recipient gets a task item whose link opens the program on that
// document.
//
// Members:
//   ShowSendCorvin(var UserID, [CompanyID, ProgramID], condition, unassigned)
//       -> Boolean: true when the notice was sent to at least one user,
//       false when the clerk cancelled. The condition is the document's key
//       condition (what the link's program queries).
//   Sent -> the users the last notice went to, as an array of texts.
#pragma once

#include "ShellDb.h"
#include "platform/Dispatch.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QPlainTextEdit;
class QDialogButtonBox;

namespace zentar::pager {

// The window of ShowSendCorvin ("dlgSendCorvin"): the users, checkable
// ("lstRecipients"), the note ("edNote", at most kMaxNote characters) and
// OK/Cancel ("btnBox"); OK is enabled once a user is checked.
class TSendCorvinDialog : public QDialog {
public:
    static constexpr int kMaxNote = 200;
    struct User {
        QString code, name;
    };
    TSendCorvinDialog(const QString& documentText, const std::vector<User>& users, QWidget* parent = nullptr);
    QStringList Recipients() const;
    QString Note() const;

private:
    QListWidget* list_;
    QPlainTextEdit* note_;
    QDialogButtonBox* buttons_;
};

class TPager : public AutoObject {
public:
    explicit TPager(shell::DbConfig config);

private:
    Variant ShowSendCorvin(VariantArgs& args);
    std::shared_ptr<shell::ShellDatabase> db_;
    std::vector<Variant> sent_;
};

}  // namespace zentar::pager
