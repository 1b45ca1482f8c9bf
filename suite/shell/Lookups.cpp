/*
 * Picks a lookup's title or a column's caption from its three language texts through Tr.
 */
#include "Lookups.h"

#include "Services.h"

namespace zentar::shell {

QString LookupTitle(const LookupDef& def) { return Tr(def.chs, def.cht, def.eng); }

QString ColumnCaption(const LookupColumn& column) { return Tr(column.chs, column.cht, column.eng); }

}  // namespace zentar::shell
