// Md5Hasher against OpenSSL's MD5: the input is a message and a way to cut
// it into pieces; appending the pieces in order, through the different
// Append forms and with digests taken in between, must give the digest of
// the whole message, and every digest taken along the way must be that of
// the prefix appended so far.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device_identity/md5_hasher.h"

namespace {

std::string OpenSslMd5Hex(const uint8_t* data, size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, size, md, &len, EVP_md5(), nullptr) != 1 || len != 16) abort();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < len; ++i) {
    text += kHex[md[i] >> 4];
    text += kHex[md[i] & 15];
  }
  return text;
}

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "md5_fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The cutting plan comes from the end of the input, the message from the
  // rest, so a plain message file is a valid input too.
  const unsigned cuts = in.ConsumeIntegralInRange<unsigned>(0, 12);
  std::vector<size_t> points;
  std::vector<uint8_t> how;
  for (unsigned i = 0; i < cuts; ++i) {
    points.push_back(in.ConsumeIntegral<uint16_t>());
    how.push_back(in.ConsumeIntegral<uint8_t>());
  }
  const std::vector<uint8_t> message = in.ConsumeRemainingBytes<uint8_t>();
  for (size_t& p : points) p %= message.size() + 1;
  std::sort(points.begin(), points.end());
  points.push_back(message.size());
  how.push_back(0);

  // Each piece is copied into a heap block of its exact size, so a read
  // past a piece is caught even when more of the message follows it.
  Md5Hasher hasher;
  size_t done = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t length = points[i] - done;
    std::vector<uint8_t> piece(message.begin() + done, message.begin() + points[i]);
    const uint8_t* bytes = piece.empty() ? nullptr : piece.data();
    switch (how[i] & 3) {
      case 0: hasher.Append(bytes, length); break;
      case 1: hasher.Append(static_cast<const void*>(bytes), length); break;
      default: hasher.Append(std::string(piece.begin(), piece.end())); break;
    }
    done = points[i];
    if (how[i] & 4) {
      Expect(hasher.HexDigest() == OpenSslMd5Hex(message.data(), done), "digest of a prefix");
    }
    if (how[i] & 8) {
      const uint8_t* first = hasher.Digest();
      Expect(Md5Hasher::ToHex(first, 16) == hasher.HexDigest(), "Digest and HexDigest disagree");
    }
  }
  const std::string whole = OpenSslMd5Hex(message.data(), message.size());
  const std::string hex = hasher.HexDigest();
  Expect(hex.size() == 32, "HexDigest is not 32 characters");
  Expect(hex == whole, "pieces differ from OpenSSL's digest of the whole");
  Expect(hasher.HexDigest() == whole, "a second HexDigest differs");
  Expect(Md5Hasher(message.data(), message.size()).HexDigest() == whole, "one-piece constructor");
  Expect(Md5Hasher(std::string(message.begin(), message.end())).HexDigest() == whole, "string constructor");

  hasher.Reset();
  hasher.Append(message.data(), message.size());
  Expect(hasher.HexDigest() == whole, "after Reset");
  return 0;
}
