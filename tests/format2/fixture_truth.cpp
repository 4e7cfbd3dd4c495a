/*
 * Locates fixture files and their truth JSON under the format2 fixture folder.
 */
#include "tests/format2/fixture_truth.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/test_database.h"

namespace korvel::testing::format2 {

std::string FixtureFile(const std::string& name) {
  // Only f2_prefixed is stored as .bin.
  return FixturePath("format2/" + name + (name == "f2_prefixed" ? ".bin" : ".db"));
}

Json ReadTruth(const std::string& name) {
  const std::string path = FixturePath("format2/" + name + ".truth.json");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // parse throws in turn when the contents are not valid JSON.
  return Json::parse(in);
}

}  // namespace korvel::testing::format2
