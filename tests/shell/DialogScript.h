// What the work center's tests share: wide texts from UTF-8 literals, and
// answering a modal dialog of the work center while the call that opened it
// waits inside exec().
#pragma once

#include "platform/CodePage.h"
#include "platform/Variant.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace zentar::test {

inline Variant W(const char* utf8) { return Variant(Utf8ToWide(utf8)); }
inline std::string U8(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : WideToUtf8(v.AsWide()); }

// Runs `act` on the top-level dialog named `name` as soon as it is shown.
inline void WhenShown(const char* name, std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                auto* d = static_cast<QDialog*>(w);
                act(d);
                if (d->isVisible())  // an act that forgot to close must not hang the run
                    d->reject();
                return;
            }
    });
    timer->start();
}

}  // namespace zentar::test
