/*
 * Computes a file's SHA-256 with OpenSSL's EVP digest interface, reading it in 64 KiB chunks, and
 * returns the digest as lower-case hex together with the byte count. Any open, read or digest
 * failure returns false.
 */
#include "FileDigest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "utf8_file.h"

bool fileSha256(const std::string& path, std::string& hex, uint64_t& size)
{
    // Both outputs are reset first, so a failure leaves an empty hex string and a size of 0.
    hex.clear();
    size = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_utf8_file(path.c_str(), "rb"),
                                                               std::fclose);
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!file || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return false;
    unsigned char buffer[1 << 16];
    uint64_t total = 0;
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (EVP_DigestUpdate(digest.get(), buffer, got) != 1)
            return false;
        total += got;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // fread returns 0 both at end of file and on a read error, so ferror is what tells them apart.
    if (std::ferror(file.get()) || EVP_DigestFinal_ex(digest.get(), value, &length) != 1)
        return false;
    static const char digits[] = "0123456789abcdef";
    // Each digest byte becomes two hex digits, high nibble first, so 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[value[i] >> 4];
        hex += digits[value[i] & 15];
    }
    size = total;
    return true;
}
