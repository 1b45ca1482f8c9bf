// TfrmDocuCondition: the small dialog that asks the name a query scheme is
// saved under. It refuses an empty name, a name longer than the server keeps
// (counted in stored bytes, so a Chinese name of 20 characters is refused,
// never cut) and control characters; a name in use is replaced only when the
// clerk agrees.
#pragma once

#include "forms/QVForm.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zentar {

class TSchemeStore;

class TfrmDocuCondition : public TQVForm {
    Q_OBJECT
public:
    TfrmDocuCondition(QWidget* owner, TSchemeStore* store);

    QLabel* lblCondition;
    QLineEdit* edConName;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    bool Replace = false;

    void FormCreate(QObject* sender) override;
    void btnOkClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string Text(const char* key, const char* designed) const;
    TSchemeStore* store_;
};

struct TSchemeNameAnswer {
    std::string Name;  // empty when the clerk cancelled
    bool Replace = false;
};

// Asks the name with the owner's caption and code pages.
TSchemeNameAnswer AskSchemeName(TQVForm* owner, TSchemeStore* store);

}  // namespace zentar
