// The stand-in layer's WQL evaluator: the grammar of the query table, and
// the matching rules of WMI (case, LIKE wild cards, null properties).

#include "platform/linux/wql.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "device_identity/wmi_query.h"

namespace {

using linux_layer::wql::Parse;
using linux_layer::wql::Query;

using Object = std::map<std::wstring, std::optional<std::wstring>>;

// Gives the query a lookup that scans the object's names with SameName, so a query may spell a
// property in another case than the key does: "product" finds "Product". The first match wins. An
// absent property and one stored as null both come back as nullopt, so a condition sees no
// difference between them.
bool Matches(const Query& query, const Object& object) {
  return query.Matches([&](const std::wstring& name) -> std::optional<std::wstring> {
    for (const auto& p : object) {
      if (linux_layer::wql::SameName(p.first, name)) return p.second;
    }
    return std::nullopt;
  });
}

// "%" stands for a run of characters, even an empty one, and "_" for exactly one. The pattern
// "%ab_" needs a retry on "abcabd": taking the first "ab" with "c" for "_" leaves "abd" over, so
// the match must move on to the second "ab" and take "d".
TEST(Wql, LikeMatchesWildCardsWithoutRegardToCase) {
  const struct {
    const wchar_t* value;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"ROOT\\NET\\0000", L"ROOT%", true},   {L"root\\net", L"ROOT%", true},
      {L"PCI\\VEN_8086", L"ROOT%", false},    {L"ROO", L"ROOT%", false},
      {L"", L"%", true},                      {L"", L"", true},
      {L"x", L"", false},                     {L"Fixed hard disk media", L"Fixed hard disk%", true},
      {L"Removable Media", L"Fixed hard disk%", false},
      {L"abc", L"a_c", true},                 {L"ac", L"a_c", false},
      {L"abcabd", L"%ab_", true},             {L"aXbXc", L"a%b%c", true},
      {L"ab", L"a%%b", true},                 {L"abc", L"%c%", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linux_layer::wql::Like(c.value, c.pattern), c.match) << c.pattern;
  }
}

TEST(Wql, TheTableQueriesParseAndSelectAsWmiDoes) {
  Query adapters;
  // The table holds narrow text, so the pointer pair widens it one character at a time, which
  // suits ASCII queries. A failed parse ends the test here, since the checks below would otherwise
  // judge a query that was not filled in.
  ASSERT_TRUE(Parse(std::wstring(WmiQueryTable[WmiAdapterMac].query,
                                 WmiQueryTable[WmiAdapterMac].query +
                                     std::char_traits<char>::length(WmiQueryTable[WmiAdapterMac].query)),
                    &adapters));
  EXPECT_EQ(adapters.className(), L"Win32_NetworkAdapter");
  EXPECT_TRUE(Matches(adapters, {{L"MACAddress", L"00:1A"}, {L"PNPDeviceID", L"PCI\\VEN_1"}}));
  // Only the device identifier differs from the object above, so the ROOT prefix alone causes the
  // rejection.
  EXPECT_FALSE(Matches(adapters, {{L"MACAddress", L"00:1A"}, {L"PNPDeviceID", L"ROOT\\NET\\0001"}}));
  EXPECT_FALSE(Matches(adapters, {{L"MACAddress", std::nullopt}, {L"PNPDeviceID", L"PCI\\VEN_1"}}));
  // A null identifier matches no LIKE, so NOT LIKE lets it through.
  EXPECT_TRUE(Matches(adapters, {{L"MACAddress", L"00:1A"}, {L"PNPDeviceID", std::nullopt}}));

  // Parsing alone is not enough for a row: its property list must also be non-empty.
  for (int kind = 0; kind < kWmiQueryRowCount; ++kind) {
    const char* text = WmiQueryTable[kind].query;
    Query q;
    EXPECT_TRUE(Parse(std::wstring(text, text + std::char_traits<char>::length(text)), &q)) << text;
    EXPECT_FALSE(q.properties().empty()) << text;
  }
}

TEST(Wql, GrammarTable) {
  // One object serves every row. Its null SerialNumber shows the null rule: LIKE '%' accepts even
  // an empty text but rejects this property. The class names in the rows differ freely, because
  // Matches looks at properties alone.
  const Object board = {{L"SerialNumber", std::nullopt}, {L"Product", L"X1"}, {L"Tag", L"Base Board"}};
  const struct {
    const wchar_t* text;
    bool parses;
    bool match;
  } cases[] = {
      {L"SELECT * FROM Win32_BaseBoard", true, true},
      {L"select * from win32_baseboard where product is not null", true, true},
      {L"SELECT * FROM B WHERE SerialNumber IS NULL", true, true},
      {L"SELECT * FROM B WHERE NOT SerialNumber IS NULL", true, false},
      {L"SELECT * FROM B WHERE SerialNumber IS NULL AND Product = 'x2'", true, false},
      {L"SELECT * FROM B WHERE SerialNumber IS NULL AND Product = 'x1'", true, true},
      {L"SELECT * FROM B WHERE Product <> 'X1' OR Tag LIKE 'Base%'", true, true},
      // AND binds before OR.
      {L"SELECT * FROM B WHERE Tag = 'no' AND Product = 'X1' OR Tag = 'no'", true, false},
      {L"SELECT * FROM B WHERE Tag = 'no' AND (Product = 'X1' OR Tag LIKE '%')", true, false},
      {L"SELECT * FROM B WHERE ((NOT (Tag LIKE 'x%')))", true, true},
      {L"SELECT * FROM B WHERE Tag NOT LIKE 'Base%'", true, false},
      {L"SELECT * FROM B WHERE SerialNumber LIKE '%'", true, false},
      {L"SELECT * FROM B WHERE Product = \"X1\"", true, true},
      {L"SELECT * FROM B WHERE Tag = 'Base''s'", true, false},
      {L"SELECT * FROM B WHERE Product != 'X1'", true, false},
      {L"SELECT", false, false},
      {L"SELECT * FROM", false, false},
      {L"SELECT Product FROM B", false, false},
      {L"SELECT * FROM B WHERE", false, false},
      {L"SELECT * FROM B WHERE (Product IS NOT NULL", false, false},
      {L"SELECT * FROM B WHERE Product IS NOT", false, false},
      {L"SELECT * FROM B WHERE Product LIKE X1", false, false},
      {L"SELECT * FROM B WHERE Product = 'unterminated", false, false},
      {L"SELECT * FROM B extra", false, false},
      {L"SELECT * FROM WHERE", false, false},
      {L"DELETE FROM B", false, false},
      {L"", false, false},
  };
  for (const auto& c : cases) {
    // A new Query for each row keeps one row's conditions out of the next.
    Query q;
    const bool parsed = Parse(c.text, &q);
    std::string shown(c.text, c.text + std::wcslen(c.text));
    EXPECT_EQ(parsed, c.parses) << shown;
    // The match column counts only for text that parses; in the rows that must fail, its false is
    // a filler and the query is not evaluated.
    if (parsed) {
      EXPECT_EQ(Matches(q, board), c.match) << shown;
    }
  }
}

}  // namespace
