/*
 * Checks a detached Ed25519 signature over bytes in memory, using Qt for the base64 and OpenSSL
 * for the cryptography. Key and signature are decoded and measured before OpenSSL sees them, so
 * malformed text is reported apart from a true mismatch. The file variant reads the whole file and
 * hands its bytes to the same check.
 */
#include "Frameworks/Updates/UpdateSignature.h"

#include "Frameworks/Foundation/FileSystem.h"

#include <QByteArray>
#include <openssl/evp.h>

#include <memory>

namespace pelorin::updates {

namespace {

Error signatureError(SignatureError kind, std::string what) {
    return Error{"UpdateSignature", int(kind), std::move(what)};
}

// Decodes strictly: by default Qt skips illegal characters, so damaged text would still decode to
// something. Here even a stray newline gives nullopt.
std::optional<QByteArray> fromBase64(std::string_view text) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

}  // namespace

Status verifyEd25519(const std::vector<uint8_t>& data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64) {
    if (publicKeyBase64.empty()) return signatureError(SignatureError::noPublicKey, "this build has no update signing key");
    auto key = fromBase64(publicKeyBase64);
    if (!key || key->size() != 32) return signatureError(SignatureError::badPublicKey, "the update signing key is not 32 base64 bytes");
    auto signature = fromBase64(signatureBase64);
    // An Ed25519 signature is 64 bytes, or 88 characters of padded base64. An item without
    // signature text decodes to 0 bytes and stops here.
    if (!signature || signature->size() != 64)
        return signatureError(SignatureError::badSignature, "the update carries no valid Ed25519 signature");

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
                                    size_t(key->size())),
        &EVP_PKEY_free);
    if (!pkey) return signatureError(SignatureError::badPublicKey, "the update signing key cannot be loaded");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL rejects a
    // separate digest for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return signatureError(SignatureError::badPublicKey, "cannot set up signature verification");
    // Ed25519 has only this one-shot call in OpenSSL, with no incremental update, which is why all
    // the data must be in memory.
    int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                                   size_t(signature->size()), data.data(), data.size());
    // Compare with 1 exactly: 0 means a mismatch, but other errors may be negative, which a plain
    // truth test would take for success.
    if (verdict != 1) return signatureError(SignatureError::mismatch, "the update's signature does not match its contents");
    return okStatus();
}

Status verifyFileEd25519(const std::string& path, std::string_view signatureBase64, std::string_view publicKeyBase64) {
    const auto bytes = foundation::FileSystem::readFile(path);
    if (!bytes) return signatureError(SignatureError::unreadable, "cannot read the downloaded update " + path);
    return verifyEd25519(*bytes, signatureBase64, publicKeyBase64);
}

}  // namespace pelorin::updates
