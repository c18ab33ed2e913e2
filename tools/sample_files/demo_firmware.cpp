#include "demo_firmware.h"

#include <algorithm>
#include <memory>

#include "firmware_check.h"

// Why the tail can always be chosen: with U the unsigned byte sum and H the number of
// bytes >= 0x80, the signed sum is S = U - 256 H. U and S share their low byte, so
// U xor S has a zero low byte, and with u = U >> 8 (24 bits) the upper part is
// u xor (u - H). That equals t = FIRMWARE_CHECK_VALUE >> 8 exactly when
//     H = 2 (u & t) - t   (mod 2^24),
// because flipping bit i of u (i in t) moves u by +2^i when the bit was set and by
// -2^i when it was clear. So any P that is a submask of t names one high-byte count
// H = 2P - t and asks that the bits of u under t equal P; all other bits of U are
// free. The planner picks a body of whole blocks, then a P for which the tail can
// supply the missing high bytes and an unsigned sum whose bits under t << 8 match.

namespace
{

constexpr uint32_t TARGET = FIRMWARE_CHECK_VALUE >> 8; // the 24 bits that must match
constexpr uint64_t COUNT_MODULUS = uint64_t{1} << 24;
constexpr uint64_t BLOCK = DEMO_BLOCK_SIZE;

uint64_t splitmix64(uint64_t* state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct byte_totals {
    uint64_t unsigned_sum = 0;
    uint64_t high_count = 0;
};

byte_totals totals_of(const uint8_t* bytes, std::size_t count)
{
    byte_totals totals;
    for (std::size_t i = 0; i < count; ++i) {
        totals.unsigned_sum += bytes[i];
        totals.high_count += bytes[i] >> 7;
    }
    return totals;
}

// Smallest v >= from with (v & mask) == pattern; false if none fits in 64 bits.
bool next_matching(uint64_t from, uint64_t mask, uint64_t pattern, uint64_t* found)
{
    if ((from & mask) == pattern) {
        *found = from;
        return true;
    }
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t one = uint64_t{1} << bit;
        const uint64_t above = bit == 63 ? 0 : ~((one << 1) - 1);
        const uint64_t below = one - 1;
        const bool can_set = (from & one) == 0 && ((mask & one) == 0 || (pattern & one) != 0);
        if (can_set && (from & mask & above) == (pattern & above)) {
            *found = (from & above) | one | (pattern & below);
            return true;
        }
    }
    return false;
}

// Largest v <= from with (v & mask) == pattern; false if none.
bool previous_matching(uint64_t from, uint64_t mask, uint64_t pattern, uint64_t* found)
{
    if ((from & mask) == pattern) {
        *found = from;
        return true;
    }
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t one = uint64_t{1} << bit;
        const uint64_t above = bit == 63 ? 0 : ~((one << 1) - 1);
        const uint64_t below = one - 1;
        const bool can_clear = (from & one) != 0 && ((mask & one) == 0 || (pattern & one) == 0);
        if (can_clear && (from & mask & above) == (pattern & above)) {
            *found = (from & above) | (below & ~mask) | (pattern & below);
            return true;
        }
    }
    return false;
}

struct tail_choice {
    uint64_t high_count = 0;
    uint64_t sum = 0;
    uint64_t distance = UINT64_MAX; // from the middle of what the tail can sum to
};

// The best tail of tail_length bytes after a body with the given totals.
tail_choice choose_tail(const byte_totals& body, uint64_t tail_length)
{
    tail_choice best;
    const uint64_t sum_mask = uint64_t{TARGET} << 8;
    uint32_t submask = TARGET;
    for (;;) {
        const uint64_t wanted_count =
            (2 * uint64_t{submask} + COUNT_MODULUS - TARGET) % COUNT_MODULUS;
        const uint64_t high_count =
            (wanted_count + COUNT_MODULUS - body.high_count % COUNT_MODULUS) % COUNT_MODULUS;
        if (high_count <= tail_length) {
            // high bytes give 128..255 each, low bytes 0..127
            const uint64_t lowest = body.unsigned_sum + 128 * high_count;
            const uint64_t highest = lowest + 127 * tail_length;
            const uint64_t middle = lowest + (highest - lowest) / 2;
            const uint64_t pattern = uint64_t{submask} << 8;
            uint64_t candidates[2];
            bool found[2];
            found[0] = next_matching(middle, sum_mask, pattern, &candidates[0]);
            found[1] = previous_matching(middle, sum_mask, pattern, &candidates[1]);
            for (int c = 0; c < 2; ++c) {
                if (!found[c] || candidates[c] < lowest || candidates[c] > highest)
                    continue;
                const uint64_t distance =
                    candidates[c] > middle ? candidates[c] - middle : middle - candidates[c];
                if (distance < best.distance) {
                    best.high_count = high_count;
                    best.sum = candidates[c] - body.unsigned_sum;
                    best.distance = distance;
                }
            }
        }
        if (submask == 0)
            break;
        submask = (submask - 1) & TARGET;
    }
    return best;
}

struct composition {
    std::size_t data_blocks;
    std::size_t erased_blocks;
    std::size_t zero_blocks;
};

