// NewGuidText against the real platform: the stand-in layer's CoCreateGuid
// on Linux, Windows' (Wine's) under Wine.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "device_identity/guid_text.h"

namespace {

// The digits are random, so one draw could satisfy a check by chance; twenty make that unlikely.
TEST(GuidTextReal, ShapeVersionAndVariant) {
  for (int i = 0; i < 20; ++i) {
    const std::string text = NewGuidText();
    // Stops here on a wrong length, because fixed positions are indexed below.
    ASSERT_EQ(text.size(), 36u) << text;
    for (size_t at = 0; at < text.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(text[at], '-') << text;
      } else {
        const char c = text[at];
        // Positions 14 to 17, the third group, must use a-f; the other groups use A-F.
        const bool lowerGroup = at > 13 && at < 18;
        const bool ok = std::isdigit(static_cast<unsigned char>(c)) ||
                        (lowerGroup ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F'));
        EXPECT_TRUE(ok) << "character " << at << " of " << text;
      }
    }
    EXPECT_EQ(text[14], '4') << "a random (version 4) GUID: " << text;
    // The variant's top bits are 10, which leaves 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << "RFC 4122 variant: " << text;
  }
}

TEST(GuidTextReal, DifferentCallToCall) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(NewGuidText());
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
