/*
 * Tests the free functions of column_types. MapType rewrites a declared type: nvarchar(30) becomes
 * varchar(30), blob becomes OLE Object, integer is upper-cased, and surrounding blanks are kept.
 * IsKnownType accepts its type names in any case and with blanks around them, but not SQL
 * spellings such as VARCHAR, REAL, INT or the empty text. CleanName keeps only letters and digits,
 * Cyrillic included, and drops brackets, quotes, blanks and marks such as "< P.K >".
 */
#include "output/column_types.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct MapCase {
  std::u16string declared, mapped;
};

class MapTypeCase : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTypeCase, Maps) { EXPECT_EQ(MapType(GetParam().declared), GetParam().mapped); }

INSTANTIATE_TEST_SUITE_P(
    Table, MapTypeCase,
    ::testing::Values(MapCase{u"nvarchar(30)", u"varchar(30)"}, MapCase{u"longvarchar", u"varchar"},
                      MapCase{u"blob", u"OLE Object"}, MapCase{u"integer", u"INTEGER"},
                      MapCase{u"varchar(20)", u"VARCHAR(20)"}, MapCase{u" text ", u" TEXT "}));

// The failure trace narrows the first three UTF-16 code units to char, which is enough to tell the
// cases apart.
TEST(IsKnownType, AcceptsTheFifteenNamesOnly) {
  for (auto t : {u"TEXT", u" text ", u"OLE Object", u"Date", u"yes no", u"binary", u"hyperlink"}) {
    EXPECT_TRUE(IsKnownType(t)) << std::string(t, t + 3);
  }
  for (auto t :
       {u"varchar(30)", u"VARCHAR", u"REAL", u"NUMERIC", u"INT", u"NVARCHAR", u"varchar", u""}) {
    EXPECT_FALSE(IsKnownType(t));
  }
}

TEST(CleanName, KeepsIdentifierCharacters) {
  EXPECT_EQ(CleanName(u"id < P.K >"), u"id");
  EXPECT_EQ(CleanName(u"first name"), u"firstname");
  EXPECT_EQ(CleanName(u"[order-no]"), u"orderno");
  EXPECT_EQ(CleanName(u"`name`"), u"name");
  EXPECT_EQ(CleanName(u""), u"");
  EXPECT_EQ(CleanName(u"\u0438\u043c\u044f "), u"\u0438\u043c\u044f");
  EXPECT_EQ(CleanName(u" `'\u0438'` "), u"\u0438");
}

}  // namespace
}  // namespace korvel
