// Drives the copy wizard from a test: the acts run one by one on the
// dialog while it waits modally for the clerk.
#pragma once

#include "dialogs/QvCopy.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <vector>

namespace zentar::test {

// Runs the acts on the copy dialog one by one, each once the dialog is
// waiting for the clerk again (a close the dialog refused has been
// answered); a dialog the acts left open is cancelled, so no case can hang.
// `shown` tells whether it ever showed.
struct CopyDriver {
    using Act = std::function<void(TfrmCopy&)>;
    bool shown = false;
    bool leftOpen = false;
    QTimer timer;
    explicit CopyDriver(Act act) : CopyDriver(std::vector<Act>{std::move(act)}) {}
    explicit CopyDriver(std::vector<Act> acts)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, acts, step = size_t(0)]() mutable {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmCopy*>(w); d && d->isVisible() && d->IsModal() && d->ModalResult == 0) {
                    shown = true;
                    if (step == acts.size()) {
                        timer.stop();
                        leftOpen = true;
                        d->SetModalResult(mrCancel);
                        return;
                    }
                    d->activateWindow();
                    QApplication::setActiveWindow(d);
                    acts[step++](*d);
                    return;
                }
        });
        timer.start();
    }
};

}  // namespace zentar::test
