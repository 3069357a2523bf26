/*
 * Checks an MD5 hasher against known digests, and against itself when the same bytes arrive whole,
 * in pieces, from a file stream or around a digest taken midway. Md5HasherInspector reads the
 * private state, so the tests can show that taking a digest leaves the running hash as it was and
 * changes only the finished flag. Pattern and ZeroBytes supply input, and Hex gives the one-shot
 * digest that other routes must equal. The stream tests write temporary files through the
 * Md5Stream fixture, which removes them after each test.
 */
#include "device_identity/md5_hasher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

// Reads and sets the hasher's private fields, so the tests can check what
// the digest operations leave untouched.
class Md5HasherInspector {
 public:
  // The running hash without the finished flag, which the tests check separately because a digest
  // does change it.
  struct Snapshot {
    uint32_t state[4];
    uint32_t count[2];
    uint8_t pending[64];
    bool operator==(const Snapshot& o) const {
      return std::memcmp(state, o.state, sizeof state) == 0 && std::memcmp(count, o.count, sizeof count) == 0 &&
             std::memcmp(pending, o.pending, sizeof pending) == 0;
    }
  };
  // Only the first P bytes of the buffer carry meaning; the rest is scratch.
  static Snapshot Take(const Md5Hasher& h) {
    // Zeroed first, so that the bytes of pending past the copied part are equal in any two
    // snapshots and leftovers in the hasher's buffer cannot upset the comparison.
    Snapshot s{};
    std::memcpy(s.state, h.state, sizeof s.state);
    std::memcpy(s.count, h.count, sizeof s.count);
    // The count is in bits. After 70 bytes it is 560; shifted by 3 that is 70 again, and the mask
    // leaves the 6 bytes that wait for a full block.
    const unsigned p = (h.count[0] >> 3) & 0x3F;
    std::memcpy(s.pending, h.buffer, p);
    return s;
  }
  static bool Finished(const Md5Hasher& h) { return h.finished; }
  // Index 0 is the low word of the bit count, index 1 the high word.
  static uint32_t Count(const Md5Hasher& h, int i) { return h.count[i]; }
  static void ProcessBlock(Md5Hasher& h, const uint8_t* block) { h.ProcessBlock(block); }
  // n counts bytes, not words: 16 fills four words.
  static void LoadWords(const uint8_t* s, uint32_t* w, uint64_t n) { Md5Hasher::LoadWords(s, w, n); }
  static void StoreWords(const uint32_t* w, uint8_t* d, uint64_t n) { Md5Hasher::StoreWords(w, d, n); }
};

namespace {

using I = Md5HasherInspector;

// Zero bytes from a read-only anonymous mapping: reading maps the system's
// shared zero page, so even a mapping of 512 MiB takes no real memory.
class ZeroBytes {
 public:
  // The mapping can fail, which leaves data() null, so a test must check it before use.
  explicit ZeroBytes(size_t size) : size_(size) {
#ifdef _WIN32
    data_ = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
#else
    data_ = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not a null pointer. Turning it into one gives both platforms the same failure
    // value and lets the destructor skip the unmapping.
    if (data_ == MAP_FAILED) data_ = nullptr;
#endif
  }
  ~ZeroBytes() {
    if (!data_) return;
#ifdef _WIN32
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, whereas munmap needs the
    // length, hence size_.
    VirtualFree(data_, 0, MEM_RELEASE);
#else
    munmap(data_, size_);
#endif
  }
  // The object owns its mapping; a copy would release it a second time.
  ZeroBytes(const ZeroBytes&) = delete;
  ZeroBytes& operator=(const ZeroBytes&) = delete;
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }

 private:
  void* data_;
  size_t size_;
};

std::string Hex(const std::string& message) { return Md5Hasher(message).HexDigest(); }

// Bytes rise by 7 modulo 256: 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after
// 256 bytes, so neighbouring 64-byte blocks differ and a lost or swapped block shows. A shorter
// pattern is a prefix of a longer one.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

