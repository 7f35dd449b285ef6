/*
 * Keeps the sharer's TLS identity on disk. LoadOrCreateTlsIdentity either makes a fresh key and
 * self-signed certificate and writes both through a temporary file, or reads the kept pair,
 * tightens the key's mode and checks that the two belong together. libcrypto objects are held in
 * unique_ptrs with their matching free function. Failures become ETlsIdentityError, carrying the
 * oldest queued OpenSSL error text when there is one. TlsFingerprint hashes a certificate's DER
 * form and passes the Base64 digest through NormalizeFingerprint.
 */
#include "protocol/TlsIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace merovix {
namespace {

// Every libcrypto object we make has one owner that frees it.
template <typename T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TCert = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TBigNum = std::unique_ptr<BIGNUM, TFree<BIGNUM, BN_free>>;

// Twenty years: a share's identity is meant to outlast the machine.
constexpr long kValidDays = 20 * 365;

// Only the oldest queued OpenSSL error is quoted. The rest of the queue is cleared so it cannot be
// attached to a later, unrelated failure.
[[noreturn]] void Fail(const std::string& what) {
  std::string detail;
  if (const unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    detail = std::string(": ") + text;
  }
  ERR_clear_error();
  throw ETlsIdentityError(what + detail);
}

// Copies out what was written to a memory BIO; an empty BIO gives an empty string.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

TCert ReadCertificate(const std::string& pem) {
  // The BIO reads from pem's own buffer, so pem has to outlive it; it is freed when the function
  // returns.
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) Fail("Out of memory");
  TCert certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!certificate) Fail("The text holds no certificate");
  return certificate;
}

TKey ReadKey(const std::string& pem) {
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) Fail("Out of memory");
  TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) Fail("The text holds no private key");
  return key;
}

TTlsIdentity MakeIdentity() {
  TKey key(EVP_EC_gen("P-256"));
  if (!key) Fail("Could not make a key");
  TCert certificate(X509_new());
  if (!certificate) Fail("Out of memory");
  TBigNum serial(BN_new());
  // 63 random bits keep the serial positive and within a signed 64-bit integer.
  if (!serial || !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
    Fail("Could not make a serial number");
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Version value 2 means X.509 v3. notBefore lies an hour in the past so that a peer whose clock
  // runs slightly behind accepts a fresh certificate, and notAfter lies kValidDays days ahead. The
  // issuer is set to the subject, and the certificate is signed with its own key using SHA-256.
  if (!X509_set_version(certificate.get(), 2) ||
      !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
      !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kValidDays, 0, nullptr) ||
      !X509_set_pubkey(certificate.get(), key.get()) ||
      !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Merovix share"),
                                  -1, -1, 0) ||
      !X509_set_issuer_name(certificate.get(), name) || !X509_sign(certificate.get(), key.get(), EVP_sha256()))
    Fail("Could not make the certificate");

  TBio certOut(BIO_new(BIO_s_mem()));
  TBio keyOut(BIO_new(BIO_s_mem()));
  // The key is written as PEM with no cipher and no passphrase.
  if (!certOut || !keyOut || !PEM_write_bio_X509(certOut.get(), certificate.get()) ||
      !PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    Fail("Could not write the certificate");
  return {BioText(certOut.get()), BioText(keyOut.get())};
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ETlsIdentityError("Cannot read " + path.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside the final name with the final mode from the start, then
// renamed over it, so that a reader never sees half a key nor a key that
// others could read for a moment.
void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  const std::filesystem::path temporary = path.string() + ".new";
  // open's mode is reduced by the umask, so fchmod then sets it exactly before any byte is
  // written.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw ETlsIdentityError("Cannot write " + temporary.string() + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // Interrupted writes are retried. A write of 0 bytes counts as a failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // fsync comes before rename, so the final name never points at contents that have not reached
  // the disk.
  ok = ::fsync(fd) == 0 && ok;
  // errno is saved before close can overwrite it.
  const int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(ok ? errno : error);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ETlsIdentityError("Cannot write " + path.string() + ": " + reason);
  }
}

// A key that others may read (copied in, or restored from a backup) is
// tightened to its owner alone before it is used, as ssh insists on too.
void KeepKeyPrivate(const std::filesystem::path& keyPath) {
  struct stat status {};
  // A key with no group or other permission bits is left as it is. A failing stat is not reported
  // here; the following ReadWhole reports the unreadable file.
  if (::stat(keyPath.c_str(), &status) != 0 || (status.st_mode & 077) == 0) return;
  if (::chmod(keyPath.c_str(), 0600) != 0)
    throw ETlsIdentityError("Cannot make " + keyPath.string() + " readable by its owner only: " + std::strerror(errno));
}

}  // namespace

TTlsIdentity LoadOrCreateTlsIdentity(const std::string& folder) {
  const std::filesystem::path certificatePath = std::filesystem::path(folder) / kTlsCertificateFile;
  const std::filesystem::path keyPath = std::filesystem::path(folder) / kTlsKeyFile;
  std::error_code error;
  // If either file is missing, or its existence cannot be checked, both are made anew and the one
  // that remained is overwritten.
  if (!std::filesystem::exists(certificatePath, error) || !std::filesystem::exists(keyPath, error)) {
    // An error creating the folder is ignored here; WriteFile then reports the path it cannot
    // write.
    std::filesystem::create_directories(folder, error);
    TTlsIdentity made = MakeIdentity();
    // The key first: a certificate alone is never left without its key.
    WriteFile(keyPath, made.KeyPem, 0600);
    WriteFile(certificatePath, made.CertificatePem, 0644);
    return made;
  }
  KeepKeyPrivate(keyPath);
  TTlsIdentity kept{ReadWhole(certificatePath), ReadWhole(keyPath)};
  try {
    TCert certificate = ReadCertificate(kept.CertificatePem);
    TKey key = ReadKey(kept.KeyPem);
    if (X509_check_private_key(certificate.get(), key.get()) != 1) Fail("The key does not belong to the certificate");
  } catch (const ETlsIdentityError& e) {
    throw ETlsIdentityError(std::string(e.what()) + " (" + certificatePath.string() + ", " + keyPath.string() + ")");
  }
  return kept;
}

std::string TlsFingerprint(const std::string& certificatePem) {
  TCert certificate = ReadCertificate(certificatePem);
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_X509 allocates the buffer itself; owned frees it with
  // OPENSSL_free.
  const int length = i2d_X509(certificate.get(), &der);
  if (length <= 0) Fail("Cannot encode the certificate");
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* p) { OPENSSL_free(p); });
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(length), digest);
  // 4*((32+2)/3)+1 = 45 bytes: the 44 Base64 characters of a 32-byte digest (including one '=' of
  // padding) and EVP_EncodeBlock's terminating NUL.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int size = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  // NormalizeFingerprint drops the '=' and maps '+' and '/' to their URL-safe forms, leaving
  // "SHA256:" followed by 43 characters.
  return NormalizeFingerprint(std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size)));
}

}  // namespace merovix
