#pragma once
// Pieces of the request token: the corrected clock, the signed text and the
// RSA signature block, and the client login's UUID.
#include <cstdint>
#include <string>

// Low 32 bits, as a signed number, of the local time plus the service's correction.
std::int32_t CorrectedTime(std::int64_t nowSeconds, int correction);

// "<login>:<time>" with the time in decimal.
std::string MakeSignedText(const std::string& login, std::int32_t time);

// Base64 (64-character lines) of the RSA private-key operation with PKCS#1
// v1.5 type-1 padding applied to the text itself. Empty when the key is not a
// readable 1024-bit RSA private key in PEM form or the operation fails.
std::string SignToken(const std::string& privateKeyPem, const std::string& text);

// A random (version 4) UUID as 36 lower-case characters; empty when no
// random bytes can be had.
std::string NewUuidText();