TEST(Md5Hasher, Rfc1321TestSuite) {
  struct Case {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(c.message), c.digest) << '"' << c.message << '"';
    // Repeats the case through the pointer-and-length constructor; strlen leaves the terminator
    // out of the message.
    Md5Hasher bytes(c.message, std::strlen(c.message));
    EXPECT_EQ(bytes.HexDigest(), c.digest);
  }
  Md5Hasher fresh;
  EXPECT_EQ(fresh.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

// Lengths around the padding boundaries: P = 55 pads 1 byte, P = 56 pads a
// whole extra block, P = 0 pads 56 bytes.
TEST(Md5Hasher, PaddingBoundaries) {
  // From 119 on, the same edges recur after one full block: 119 is 64 + 55 and its padding still
  // fits the second block, while 120 is 64 + 56 and needs a third.
  struct Case {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"}, {127, "020406e1d05cdc2aa287641f7ae2cc39"},
      {128, "e510683b3f5ffe4093d021808bc6ff70"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5Hasher, PiecesOfAnySizeEqualTheWhole) {
  // Each list gives the sizes of successive appends. In {63, 1, 65, 0, 127} the single byte
  // completes a block, 65 makes a block and leaves one byte, and 127 joins that byte to make
  // exactly two more blocks.
  const std::vector<std::vector<size_t>> splits = {
      {0},           {1},         {55},          {56},           {63},          {64},
      {65},          {127},       {0, 0, 64},    {1, 63, 64},    {55, 1, 8},    {63, 1, 65, 0, 127},
      {64, 64, 64},  {127, 1},    {1, 1, 1, 1},  {56, 56, 56},   {65, 127, 3},  {0, 300, 0, 2},
      {200, 55, 56}, {3, 61, 129}};
  for (const auto& split : splits) {
    size_t total = 0;
    for (size_t n : split) total += n;
    const std::string whole = Pattern(total);
    Md5Hasher pieces;
    size_t at = 0;
    for (size_t n : split) {
      pieces.Append(whole.data() + at, n);
      at += n;
    }
    EXPECT_EQ(pieces.HexDigest(), Hex(whole)) << "total " << total;
  }
}

TEST(Md5Hasher, DigestLeavesTheRunningHashAndCanBeTakenBetweenAppends) {
  // Covers every possible number of pending bytes, and so both a digest whose padding fits the
  // current block and one that needs another.
  for (size_t pending = 0; pending < 64; ++pending) {
    const std::string first = Pattern(64 + pending);
    const std::string second = Pattern(37);
    Md5Hasher h(first);
    const auto before = I::Take(h);
    const std::string d1 = h.HexDigest();
    EXPECT_TRUE(I::Finished(h));
    EXPECT_TRUE(I::Take(h) == before) << "pending " << pending;
    EXPECT_EQ(h.HexDigest(), d1);
    EXPECT_EQ(d1, Hex(first));
    h.Append(second);
    // The second append must continue the message itself, not its padding. With 37 more bytes it
    // completes a block once 27 or more were pending.
    EXPECT_EQ(h.HexDigest(), Hex(first + second)) << "pending " << pending;
  }
}

TEST(Md5Hasher, SecondDigestComputesNothing) {
  Md5Hasher h(std::string("abc"));
  const uint8_t* d = h.Digest();
  // Digest returns a pointer into the hasher, so the bytes are copied out; otherwise the later
  // checks would compare that storage with itself.
  std::vector<uint8_t> copy(d, d + 16);
  EXPECT_EQ(h.Digest(), d);  // the same stored bytes
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), h.Digest()));
  // Finish recomputes into the same storage and clears nothing else.
  h.Finish();
  // The earlier Digest had raised the flag; after a bare Finish it is down, though the stored
  // bytes are right.
  EXPECT_FALSE(I::Finished(h));
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), d));
}

TEST(Md5Hasher, AppendingNothingOnlyClearsFinished) {
  Md5Hasher h(Pattern(70));
  h.Digest();
  const auto before = I::Take(h);
  h.Append("", 0);
  EXPECT_FALSE(I::Finished(h));
  EXPECT_TRUE(I::Take(h) == before);
  EXPECT_EQ(h.HexDigest(), Hex(Pattern(70)));
}

