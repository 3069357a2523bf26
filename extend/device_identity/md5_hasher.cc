#include "md5_hasher.h"

#include <cstring>

namespace {

const uint8_t kPadding[64] = {0x80};
const char kHexAlphabet[] = "0123456789abcdef";
constexpr size_t kStreamChunk = 1024;

// The four auxiliary functions, in forms equivalent to the standard's
// (x AND y) OR (NOT x AND z), (x AND z) OR (y AND NOT z), x XOR y XOR z and
// y XOR (x OR NOT z), chosen because they need fewer operations.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The two terms of G share no bit, so their OR is their sum; the sum lets
// the term that does not depend on the newest word be added early.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (~z & y) + (z & x); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// [abcd k s i]: a = b + ((a + fn(b, c, d) + X[k] + T[i]) <<< s).
// The message word and constant are added first: they do not wait for the
// previous step, so only fn and the rotation stay on the critical path.
#define MD5_STEP(fn, a, b, c, d, x, s, t) \
  (a) += (x) + static_cast<uint32_t>(t); \
  (a) += fn((b), (c), (d)); \
  (a) = RotateLeft((a), (s)) + (b)

}  // namespace

Md5Hasher::Md5Hasher() { Reset(); }

Md5Hasher::Md5Hasher(const void* bytes, size_t length) {
  Reset();
  Append(bytes, length);
}

Md5Hasher::Md5Hasher(const std::string& text) {
  Reset();
  Append(text);
}

Md5Hasher::Md5Hasher(std::ifstream& stream) {
  Reset();
  Append(stream);
}

void Md5Hasher::Reset() {
  finished = false;
  count[0] = 0;
  count[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
}

void Md5Hasher::Append(const uint8_t* bytes, size_t length) {
  finished = false;
  const uint32_t pending = (count[0] >> 3) & 0x3F;
  const uint32_t bits = static_cast<uint32_t>(length << 3);
  count[0] += bits;
  if (count[0] < bits) ++count[1];
  count[1] += static_cast<uint32_t>(length >> 29);

  const size_t room = 64 - pending;
  size_t i = 0;
  if (length >= room) {
    std::memcpy(buffer + pending, bytes, room);
    ProcessBlock(buffer);
    for (i = room; i + 63 < length; i += 64) ProcessBlock(bytes + i);
    if (length > i) std::memcpy(buffer, bytes + i, length - i);
  } else if (length > 0) {
    std::memcpy(buffer + pending, bytes, length);
  }
}

void Md5Hasher::Append(const void* bytes, size_t length) {
  Append(static_cast<const uint8_t*>(bytes), length);
}

void Md5Hasher::Append(const std::string& text) {
  Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Md5Hasher::Append(std::ifstream& stream) {
  if (stream.fail()) return;  // fail or bad flag: nothing read, stream stays open
  char chunk[kStreamChunk];
  while (!stream.eof()) {
    stream.read(chunk, kStreamChunk);
    const std::streamsize delivered = stream.gcount();
    if (delivered > 0) Append(reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(delivered));
    if (stream.fail() && !stream.eof()) break;  // a read error, not the end: stop rather than spin
  }
  stream.close();
}

void Md5Hasher::Finish() {
  uint32_t savedState[4];
  uint32_t savedCount[2];
  uint8_t savedBuffer[64];
  std::memcpy(savedState, state, sizeof state);
  std::memcpy(savedCount, count, sizeof count);
  std::memcpy(savedBuffer, buffer, sizeof buffer);

  uint8_t bitCount[8];
  StoreWords(count, bitCount, 8);
  const uint32_t pending = (count[0] >> 3) & 0x3F;
  const uint32_t padLength = pending < 56 ? 56 - pending : 120 - pending;
  Append(kPadding, padLength);
  Append(bitCount, 8);
  StoreWords(state, digest, 16);

  std::memcpy(state, savedState, sizeof state);
  std::memcpy(count, savedCount, sizeof count);
  std::memcpy(buffer, savedBuffer, sizeof buffer);
}

const uint8_t* Md5Hasher::Digest() {
  if (!finished) {
    Finish();
    finished = true;
  }
  return digest;
}

std::string Md5Hasher::HexDigest() { return ToHex(Digest(), 16); }

std::string Md5Hasher::ToHex(const uint8_t* bytes, size_t length) {
  std::string text(2 * length, '\0');
  for (size_t k = 0; k < length; ++k) {
    text[2 * k] = kHexAlphabet[bytes[k] >> 4];
    text[2 * k + 1] = kHexAlphabet[bytes[k] & 0x0F];
  }
  return text;
}

void Md5Hasher::ProcessBlock(const uint8_t block[64]) {
  uint32_t x[16];
  LoadWords(block, x, 64);
  const uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  uint32_t a = a0, b = b0, c = c0, d = d0;

  // Round 1
  MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2
  MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3
  MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4
  MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  state[0] = a0 + a;
  state[1] = b0 + b;
  state[2] = c0 + c;
  state[3] = d0 + d;
}
