// What the work center's tests share: a work center over a fresh demo
// database, wide texts from UTF-8 literals, and answering a modal dialog of
// the work center while the call that opened it waits inside exec().
#pragma once

#include "Services.h"
#include "ShellDb.h"
#include "platform/CodePage.h"
#include "platform/Variant.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace zentar::test {

inline Variant W(const char* utf8) { return Variant(Utf8ToWide(utf8)); }
inline std::string U8(const Variant& v) { return v.IsEmptyOrNull() ? std::string() : WideToUtf8(v.AsWide()); }

// A work center over a new GB demo database in `dir`, its program libraries
// looked for in dir/lib.
inline std::shared_ptr<shell::TWorkCenterManager> NewWorkCenter(const QTemporaryDir& dir)
{
    std::string file = dir.filePath("shell.db").toStdString();
    shell::CreateDemoDatabase(file, 936);
    appserver::DbConfig c;
    c.sqliteFile = file;
    c.codePage = 936;
    auto manager = std::make_shared<shell::TWorkCenterManager>(c);
    manager->SetLibraryDir(dir.filePath("lib").toStdString());
    return manager;
}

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
