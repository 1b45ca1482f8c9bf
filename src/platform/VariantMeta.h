// Lets variants travel through Qt properties and signals.
#pragma once

#include "Variant.h"

#include <QMetaType>

Q_DECLARE_METATYPE(zentar::Variant)
