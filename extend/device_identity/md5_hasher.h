// Incremental MD5 (RFC 1321).
//
// Bytes may be appended in any number of pieces; the digest can be taken at
// any moment without ending the message, so later appends extend it. The
// object is a plain value: no heap storage, nothing to release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

class Md5Hasher {
 public:
  Md5Hasher();
  Md5Hasher(const void* bytes, size_t length);
  explicit Md5Hasher(const std::string& text);
  explicit Md5Hasher(std::ifstream& stream);

  // The byte form; every other form ends here. One call takes fewer than
  // 2^32 bytes (the bit count takes the length's low 32 bits only).
  void Append(const uint8_t* bytes, size_t length);
  void Append(const void* bytes, size_t length);
  void Append(const std::string& text);
  // Reads the stream to its end in 1024-byte chunks, then closes it. A stream
  // already in a failed state is left untouched.
  void Append(std::ifstream& stream);

  // The 16 digest bytes of everything appended so far; valid as long as the
  // object, changed only by the next finishing step.
  const uint8_t* Digest();
  // The digest as 32 lower-case hexadecimal characters.
  std::string HexDigest();
  void Reset();
  // Computes the digest of the message so far; the running hash is left as
  // it was, so more bytes may follow.
  void Finish();

  static std::string ToHex(const uint8_t* bytes, size_t length);

 private:
  friend class Md5HasherInspector;  // lets the tests look at the fields

  // Folds one 64-byte block (any alignment) into the chaining words.
  void ProcessBlock(const uint8_t block[64]);
  // Little-endian conversions between bytes and 32-bit words; length is in
  // bytes and a multiple of 4.
  // Defined here so the block transform gets them inlined.
  static void LoadWords(const uint8_t* source, uint32_t* words, uint64_t length) {
    for (uint64_t i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
      words[i] = static_cast<uint32_t>(source[j]) | (static_cast<uint32_t>(source[j + 1]) << 8) |
                 (static_cast<uint32_t>(source[j + 2]) << 16) | (static_cast<uint32_t>(source[j + 3]) << 24);
    }
  }
  static void StoreWords(const uint32_t* words, uint8_t* dest, uint64_t length) {
    for (uint64_t i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
      dest[j] = static_cast<uint8_t>(words[i]);
      dest[j + 1] = static_cast<uint8_t>(words[i] >> 8);
      dest[j + 2] = static_cast<uint8_t>(words[i] >> 16);
      dest[j + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
  }

  uint32_t state[4];
  uint32_t count[2];
  uint8_t buffer[64];
  uint8_t digest[16];
  bool finished;
};
