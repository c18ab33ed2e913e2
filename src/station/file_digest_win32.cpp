/*
 * Computes a file's SHA-256 with the Windows CNG (BCrypt) hash functions, in 64 KiB reads, and
 * returns lower-case hex and the byte count. The algorithm provider and hash object are released
 * on every path once opened, and any failure returns false.
 */
#include "FileDigest.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <memory>

#include "utf8_file.h"

namespace
{

bool succeeded(NTSTATUS status)
{
    // By the NTSTATUS convention, success and informational codes are non-negative and errors are
    // negative.
    return status >= 0;
}

} // namespace

bool fileSha256(const std::string& path, std::string& hex, uint64_t& size)
{
    hex.clear();
    size = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_utf8_file(path.c_str(), "rb"),
                                                               std::fclose);
    if (!file)
        return false;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // `ok` carries every later step: once it turns false, no more data is read or hashed.
    bool ok = succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    unsigned char buffer[1 << 16];
    uint64_t total = 0;
    std::size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        ok = succeeded(BCryptHashData(hash, buffer, static_cast<ULONG>(got), 0));
        total += got;
    }
    // SHA-256 always yields 32 bytes, so the finished hash fits a fixed array.
    unsigned char value[32];
    ok = ok && !std::ferror(file.get()) && succeeded(BCryptFinishHash(hash, value, sizeof value, 0));
    // The hash object is destroyed before its provider is closed; a failed creation leaves it
    // null, so nothing is destroyed then.
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        return false;
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char byte : value) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    size = total;
    return true;
}
