// Answers the modal dialogs a command of the program opens, as the clerk
// does: the command runs the dialog's own event loop, so the answer is
// given from that loop once the dialog shows. Shared by the walk-through
// tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace zentar::test {

// The shown window of that object name (a dialog of the program), or nullptr.
inline QWidget* ShownWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name)
            return w;
    return nullptr;
}

// Runs `act` on the dialog once it shows (within `ms`). A check in `act`
// that fails cancels the dialog, so that the test never waits on it. The
// flag tells whether the dialog came.
inline std::shared_ptr<bool> WhenDialogShows(const char* name, std::function<void(QWidget*)> act, int ms = 15000)
{
    auto came = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto deadline = std::make_shared<QDeadlineTimer>(ms);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* dialog = ShownWindow(name);
        if (!dialog && !deadline->hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog)
            return;
        *came = true;
        QPointer<QWidget> guard(dialog);
        // The clerk works in the dialog once it has the keyboard (as
        // Program::Activate gives it to the form: the test platform has no
        // window manager to do it).
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("%s did not become the active window", name);
        act(dialog);
        // (A dialog closed by `act` is still visible until its loop ends.)
        if (guard && guard->isVisible() && QTest::currentTestFailed())
            if (auto* cancel = guard->findChild<QAbstractButton*>("btnCancel"))
                cancel->click();
    });
    timer->start();
    return came;
}

// The confirm-date dialog's parts.
inline QLineEdit* DateEdit(QWidget* dialog) { return dialog->findChild<QLineEdit*>("edDate01"); }
inline QAbstractButton* Button(QWidget* dialog, const char* name) { return dialog->findChild<QAbstractButton*>(name); }

// Keys into the date as the clerk types them: from the start of the edit.
inline void TypeDate(QWidget* dialog, const QString& keys)
{
    QLineEdit* edit = DateEdit(dialog);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, keys);
}

// The clerk accepts the date the confirm-date dialog offers.
inline std::shared_ptr<bool> AcceptConfirmDate()
{
    return WhenDialogShows("QVConfirmDateForm", [](QWidget* d) { QTest::mouseClick(Button(d, "btnOK"), Qt::LeftButton); });
}

}  // namespace zentar::test
