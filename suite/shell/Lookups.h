// The lookups the lookup window opens, by table and kind. The definitions
// and the reading of their rows are the database layer's (LookupData.h), so
// that the lookup server answers the same rows; the window adds titles and
// captions in the language of the process.
#pragma once

#include "LookupData.h"

#include <QString>

namespace zentar::shell {

using appserver::AllLookups;
using appserver::FindCharacterLookup;
using appserver::FindLookup;
using appserver::LookupColumn;
using appserver::LookupDef;

// The lookup's title and a column's caption in the language of the process.
QString LookupTitle(const LookupDef& def);
QString ColumnCaption(const LookupColumn& column);

}  // namespace zentar::shell
