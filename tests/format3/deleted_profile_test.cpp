// Which serial types a carved record of a table may hold, judged by what
// the table's live records hold.

#include "format3/deleted_profile.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel::format3 {
namespace {

// A table (id INTEGER PRIMARY KEY, kind TEXT, body TEXT, amount REAL)
// whose live records never hold a NULL outside the key.
DeletedTableProfile LiveEvents() {
  TableShape shape;
  shape.columnCount = 4;
  shape.keyColumn = 0;
  shape.affinities = {Affinity::Integer, Affinity::Text, Affinity::Text, Affinity::Real};
  DeletedTableProfile profile = DeletedTableProfile::Of(shape, {});
  const std::vector<std::vector<uint64_t>> live = {{0, 21, 301, 7}, {0, 23, 157, 1}};
  for (uint64_t i = 0; i < kProfileRecords; ++i) {
    const auto& types = live[i % live.size()];
    profile.Learn(types.data(), types.size());
  }
  return profile;
}

TEST(DeletedProfile, NullsTheLiveRowsNeverHoldCountAgainstARecord) {
  const DeletedTableProfile profile = LiveEvents();
  ASSERT_TRUE(profile.Known());
  const struct {
    const char* what;
    std::vector<uint64_t> types;
    int judged;  // -1 refused, else the unusual values
  } cases[] = {
      {"a row like the live ones", {0, 21, 301, 7}, 0},
      {"one unusual NULL beside values", {0, 0, 301, 7}, 1},
      {"two unusual NULLs beside one value", {0, 0, 0, 7}, -1},
      {"zeros around a one-byte integer", {0, 0, 0, 1}, -1},
      {"only NULLs", {0, 0, 0, 0}, -1},
      {"a value in the key column", {1, 21, 301, 7}, -1},
      {"a blob no live row holds", {0, 21, 300, 7}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(profile.Judge(c.types.data(), c.types.size()), c.judged);
  }
}

}  // namespace
}  // namespace korvel::format3
