/*
 * Checks how PermanentMacFromPnpId turns a device identifier into a device path, opens it, asks
 * for the address and writes it as hexadecimal digits. Each test scripts the device's answer under
 * its path, makes the call, and compares the log of open, query and close with the entries built
 * by the helpers below. The destination is filled with marks beforehand, so that an untouched
 * buffer after a failure and the exact end of a successful write can both be seen. Further tests
 * pass one buffer as both identifier and destination, and try the smallest capacities.
 */
#include "device_identity/permanent_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/scripted_deviceio.h"

namespace {

// Ends each device path that has room for it. It starts with its own hash sign, so an identifier
// ending in a backslash gives two in a row.
const std::wstring kClassSuffix = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
const std::wstring kPnpId = L"PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&267A616A&0&18";
// The same identifier with the device prefix in front, its two backslashes turned into hash signs
// and the class text behind. The scripted device is registered under this path, so a path built
// differently would not find it.
const std::wstring kPath = L"\\\\.\\PCI#VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02#3&267A616A&0&18" + kClassSuffix;
const std::vector<BYTE> kSixBytes = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

std::string Narrow(const std::wstring& text) { return scripted::LogText(text); }

// The expected log line of the open. An access of zero asks for neither reading nor writing, and
// disposition 3 opens only what exists.
std::string OpenEntry(const std::wstring& path) {
  return "CreateFileW " + Narrow(path) +
         " access=0x00000000 share=0x00000003 security=null disposition=3 flags=0x00000000 template=null";
}
// The expected log line of the query. The output buffer has 8 bytes, which limits the address to
// 16 digits.
std::string QueryEntry(const std::wstring& path) {
  return "DeviceIoControl " + Narrow(path) +
         " code=0x00170002 in=4:0x01010101 out=8 returned=set overlapped=null";
}
std::string CloseEntry(const std::wstring& path) { return "CloseHandle " + Narrow(path); }

// A destination of 64 marked characters, so every write shows.
std::vector<wchar_t> MarkedBuffer() { return std::vector<wchar_t>(64, L'~'); }

class PermanentMac : public scripted::Test {};

struct PathCase {
  const char* name;
  std::wstring identifier;
  std::wstring expectedPath;
};
// GoogleTest prints the parameter through this operator, so a failing case is reported by its
// name.
std::ostream& operator<<(std::ostream& out, const PathCase& c) { return out << c.name; }

class PermanentMacPath : public scripted::Test, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PermanentMacPath, OpensTheNdisDeviceInterfaceOfTheIdentifier) {
  const PathCase& c = GetParam();
  auto dest = MarkedBuffer();
  // The return value is zero on failure and nonzero on success; the tests compare with zero only
  // and rely on no particular nonzero value.
  EXPECT_EQ(0, PermanentMacFromPnpId(c.identifier.c_str(), dest.data(), 64));
  // Nothing set up: the open fails, the destination stays, nothing to close.
  EXPECT_EQ(std::vector<std::string>{OpenEntry(c.expectedPath)}, scripted::Log());
  EXPECT_EQ(MarkedBuffer(), dest);
}

