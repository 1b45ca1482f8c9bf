// TfrmShowStatus: the small modeless progress window that long data-module
// work (exports, batch operations) shows while it runs on the user-interface
// thread: a caption, a text line and an optional gauge.
//
// The work never returns to the event loop while it runs, so the window
// paints itself: ShowStatus and every StepStatus that changes what the gauge
// shows repaint it at once and let pending paint and timer events through
// (user input stays queued, so the clerk cannot start anything meanwhile).
//
//   TStatusScope status(owner, text, 0, rows);   // shown
//   for (...) { ...; status.Step(); }            // stepped
//   // closed when the scope ends, also when the work raises
//
// Work that may be given up offers a Cancel button (EnableCancel): then the
// steps also let the clerk's clicks and keys through to this window - and
// only to it - and Cancelled() tells the work to stop.
#pragma once

#include "forms/QVForm.h"

#include <memory>
#include <string>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zentar {

class TfrmShowStatus : public TQVForm {
    Q_OBJECT
public:
    explicit TfrmShowStatus(QWidget* owner = nullptr);
    ~TfrmShowStatus() override;

    QFrame* Bevel1;
    QLabel* Label1;
    QProgressBar* StatusBar;
    QPushButton* btnCancel;

    // Shows (or updates) the window: caption and text line become `text`
    // (ANSI); with min and max both 0 the gauge is hidden, otherwise it runs
    // from min to max and starts at min. The window is repainted before the
    // call returns.
    void ShowStatus(const std::string& text, int min, int max);
    // Advances the gauge by one, never past its maximum.
    void StepStatus();
    // Closes (hides) the window.
    void CloseStatus();
    // Shows the Cancel button; from now on the button, Escape and closing
    // the window give up the work.
    void EnableCancel();
    bool Cancelled() const { return cancelled_; }

private:
    class InputGate;
    // Lets the clerk's input for this window through, and no other.
    void ProcessInput();
    bool cancellable_ = false;
    bool cancelled_ = false;
    qint64 lastInput_ = 0;
    void Paint();
    // What the gauge shows: the percentage and the filled width in pixels.
    int ShownState() const;
    int shown_ = -1;
    bool centred_ = false;
};

// Shows a status window for the length of a piece of work and closes it when
// the work ends, normally or by an exception. It uses the caller's window or
// makes one of its own (freed at the end).
class TStatusScope {
public:
    TStatusScope(TfrmShowStatus& window, const std::string& text, int min = 0, int max = 0);
    TStatusScope(QWidget* owner, const std::string& text, int min = 0, int max = 0);
    ~TStatusScope();
    TStatusScope(const TStatusScope&) = delete;
    TStatusScope& operator=(const TStatusScope&) = delete;

    TfrmShowStatus& Window() const { return *window_; }
    void Step() { window_->StepStatus(); }
    void Show(const std::string& text, int min = 0, int max = 0) { window_->ShowStatus(text, min, max); }

private:
    struct FreeForm {
        void operator()(TfrmShowStatus* f) const;
    };
    std::unique_ptr<TfrmShowStatus, FreeForm> owned_;
    QPointer<TfrmShowStatus> window_;
};

}  // namespace zentar
