/*
 * Default catalog display: builds the object tree on the calling thread.
 */
#include "core/engine_host.h"

#include "core/object_tree_builder.h"

namespace korvel {

void EngineHost::ShowCatalog(const Catalog& catalog) {
  BuildObjectTree(Tree(), catalog, Settings());
}

}  // namespace korvel
