#pragma once
// Tables whose schema record lost its statement (the text is garbage) but
// kept its type ("table"), its name and its root page. The statement is
// rebuilt from what survives: the name, as many columns as the table's
// first records hold, named after the surviving index statements where the
// index entries show which column they index (an index entry holds the
// indexed values and the rowid of its row), "c0", "c1", ... for the rest.

#include <cstdint>
#include <string>
#include <vector>

#include "format3/schema_discovery.h"

namespace korvel::format3 {

// Rebuilds each table, appends it to the catalog as a rebuilt entry and
// tells the output pane.
void RebuildDamagedTables(SchemaScan& scan);

// The statement rebuilt for a table of that name with these columns, each
// with its type (none where empty); names are quoted where they need it.
std::u16string RebuiltTableStatement(const std::u16string& name,
                                     const std::vector<std::u16string>& columns,
                                     const std::vector<std::u16string>& types = {});

}  // namespace korvel::format3
