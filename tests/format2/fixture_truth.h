#pragma once
// The known contents of the real format-2.1 fixture files: the NAME.truth.json
// beside each file (tests/fixtures/format2/README.md describes its members).

#include <nlohmann/json.hpp>
#include <string>

namespace korvel::testing::format2 {

using Json = nlohmann::json;

// The database file of a fixture: NAME.db, or NAME.bin for the one whose
// header comes after other bytes.
std::string FixtureFile(const std::string& name);

// The truth of a fixture by its name ("f2_shop"). Throws when the file cannot
// be read or is not JSON.
Json ReadTruth(const std::string& name);

// A string of the truth (a name, a statement, a value that is not null).
inline const std::string& Text(const Json& value) { return value.get_ref<const std::string&>(); }

}  // namespace korvel::testing::format2
