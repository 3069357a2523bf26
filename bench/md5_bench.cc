// Md5Hasher against OpenSSL's MD5 in the same run: large messages, small
// messages, and the one-shot digest text the script methods compute (a
// 25-byte message: construct, append, hexadecimal digest).
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <string>
#include <vector>

#include "device_identity/md5_hasher.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

std::vector<uint8_t> Message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 31 + 7);
  return m;
}

void BM_Md5Hasher(benchmark::State& state) {
  const auto m = Message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Md5Hasher h(m.data(), m.size());
    benchmark::DoNotOptimize(h.Digest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSsl(benchmark::State& state) {
  const auto m = Message(static_cast<size_t>(state.range(0)));
  unsigned char out[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(m.data(), m.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The road of one script call: a 25-byte identifier-plus-salt text.
const std::string kShort = "00-1A-2B-3C-4D-5E12345678";

void BM_Md5HasherOneShotText(benchmark::State& state) {
  for (auto _ : state) {
    Md5Hasher h(kShort);
    std::string text = h.HexDigest();
    benchmark::DoNotOptimize(text);
  }
}

void BM_OpenSslOneShotText(benchmark::State& state) {
  static const char digits[] = "0123456789abcdef";
  for (auto _ : state) {
    unsigned char out[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(kShort.data()), kShort.size(), out);
    std::string text;
    text.reserve(32);
    for (unsigned char b : out) {
      text.push_back(digits[b >> 4]);
      text.push_back(digits[b & 15]);
    }
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Md5Hasher)->Arg(1 << 20)->Arg(1 << 10);
BENCHMARK(BM_OpenSsl)->Arg(1 << 20)->Arg(1 << 10);
BENCHMARK(BM_Md5HasherOneShotText);
BENCHMARK(BM_OpenSslOneShotText);

}  // namespace

BENCHMARK_MAIN();
