#include "common/crc32c.h"

#include <string.h>

namespace {

constexpr uint32_t POLYNOMIAL = 0x82F63B78u;  // reflected

// Eight tables, so that eight bytes are taken per step (slicing by eight).
struct Tables {
    uint32_t t[8][256];
    constexpr Tables() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (POLYNOMIAL & (0u - (crc & 1u)));
            t[0][i] = crc;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
};
constexpr Tables TABLES;

}  // namespace

void Crc32c::add(const uint8_t* bytes, uint32_t count) {
    uint32_t crc = state_;
    const auto& t = TABLES.t;
    while (count >= 8) {
        uint32_t low;
        uint32_t high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
        // Little-endian words, as on every platform this program is built for.
        low ^= crc;
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
    state_ = crc;
}
