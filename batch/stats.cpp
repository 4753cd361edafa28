/*
 * Prints the counters of a finished decode as a text table on the stream the caller gives. Fixed
 * rows come first and show even when zero; the breakdowns after them, per DF, Comm-B register and
 * type code, list just the entries that were counted. Nothing is modified, and write errors are
 * not reported.
 */
#include "batch/stats.h"

#include <cinttypes>

#include "modes/commb.h"

namespace {

void row(std::FILE* to, const char* name, uint64_t v) {
    std::fprintf(to, "  %-28s %12" PRIu64 "\n", name, v);
}

}  // namespace

void stats_print(std::FILE* to, const DecodeCounts& c) {
    const SkyStats& s = c.sky;
    std::fprintf(to, "modes-decode: statistics\n");
    row(to, "files", c.files);
    row(to, "files failed", c.files_failed);
    row(to, "bytes (decompressed)", c.bytes);
    row(to, "lines", c.lines);
    row(to, "lines with no frame", c.noise_lines);
    row(to, "frames read", c.frames);
    row(to, "frame texts rejected", c.rejected);
    row(to, "frames not 56 or 112 bits", c.wrong_length);
    row(to, "frames fed to the sky", s.frames);
    row(to, "accepted", s.accepted);
    row(to, "refused by parity", s.refused_parity);
    row(to, "corrected (--fix)", s.corrected);
    row(to, "positions resolved", s.positions);
    row(to, "positions discarded", s.positions_discarded);
    row(to, "aircraft expired", s.aircraft_expired);
    row(to, "aircraft dropped (full)", s.aircraft_dropped);
    // The total is summed here from replies that fit no register, several, or one: 3, 2 and 10 + 5
    // give 20. It holds as long as a reply is counted in one of these alone.
    uint64_t commb = s.commb_none + s.commb_ambiguous;
    for (int i = 0; i < MODES_COMMB_REGISTER_COUNT; ++i) commb += s.commb_per_register[i];
    row(to, "Comm-B replies", commb);
    row(to, "fitting no register", s.commb_none);
    row(to, "fitting several", s.commb_ambiguous);
    std::fprintf(to, "  accepted per DF:\n");
    // DF is a five-bit field, hence 32 slots, 0 to 31.
    for (int df = 0; df < 32; ++df)
        if (s.per_df[df] != 0) std::fprintf(to, "    DF %-2d %24" PRIu64 "\n", df, s.per_df[df]);
    if (commb != 0) std::fprintf(to, "  Comm-B replies per register:\n");
    for (int i = 0; i < MODES_COMMB_REGISTER_COUNT; ++i)
        if (s.commb_per_register[i] != 0)
            std::fprintf(to, "    BDS %s %21" PRIu64 "\n",
                         modes_commb_name(MODES_COMMB_REGISTERS[i].bds), s.commb_per_register[i]);
    // Looks ahead for a nonzero count, so the heading is printed only when a row follows.
    bool any_tc = false;
    for (int tc = 0; tc < 32; ++tc) any_tc = any_tc || s.per_tc[tc] != 0;
    if (any_tc) std::fprintf(to, "  accepted per type code:\n");
    for (int tc = 0; tc < 32; ++tc)
        if (s.per_tc[tc] != 0) std::fprintf(to, "    TC %-2d %24" PRIu64 "\n", tc, s.per_tc[tc]);
}
