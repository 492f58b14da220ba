#pragma once
// Ed25519 checks of downloaded updates against the public key the build was made with.
// Threads and ownership: stateless functions; any thread.
#include "Frameworks/Foundation/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::updates {

enum class SignatureError { noPublicKey = 1, badPublicKey, badSignature, mismatch, unreadable };

// Ok only when `signatureBase64` is a valid Ed25519 signature of `data` by `publicKeyBase64`
// (32 raw key bytes, base64). An empty key never verifies.
Status verifyEd25519(const std::vector<uint8_t>& data, std::string_view signatureBase64,
                     std::string_view publicKeyBase64);
// The same for a file's bytes.
Status verifyFileEd25519(const std::string& path, std::string_view signatureBase64, std::string_view publicKeyBase64);

}  // namespace pelorin::updates
