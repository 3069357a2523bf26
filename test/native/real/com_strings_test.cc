// COM strings and variants as the runner uses them, on the stand-in layer
// and on Wine's OLE Automation alike.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/windows_api.h"

namespace {

TEST(ComStrings, CarryTheirLengthAndATerminator) {
  BSTR text = SysAllocString(L"ROOT\\CimV2");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 10u);
  EXPECT_EQ(text[10], L'\0');
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof bytes, sizeof bytes);
  EXPECT_EQ(bytes, 10u * sizeof(OLECHAR));
  SysFreeString(text);

  // A counted string may hold NULs; its length still counts them.
  const OLECHAR withNul[] = {L'a', L'\0', L'b'};
  BSTR counted = SysAllocStringLen(withNul, 3);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(SysStringLen(counted), 3u);
  EXPECT_EQ(counted[1], L'\0');
  EXPECT_EQ(counted[2], L'b');
  EXPECT_EQ(counted[3], L'\0');
  SysFreeString(counted);

  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);  // allowed, does nothing
}

TEST(ComVariants, StartEmptyAndClearTheirString) {
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"4C4C4544");
  ASSERT_NE(value.bstrVal, nullptr);
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  value.vt = VT_NULL;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

}  // namespace