// All splits of the body: first those with every kind of block in them, and among
// them the ones nearest half data, a quarter erased and a quarter zero.
std::vector<composition> compositions_by_preference(std::size_t body_blocks)
{
    std::vector<composition> all;
    for (std::size_t data = 0; data <= body_blocks; ++data)
        for (std::size_t erased = 0; data + erased <= body_blocks; ++erased)
            all.push_back({data, erased, body_blocks - data - erased});
    const auto lacks_a_kind = [](const composition& c) {
        return c.data_blocks == 0 || c.erased_blocks == 0 || c.zero_blocks == 0;
    };
    const auto distance = [body_blocks](const composition& c) {
        const auto gap = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
        return 2 * gap(4 * c.data_blocks, 2 * body_blocks) + gap(4 * c.erased_blocks, body_blocks);
    };
    std::stable_sort(all.begin(), all.end(), [&](const composition& a, const composition& b) {
        if (lacks_a_kind(a) != lacks_a_kind(b))
            return !lacks_a_kind(a);
        return distance(a) < distance(b);
    });
    return all;
}

// The kinds in a fixed, size-dependent shuffle; data blocks keep their ordinal order.
std::vector<demo_block_kind> arrange(const composition& chosen, std::size_t body_blocks)
{
    std::vector<demo_block_kind> kinds;
    kinds.insert(kinds.end(), chosen.data_blocks, demo_block_kind::data);
    kinds.insert(kinds.end(), chosen.erased_blocks, demo_block_kind::erased);
    kinds.insert(kinds.end(), chosen.zero_blocks, demo_block_kind::zero);
    uint64_t state = 0x51A7E5EEDull + body_blocks;
    for (std::size_t i = kinds.size(); i > 1; --i)
        std::swap(kinds[i - 1], kinds[splitmix64(&state) % i]);
    return kinds;
}

} // namespace

void fill_demo_data_block(uint64_t ordinal, uint8_t* out)
{
    uint64_t state = 0xD47AB10Cull * (ordinal + 1);
    for (std::size_t i = 0; i < BLOCK; i += 8) {
        const uint64_t word = splitmix64(&state);
        for (int b = 0; b < 8; ++b)
            out[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
}

bool plan_demo_firmware(uint64_t size, demo_firmware_plan* plan)
{
    if (size < 2 * BLOCK)
        return false;
    const std::size_t body_blocks = static_cast<std::size_t>((size - BLOCK) / BLOCK);
    const uint64_t tail_length = size - uint64_t{body_blocks} * BLOCK;

    // Totals of the first n data blocks, for every n the body can hold.
    std::vector<byte_totals> data_prefix(body_blocks + 1);
    std::unique_ptr<uint8_t[]> block(new uint8_t[BLOCK]);
    for (std::size_t n = 0; n < body_blocks; ++n) {
        fill_demo_data_block(n, block.get());
        const byte_totals one = totals_of(block.get(), BLOCK);
        data_prefix[n + 1].unsigned_sum = data_prefix[n].unsigned_sum + one.unsigned_sum;
        data_prefix[n + 1].high_count = data_prefix[n].high_count + one.high_count;
    }

    // Take the preferred body whose tail sum lies within a quarter of its range from the
    // middle (bytes moved by 32 on average); failing that, the least moved tail of all.
    const uint64_t good_enough = 127 * tail_length / 4;
    tail_choice best;
    composition best_composition{};
    for (const composition& c : compositions_by_preference(body_blocks)) {
        byte_totals body = data_prefix[c.data_blocks];
        body.unsigned_sum += uint64_t{c.erased_blocks} * BLOCK * 0xFF;
        body.high_count += uint64_t{c.erased_blocks} * BLOCK;
        const tail_choice choice = choose_tail(body, tail_length);
        if (choice.distance < best.distance) {
            best = choice;
            best_composition = c;
        }
        if (best.distance <= good_enough)
            break;
    }
    if (best.distance == UINT64_MAX)
        return false;
    plan->body = arrange(best_composition, body_blocks);
    plan->tail_length = static_cast<std::size_t>(tail_length);
    plan->tail_high_count = static_cast<std::size_t>(best.high_count);
    plan->tail_sum = best.sum;
    return true;
}

void fill_demo_tail(const demo_firmware_plan& plan, uint8_t* out)
{
    // Spread the high bytes evenly and give every byte a pseudo-random value in its
    // half; then share the missing sum out over all bytes, each staying in its half,
    // and settle what clamping left over from the end backwards.
    const uint64_t length = plan.tail_length;
    const uint64_t highs = plan.tail_high_count;
    uint64_t state = 0x7A11ull + length;
    int64_t missing = static_cast<int64_t>(plan.tail_sum);
    for (uint64_t i = 0; i < length; ++i) {
        const bool high = (i + 1) * highs / length != i * highs / length;
        const uint8_t value = static_cast<uint8_t>(splitmix64(&state) & 0x7F);
        out[i] = high ? static_cast<uint8_t>(0x80 | value) : value;
        missing -= out[i];
    }
    for (uint64_t i = 0; i < length && missing != 0; ++i) {
        const int64_t share = missing / static_cast<int64_t>(length - i);
        const int floor = out[i] & 0x80;
        const int64_t moved =
            std::min<int64_t>(std::max<int64_t>(out[i] + share, floor), floor + 0x7F);
        missing -= moved - out[i];
        out[i] = static_cast<uint8_t>(moved);
    }
    for (uint64_t i = length; i-- > 0 && missing != 0;) {
        const int floor = out[i] & 0x80;
        const int ceiling = floor + 0x7F;
        if (missing > 0) {
            const int step = static_cast<int>(std::min<int64_t>(missing, ceiling - out[i]));
            out[i] = static_cast<uint8_t>(out[i] + step);
            missing -= step;
        } else {
            const int step = static_cast<int>(std::min<int64_t>(-missing, out[i] - floor));
            out[i] = static_cast<uint8_t>(out[i] - step);
            missing += step;
        }
    }
}
