// TfrmQTMi22: the restricted-sale goods program form ("员工限销商品").
#pragma once

#include "forms/RadicalCF.h"

namespace zentar {

class TfrmQTMi22 : public TfrmRadical {
    Q_OBJECT
public:
    explicit TfrmQTMi22(QWidget* owner = nullptr);
    ~TfrmQTMi22() override;
};

}  // namespace zentar
