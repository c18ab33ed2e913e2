#include "firmware_check.h"

#include <cstdio>
#include <memory>

#include "image.h"
#include "input_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr std::size_t READ_BLOCK_SIZE = 1 << 20;

// Adds the bytes as unsigned to *unsigned_sum and as signed to *signed_sum. The signed
// sum is taken as the sum of (byte xor 0x80) minus 128 per byte: both sums are then
// plain unsigned byte sums, which the vector unit adds 16 bytes at a time.
void add_bytes(const uint8_t* bytes, std::size_t count, uint64_t* unsigned_sum,
               uint64_t* flipped_sum)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign_bits = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i plain_lanes = zero;
    __m128i flipped_lanes = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        plain_lanes = _mm_add_epi64(plain_lanes, _mm_sad_epu8(chunk, zero));
        flipped_lanes =
            _mm_add_epi64(flipped_lanes, _mm_sad_epu8(_mm_xor_si128(chunk, sign_bits), zero));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), plain_lanes);
    *unsigned_sum += lanes[0] + lanes[1];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), flipped_lanes);
    *flipped_sum += lanes[0] + lanes[1];
#endif
    for (; i < count; ++i) {
        *unsigned_sum += bytes[i];
        *flipped_sum += static_cast<uint8_t>(bytes[i] ^ 0x80);
    }
}

} // namespace

void firmware_check_sums::add(const uint8_t* bytes, std::size_t count)
{
    uint64_t plain = 0;
    uint64_t flipped = 0;
    add_bytes(bytes, count, &plain, &flipped);
    unsigned_sum += static_cast<uint32_t>(plain);
    // sum of signed bytes = sum of (byte xor 0x80) - 128 * count, modulo 2^32
    signed_sum += static_cast<uint32_t>(flipped) - static_cast<uint32_t>(count) * 128u;
}

uint32_t firmware_check_value_of(const uint8_t* bytes, std::size_t count)
{
    firmware_check_sums sums;
    sums.add(bytes, count);
    return sums.value();
}

bool firmware_check_value(const char* path, uint32_t* value)
{
    std::FILE* file = open_input_file(path, "rb");
    if (file == nullptr)
        return false;
    std::setvbuf(file, nullptr, _IONBF, 0); // whole blocks, no copy through a stream buffer
    std::unique_ptr<uint8_t[]> block(new uint8_t[READ_BLOCK_SIZE]);
    firmware_check_sums sums;
    // One byte past the largest image is enough to know a file is too long for one; a
    // file that keeps growing is never read to its end.
    std::size_t left = std::size_t{normal_code_length} + 1;
    while (left > 0) {
        const std::size_t request = left < READ_BLOCK_SIZE ? left : READ_BLOCK_SIZE;
        const std::size_t got = std::fread(block.get(), 1, request, file);
        sums.add(block.get(), got);
        left -= got;
        if (got < request)
            break;
    }
    std::fclose(file);
    *value = sums.value();
    return true;
}