// In LongIdentifierIsCut the identifier has 260 characters, of which 255 fit: 250 letters A, the
// turned backslash and BCDE. With the prefix of 4 and the terminator that makes 260. An empty
// identifier is not refused; it leaves just the prefix and the class text.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, PermanentMacPath,
    ::testing::Values(
        PathCase{"ThreePartsJoinedByHash", kPnpId, kPath},
        PathCase{"NoBackslash", L"ROOTNET0001", L"\\\\.\\ROOTNET0001" + kClassSuffix},
        PathCase{"CaseIsKept", L"pci\\Ven_8086&dev_100e\\ab&Cd", L"\\\\.\\pci#Ven_8086&dev_100e#ab&Cd" + kClassSuffix},
        PathCase{"LeadingAndDoubledBackslashes", L"\\USB\\\\x\\", L"\\\\.\\#USB##x#" + kClassSuffix},
        PathCase{"EmptyIdentifier", L"", L"\\\\.\\" + kClassSuffix},
        // 4 + 255 characters fill the 260-character path; the rest of the
        // identifier and the class text are cut off, backslashes still turn.
        PathCase{"LongIdentifierIsCut", std::wstring(250, L'A') + L"\\BCDEFGHIJ",
                 L"\\\\.\\" + std::wstring(250, L'A') + L"#BCDE"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(PermanentMac, SixByteAnswerGivesTwelveUpperCaseDigits) {
  scripted::AnswerDevice(kPath, kSixBytes);
  auto dest = MarkedBuffer();
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  EXPECT_EQ(L"001A2B3C4D5E", std::wstring(dest.data()));
  // Compares the complete log, so the device is opened, asked and closed once each, in this order.
  EXPECT_EQ((std::vector<std::string>{OpenEntry(kPath), QueryEntry(kPath), CloseEntry(kPath)}), scripted::Log());
  EXPECT_TRUE(scripted::OpenHandles().empty());
  // Nothing written after the terminator.
  for (size_t i = 13; i < dest.size(); ++i) ASSERT_EQ(L'~', dest[i]) << "position " << i;
}

TEST_F(PermanentMac, EightByteAnswerGivesSixteenDigits) {
  // Uses the whole output buffer. Bytes of 0x80 and above must still give two digits each, without
  // sign extension.
  scripted::AnswerDevice(kPath, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});
  auto dest = MarkedBuffer();
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  EXPECT_EQ(L"FEDCBA9876543210", std::wstring(dest.data()));
}

TEST_F(PermanentMac, CountAboveTheBufferIsNotTrustedPastEightBytes) {
  // The device claims 200 bytes but the buffer holds 8. Using the count as it stands would read
  // past the buffer, so it must be limited to 8, giving 16 digits and a terminator at position 16.
  scripted::AnswerDeviceWithCount(kPath, {1, 2, 3, 4, 5, 6, 7, 8}, 200);
  auto dest = MarkedBuffer();
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  EXPECT_EQ(L"0102030405060708", std::wstring(dest.data()));
  for (size_t i = 17; i < dest.size(); ++i) ASSERT_EQ(L'~', dest[i]) << "position " << i;
}

// An answer without bytes is still a success. Only the terminator is written, which the mark left
// at position 1 shows.
TEST_F(PermanentMac, ZeroByteAnswerGivesEmptyTextAndSuccess) {
  scripted::AnswerDevice(kPath, {});
  auto dest = MarkedBuffer();
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  EXPECT_EQ(L'\0', dest[0]);
  EXPECT_EQ(L'~', dest[1]);
  EXPECT_EQ(CloseEntry(kPath), scripted::Log().back());
}

TEST_F(PermanentMac, SharedBufferSuccessLeavesOnlyTheAddressInTheText) {
  wchar_t slot[128];
  // Copies the 60 characters without a terminator, which the next line adds.
  std::copy(kPnpId.begin(), kPnpId.end(), slot);
  slot[kPnpId.size()] = L'\0';
  scripted::AnswerDevice(kPath, kSixBytes);
  EXPECT_NE(0, PermanentMacFromPnpId(slot, slot, 128));
  EXPECT_EQ(L"001A2B3C4D5E", std::wstring(slot));
  // The identifier's remaining characters lie behind the terminator.
  EXPECT_EQ(kPnpId.substr(13), std::wstring(slot + 13));
  // The device path was built from the whole identifier first.
  EXPECT_EQ(OpenEntry(kPath), scripted::Log().front());
}

// With a shared buffer, writing before the query has succeeded would destroy the identifier, which
// the caller still needs after a failure.
TEST_F(PermanentMac, SharedBufferFailureLeavesTheIdentifier) {
  wchar_t slot[128];
  std::copy(kPnpId.begin(), kPnpId.end(), slot);
  slot[kPnpId.size()] = L'\0';
  scripted::FailDeviceQuery(kPath, ERROR_NOT_SUPPORTED);
  EXPECT_EQ(0, PermanentMacFromPnpId(slot, slot, 128));
  EXPECT_EQ(kPnpId, std::wstring(slot));
}

// The handle must be closed on the failure path too, and the destination keeps its marks.
TEST_F(PermanentMac, FailedQueryStillClosesTheDevice) {
  scripted::FailDeviceQuery(kPath, ERROR_GEN_FAILURE);
  auto dest = MarkedBuffer();
  EXPECT_EQ(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  EXPECT_EQ((std::vector<std::string>{OpenEntry(kPath), QueryEntry(kPath), CloseEntry(kPath)}), scripted::Log());
  EXPECT_TRUE(scripted::OpenHandles().empty());
  EXPECT_EQ(MarkedBuffer(), dest);
}

TEST_F(PermanentMac, RefusedOpenClosesNothingAndAsksNothing) {
  scripted::RefuseDeviceOpen(kPath, ERROR_ACCESS_DENIED);
  auto dest = MarkedBuffer();
  EXPECT_EQ(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 64));
  // The open is the only entry: without a handle there is nothing to ask or to close.
  EXPECT_EQ(std::vector<std::string>{OpenEntry(kPath)}, scripted::Log());
  EXPECT_EQ(MarkedBuffer(), dest);
}

// A destination without room for two digits per byte and a terminator
// gets nothing: the call fails, as a cut address would name another one.
TEST_F(PermanentMac, DestinationTooSmallForTheAnswerFailsUntouched) {
  // Six bytes need 12 digits and a terminator, 13 characters in all, so each capacity from 0 to 12
  // is too small.
  for (uint32_t capacity = 0; capacity <= 12; ++capacity) {
    // Clears the script and the log of the round before, so that each capacity is judged by its
    // own calls.
    scripted::ResetAll();
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    scripted::AnswerDevice(kPath, kSixBytes);
    auto dest = MarkedBuffer();
    EXPECT_EQ(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), capacity));
    EXPECT_EQ(MarkedBuffer(), dest);
    // The device is closed even though the answer was not delivered.
    EXPECT_EQ(CloseEntry(kPath), scripted::Log().back());
  }
}

TEST_F(PermanentMac, DestinationOfExactlyTheAnswerSucceeds) {
  scripted::AnswerDevice(kPath, kSixBytes);
  auto dest = MarkedBuffer();
  // The least capacity that works for six bytes; together with the loop above it fixes the limit
  // at exactly 13.
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 13));
  EXPECT_EQ(L"001A2B3C4D5E", std::wstring(dest.data()));
  for (size_t i = 13; i < dest.size(); ++i) ASSERT_EQ(L'~', dest[i]) << "position " << i;
}

TEST_F(PermanentMac, ZeroByteAnswerNeedsOnlyTheTerminator) {
  scripted::AnswerDevice(kPath, {});
  auto dest = MarkedBuffer();
  // Even an empty text needs its terminator, so capacity 0 fails and 1 is enough. The scripted
  // answer serves both calls.
  EXPECT_EQ(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 0));
  EXPECT_EQ(MarkedBuffer(), dest);
  EXPECT_NE(0, PermanentMacFromPnpId(kPnpId.c_str(), dest.data(), 1));
  EXPECT_EQ(L'\0', dest[0]);
  EXPECT_EQ(L'~', dest[1]);
}

}  // namespace