TEST(Md5Hasher, ResetGivesTheEmptyDigest) {
  Md5Hasher h(Pattern(1000));
  h.HexDigest();
  h.Append(Pattern(3));
  // By now 1003 bytes are in, 43 of them pending (1003 - 15 * 64). A Reset that kept the state,
  // the count or those bytes would give another digest.
  h.Reset();
  EXPECT_EQ(h.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
  h.Reset();
  h.Append(std::string("abc"));
  EXPECT_EQ(h.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Hasher, BitCountCarriesIntoTheHighWord) {
  // 512 chunks of 2^20 bytes make 2^29 bytes, or 2^32 bits: the low word wraps to 0 and carries 1
  // into the high word. Three more bytes then add 24 to the low word alone.
  std::vector<uint8_t> chunk(1 << 20, 0x5A);
  Md5Hasher h;
  for (int i = 0; i < 512; ++i) h.Append(chunk.data(), chunk.size());  // 2^29 bytes
  EXPECT_EQ(I::Count(h, 0), 0u);
  EXPECT_EQ(I::Count(h, 1), 1u);
  h.Append(chunk.data(), 3);
  EXPECT_EQ(I::Count(h, 0), 24u);
  EXPECT_EQ(I::Count(h, 1), 1u);
}

// One append of 2^29 bytes: its bit count, 2^32, lies wholly in the high
// word, which the many small appends above never reach in one step.
TEST(Md5Hasher, OneAppendOf512MiBCountsIntoTheHighWord) {
  constexpr size_t kSize = size_t{1} << 29;
  constexpr size_t kPiece = size_t{1} << 20;
  const ZeroBytes zeros(kSize);
  ASSERT_NE(zeros.data(), nullptr);
  Md5Hasher whole;
  whole.Append(zeros.data(), kSize);
  EXPECT_EQ(I::Count(whole, 0), 0u);
  EXPECT_EQ(I::Count(whole, 1), 1u);
  Md5Hasher pieces;
  // These 512 appends reach the same count by carrying, so equal digests tie the two routes
  // together.
  for (size_t at = 0; at < kSize; at += kPiece) pieces.Append(zeros.data() + at, kPiece);
  EXPECT_EQ(whole.HexDigest(), pieces.HexDigest());
  // md5sum of 536870912 zero bytes.
  EXPECT_EQ(whole.HexDigest(), "aa559b4e3523a6c931f08f4df52d58f2");
}

TEST(Md5Hasher, ToHexWritesHighNibbleFirst) {
  EXPECT_EQ(Md5Hasher::ToHex(nullptr, 0), "");
  std::vector<uint8_t> all(256);
  // Each byte value stands at its own index, so byte 31 (0x1F) must give '1' at position 62 and
  // 'f' at 63.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string text = Md5Hasher::ToHex(all.data(), all.size());
  ASSERT_EQ(text.size(), 512u);
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(text[2 * i], digits[i >> 4]);
    EXPECT_EQ(text[2 * i + 1], digits[i & 15]);
  }
}

TEST(Md5BlockTransform, IndependentOfAddressAndTouchesOnlyState) {
  // The eight spare bytes leave room for a block at offsets 0 to 7, and the aligned base makes
  // offsets 1 to 7 truly misaligned.
  alignas(16) uint8_t storage[64 + 8];
  const std::string block = Pattern(64);
  Md5Hasher reference(std::string("xyz"));
  const std::string referenceDigestBefore = reference.HexDigest();
  uint32_t firstState[4] = {};
  for (int offset = 0; offset < 8; ++offset) {
    std::memcpy(storage + offset, block.data(), 64);
    Md5Hasher h(std::string("xyz"));
    // Taken only to raise the finished flag, so that the check below can show the transform leaves
    // it up. The three bytes of "xyz" stay pending, which is why three are compared.
    h.HexDigest();
    const auto before = I::Take(h);
    I::ProcessBlock(h, storage + offset);
    const auto after = I::Take(h);
    EXPECT_TRUE(std::memcmp(after.count, before.count, sizeof before.count) == 0);
    EXPECT_TRUE(std::memcmp(after.pending, before.pending, 3) == 0);
    EXPECT_TRUE(I::Finished(h));
    EXPECT_EQ(std::memcmp(storage + offset, block.data(), 64), 0);
    EXPECT_FALSE(std::memcmp(after.state, before.state, sizeof before.state) == 0);
    // Every offset transforms to the same state.
    if (offset == 0) std::memcpy(firstState, after.state, sizeof firstState);
    EXPECT_EQ(std::memcmp(after.state, firstState, sizeof firstState), 0) << "offset " << offset;
  }
  EXPECT_EQ(reference.HexDigest(), referenceDigestBefore);
}

TEST(Md5BlockTransform, WordConversionsAreLittleEndianAndInverse) {
  // The values with the top bit set check that the highest byte lands in bits 24 to 31 intact: FF
  // 00 80 7F reads as 0x7F8000FF.
  const uint8_t bytes[16] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x00, 0x80, 0x7F, 9, 8, 7, 6, 0, 0, 0, 0x80};
  uint32_t words[4] = {};
  I::LoadWords(bytes, words, 16);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0x7F8000FFu);
  EXPECT_EQ(words[3], 0x80000000u);
  uint8_t back[16] = {};
  I::StoreWords(words, back, 16);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  uint8_t untouched[4] = {1, 2, 3, 4};
  I::StoreWords(words, untouched, 0);
  EXPECT_EQ(untouched[0], 1);
}

