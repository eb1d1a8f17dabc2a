// Table encryption.
//
// The password goes through Argon2id with a random per-table salt kept in the
// memo file's header, beside a key check that tells a wrong password from a
// right one without touching any record.  Memo texts are sealed with
// XChaCha20-Poly1305 (bound to their record and field, so blocks cannot be
// swapped between days).  Records keep their length, so they are enciphered in
// place with a four-round Feistel network whose round function is keyed BLAKE2b
// feeding XChaCha20: equal records at different positions never look alike and
// no key stream is ever reused for different plaintexts.
#include "internal.h"

#include <sodium.h>

namespace xbase::detail {

namespace {
// Moderate Argon2id costs: one derivation stays well below a second and within
// the engine's memory budget.
constexpr std::uint64_t kOps = 3;
constexpr std::uint64_t kMem = 32u << 20;
constexpr char kContext[crypto_kdf_CONTEXTBYTES] = {'D', 'L', 'T', 'A', 'B', 'L', 'E', '1'};
}  // namespace

void ensureSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw Error("libsodium could not be initialised");
}

KeyParams Cipher::newParams() {
  ensureSodium();
  KeyParams p;
  randombytes_buf(p.salt.data(), p.salt.size());
  p.ops = kOps;
  p.mem = kMem;
  return p;
}

void Cipher::master(const std::string& password, const KeyParams& p, unsigned char out[32]) {
  ensureSodium();
  if (!KeyParams::withinBounds(p.ops, p.mem))
    throw Error("encryption parameters of the table are damaged");
  if (crypto_pwhash(out, 32, password.data(), password.size(), p.salt.data(), p.ops,
                    std::size_t(p.mem), crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw Error("not enough memory to derive the table key");
}

namespace {
void deriveCheck(const unsigned char* masterKey, unsigned char out[32]) {
  unsigned char ck[32];
  crypto_kdf_derive_from_key(ck, sizeof ck, 1, kContext, masterKey);
  static const char label[] = "dayleaf key check";
  crypto_generichash(out, 32, reinterpret_cast<const unsigned char*>(label), sizeof label - 1, ck,
                     sizeof ck);
  sodium_memzero(ck, sizeof ck);
}
}  // namespace

bool Cipher::derive(const std::string& password, const KeyParams& params) {
  clear();
  unsigned char m[32];
  master(password, params, m);
  unsigned char check[32];
  deriveCheck(m, check);
  if (sodium_memcmp(check, params.check.data(), 32) != 0) {
    sodium_memzero(m, sizeof m);
    return false;
  }
  crypto_kdf_derive_from_key(streamKey_.data(), 32, 2, kContext, m);
  crypto_kdf_derive_from_key(hashKey_.data(), 32, 3, kContext, m);
  crypto_kdf_derive_from_key(memoKey_.data(), 32, 4, kContext, m);
  sodium_memzero(m, sizeof m);
  ready_ = true;
  return true;
}

void Cipher::init(const std::string& password, KeyParams& params) {
  clear();
  unsigned char m[32];
  master(password, params, m);
  deriveCheck(m, params.check.data());
  crypto_kdf_derive_from_key(streamKey_.data(), 32, 2, kContext, m);
  crypto_kdf_derive_from_key(hashKey_.data(), 32, 3, kContext, m);
  crypto_kdf_derive_from_key(memoKey_.data(), 32, 4, kContext, m);
  sodium_memzero(m, sizeof m);
  ready_ = true;
}

void Cipher::clear() {
  sodium_memzero(streamKey_.data(), 32);
  sodium_memzero(hashKey_.data(), 32);
  sodium_memzero(memoKey_.data(), 32);
  ready_ = false;
}

void Cipher::feistel(std::uint32_t recno, std::string& rec, bool forward) const {
  if (rec.size() < 2) return;
  unsigned char* data =
      reinterpret_cast<unsigned char*>(rec.data()) + 1;  // the deletion flag stays plain
  std::size_t n = rec.size() - 1;
  std::size_t nl = n / 2, nr = n - nl;
  unsigned char* l = data;
  unsigned char* r = data + nl;
  std::vector<unsigned char> msg, pad;
  auto round = [&](int i) {
    bool toRight = (i % 2) == 0;
    const unsigned char* src = toRight ? l : r;
    std::size_t srcLen = toRight ? nl : nr;
    unsigned char* dst = toRight ? r : l;
    std::size_t dstLen = toRight ? nr : nl;
    if (dstLen == 0) return;
    msg.assign(5 + srcLen, 0);
    msg[0] = std::uint8_t(i);
    putLE32(msg.data() + 1, recno);
    std::memcpy(msg.data() + 5, src, srcLen);
    unsigned char nonce[crypto_stream_xchacha20_NONCEBYTES];
    crypto_generichash(nonce, sizeof nonce, msg.data(), msg.size(), hashKey_.data(), 32);
    pad.assign(dstLen, 0);
    crypto_stream_xchacha20(pad.data(), dstLen, nonce, streamKey_.data());
    for (std::size_t k = 0; k < dstLen; ++k) dst[k] ^= pad[k];
  };
  if (forward)
    for (int i = 0; i < 4; ++i) round(i);
  else
    for (int i = 3; i >= 0; --i) round(i);
}

void Cipher::encryptRecord(std::uint32_t recno, std::string& rec) const {
  feistel(recno, rec, true);
}
void Cipher::decryptRecord(std::uint32_t recno, std::string& rec) const {
  feistel(recno, rec, false);
}

namespace {
void memoAd(std::uint32_t recno, int field, unsigned char ad[12]) {
  std::memcpy(ad, "DLMEMO", 6);
  putLE32(ad + 6, recno);
  putLE16(ad + 10, std::uint16_t(field));
}
}  // namespace

std::string Cipher::sealMemo(std::uint32_t recno, int field, const std::string& plain) const {
  constexpr std::size_t nb = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(nb + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(o, nb);
  unsigned char ad[12];
  memoAd(recno, field, ad);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      o + nb, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), ad,
      sizeof ad, nullptr, o, memoKey_.data());
  out.resize(nb + std::size_t(clen));
  return out;
}

std::string Cipher::openMemo(std::uint32_t recno, int field, const std::string& sealed,
                             const std::string& fileName) const {
  constexpr std::size_t nb = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr std::size_t ab = crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (sealed.size() < nb + ab)
    throw Error(fileName + ": encrypted memo of record " + std::to_string(recno) + " is damaged");
  std::string out(sealed.size() - nb - ab, '\0');
  const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
  unsigned char ad[12];
  memoAd(recno, field, ad);
  unsigned long long mlen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()),
                                                 &mlen, nullptr, s + nb, sealed.size() - nb, ad,
                                                 sizeof ad, s, memoKey_.data()) != 0)
    throw Error(fileName + ": encrypted memo of record " + std::to_string(recno) +
                " is damaged or belongs to another record");
  out.resize(std::size_t(mlen));
  return out;
}

}  // namespace xbase::detail
