#pragma once

// The SHA-256 of a file, from the system's own library (OpenSSL's libcrypto on Linux,
// CNG's BCryptHash on Windows), never a digest written here.

#include <cstdint>
#include <string>

// The file's digest in lower-case hex and its size in bytes; false when it cannot be
// read (both left empty and 0).
bool fileSha256(const std::string& path, std::string& hex, uint64_t& size);