class Md5Stream : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() / ("kde_md5_" + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Binary mode matters on Windows, where text mode would expand each 0x0A; Pattern has one as
    // its second byte.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the bytes, so a reader that opens the returned path finds the whole file.
    out.close();
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    // Runs after the test body's streams are destroyed, so no open handle blocks removal on
    // Windows. A name written twice is listed twice; removing a missing file just returns false.
    for (auto& p : paths_) std::filesystem::remove(p);
  }
  std::vector<std::filesystem::path> paths_;
};

TEST_F(Md5Stream, WholeFilesOfSeveralSizes) {
  for (size_t size : {size_t{2500}, size_t{2048}, size_t{1024}, size_t{1}, size_t{0}}) {
    const std::string bytes = Pattern(size);
    std::ifstream in(Write("whole" + std::to_string(size), bytes), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    Md5Hasher h(in);
    // Reading a stream to its end also closes it, even when the file is empty.
    EXPECT_FALSE(in.is_open()) << size;
    EXPECT_EQ(h.HexDigest(), Hex(bytes)) << size;
  }
  // An independent check of one of them.
  std::string ramp;
  // Hex uses the same hasher, so an error common to both sides would pass above; this digest is a
  // fixed value.
  for (int i = 0; i < 2500; ++i) ramp.push_back(static_cast<char>(i & 0xFF));
  std::ifstream in(Write("ramp", ramp), std::ios::binary);
  EXPECT_EQ(Md5Hasher(in).HexDigest(), "7ccc1de2b190d9ba99425a866ce9eb6f");
}

TEST_F(Md5Stream, EmptyFileLeavesAFinishedHasherFinished) {
  Md5Hasher h(std::string("abc"));
  h.Digest();
  std::ifstream in(Write("empty", ""), std::ios::binary);
  // Unlike an append of zero bytes from memory, which clears the finished flag, a stream that
  // yields nothing leaves it set.
  h.Append(in);
  EXPECT_TRUE(I::Finished(h));
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(h.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5Stream, FailedStreamIsLeftAlone) {
  for (auto flag : {std::ios::failbit, std::ios::badbit}) {
    std::ifstream in(Write("failed", "data"), std::ios::binary);
    // The file is open and has data, so the flag alone must stop the append, which then neither
    // reads nor closes.
    in.setstate(flag);
    Md5Hasher h;
    h.Append(in);
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(h.HexDigest(), Hex(""));
  }
  std::ifstream never;  // never opened: its fail flag is set
  Md5Hasher h(never);
  EXPECT_EQ(h.HexDigest(), Hex(""));
}

TEST_F(Md5Stream, StreamAtEndIsClosedWithoutReading) {
  std::ifstream in(Write("atend", "data"), std::ios::binary);
  // Set by hand while all four bytes are still unread: the end flag closes the stream, where a
  // failure flag leaves it open, and the digest stays that of no input.
  in.setstate(std::ios::eofbit);
  Md5Hasher h;
  h.Append(in);
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(h.HexDigest(), Hex(""));
}

TEST_F(Md5Stream, ReadsFromTheCurrentPosition) {
  const std::string bytes = Pattern(3000);
  std::ifstream in(Write("partial", bytes), std::ios::binary);
  // The hasher already holds the first 1000 bytes, so the digests agree only if Append starts here
  // without rewinding. As 1000 leaves 40 bytes pending, the stream's data also begins in the
  // middle of a block.
  in.seekg(1000);
  Md5Hasher h(std::string(bytes, 0, 1000));
  h.Append(in);
  EXPECT_EQ(h.HexDigest(), Hex(bytes));
}

}  // namespace
