#include "QTMI22CF.h"

#include "platform/CodePage.h"

namespace zentar {

TfrmQTMi22::TfrmQTMi22(QWidget* owner) : TfrmRadical(owner)
{
    setObjectName("frmQTMi22");
    Version = "20030329-5.0.0.0";
    SetCaption(Utf8ToAnsi("员工限销商品"));
    resize(760, 520);
}

TfrmQTMi22::~TfrmQTMi22() = default;

}  // namespace zentar
