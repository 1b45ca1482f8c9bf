// The hourglass for the length of a scope (when there is a screen at all);
// Release ends it early, before a message box the clerk must answer.
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace zentar {

class TWaitCursor {
public:
    TWaitCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (on_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor() { Release(); }
    void Release()
    {
        if (on_)
            QGuiApplication::restoreOverrideCursor();
        on_ = false;
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool on_;
};

}  // namespace zentar
