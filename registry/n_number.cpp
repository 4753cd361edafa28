#include "registry/n_number.h"

#include <cstring>

// An N-number is N, a digit 1-9, then up to four more characters: digits, or at the end
// one or two letters (A-Z less I and O), five characters at most. In address order,
// every mark is followed by its one- and two-letter suffixes, then by its ten one-digit
// extensions, each with everything under it:
//   mark, mark+A, mark+AA ... mark+AZ, mark+B, mark+BA ... mark+Z ... mark+ZZ,
//   mark+0 ..., mark+1 ..., ... mark+9 ...
// so a mark of d digits (d = 1 to 3) heads a subtree of 1 + 24 * 25 + 10 * (the subtree
// of d + 1 digits), and a mark of 4 digits, with room for one more character only, one
// of 1 + 24 + 10. From 4 digits up: 35, 951, 10111, 101711 addresses; 9 * 101711 =
// 915399 = ADF7C7 - A00001 + 1.

namespace {

constexpr char LETTERS[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr uint32_t LETTER_COUNT = 24;
constexpr uint32_t SUFFIXES = LETTER_COUNT * (LETTER_COUNT + 1);  // 600: A, AA..AZ, B, ...
// SUBTREE[d]: the addresses under a mark of d digits (itself included).
constexpr uint32_t SUBTREE[6] = {0, 101711, 10111, 951, 35, 1};

int letter_index(char c) {
    const char* at = c != '\0' ? std::strchr(LETTERS, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - LETTERS) : -1;
}

}  // namespace

bool registry_n_number(uint32_t address, char out[7]) {
    if (address < REGISTRY_N_FIRST || address > REGISTRY_N_LAST) return false;
    uint32_t offset = address - REGISTRY_N_FIRST;
    char text[7] = "N";
    int n = 1;
    text[n++] = static_cast<char>('1' + offset / SUBTREE[1]);
    offset %= SUBTREE[1];
    for (int digits = 1; offset != 0; ++digits) {
        --offset;           // past the mark itself
        if (digits == 4) {  // one character left: a letter or a digit
            text[n++] = offset < LETTER_COUNT ? LETTERS[offset]
                                              : static_cast<char>('0' + offset - LETTER_COUNT);
            break;
        }
        if (offset < SUFFIXES) {
            text[n++] = LETTERS[offset / (LETTER_COUNT + 1)];
            if (offset % (LETTER_COUNT + 1) != 0)
                text[n++] = LETTERS[offset % (LETTER_COUNT + 1) - 1];
            break;
        }
        offset -= SUFFIXES;
        text[n++] = static_cast<char>('0' + offset / SUBTREE[digits + 1]);
        offset %= SUBTREE[digits + 1];
    }
    text[n] = '\0';
    std::memcpy(out, text, static_cast<size_t>(n) + 1);
    return true;
}

uint32_t registry_n_number_address(const char* s) {
    if (s[0] != 'N' || s[1] < '1' || s[1] > '9') return 0;
    uint32_t offset = static_cast<uint32_t>(s[1] - '1') * SUBTREE[1];
    int digits = 1;
    const char* p = s + 2;
    while (*p >= '0' && *p <= '9' && digits < 5) {
        offset += 1 + (digits < 4 ? SUFFIXES : LETTER_COUNT) +
                  static_cast<uint32_t>(*p - '0') * SUBTREE[digits + 1];
        ++digits;
        ++p;
    }
    if (*p != '\0') {
        int first = letter_index(*p);
        if (first < 0 || digits == 5) return 0;
        if (digits == 4) {
            if (p[1] != '\0') return 0;
            return REGISTRY_N_FIRST + offset + 1 + static_cast<uint32_t>(first);
        }
        offset += 1 + static_cast<uint32_t>(first) * (LETTER_COUNT + 1);
        if (p[1] != '\0') {
            int second = letter_index(p[1]);
            if (second < 0 || p[2] != '\0') return 0;
            offset += 1 + static_cast<uint32_t>(second);
        }
    }
    return REGISTRY_N_FIRST + offset;
}
