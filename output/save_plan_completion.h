#pragma once
// The tables a save's indexes and triggers need. An index or trigger is
// created on its table, so a plan that holds one without its table would
// write a statement the library refuses: the recovered table is saved with
// it, and an object whose table was not recovered is left out, each said in
// one line.

#include <string>
#include <string_view>
#include <vector>

#include "core/recovered_model.h"
#include "core/save_plan.h"

namespace korvel {

// The table an index or trigger statement names after its ON, unquoted;
// empty when the statement names none.
std::u16string TableOfStatement(std::u16string_view statement, ObjectKind kind);

// Adds to plan.tables the recovered tables its indexes and triggers need,
// and drops the indexes and triggers whose table was not recovered. Returns
// the lines that say what was added or left out.
std::vector<std::u16string> CompleteSavePlan(const RecoveredModel& model, SavePlan& plan);

}  // namespace korvel
