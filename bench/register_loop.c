/* Work that touches no memory: a fixed number of rounds of multiplies, shifts and adds on
 * four registers. Run once on each of several cores at once, it shows how much of a
 * slowdown comes from the cores themselves (the host's scheduling of them) rather than
 * from caches or memory.
 *   register_loop [ROUNDS]   (default 300000000; build: cc -O2 -o register_loop
 * bench/register_loop.c)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    long rounds = argc > 1 ? atol(argv[1]) : 300000000L;
    uint64_t a = 1, b = 2, c = 3, d = 4;
    for (long i = 0; i < rounds; ++i) {
        a = a * 6364136223846793005ULL + b;
        b ^= a >> 7;
        c += a ^ d;
        d = (d << 1) | (c >> 63);
    }
    printf("%llu\n", (unsigned long long)(a + b + c + d));
    return 0;
}
