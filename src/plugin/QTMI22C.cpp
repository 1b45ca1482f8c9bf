// The library's main block: the program form class this library creates.
#include "forms/RadicalCF.h"
#include "program/QTMI22CF.h"

namespace zentar {
namespace {

const bool mainBlock = [] {
    frmRadicalClass = &CreateRadicalForm<TfrmQTMi22>;
    return true;
}();

}  // namespace
}  // namespace zentar
