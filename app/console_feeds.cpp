#include "app/console_feeds.h"

#include <cstdio>
#include <vector>

#include "app/menu.h"
#include "app/sky_link.h"
#include "report/sentence.h"
#include "runtime/console.h"
#include "serial/serial_port.h"

namespace {

// Read by the network thread; set on the main flow before the thread starts.
Sky* feeds_sky = nullptr;

void sky_snapshot_for_feeds(std::vector<SkyAircraft>* aircraft, uint64_t* messages) {
    aircraft->clear();
    *messages = 0;
    if (feeds_sky == nullptr) return;
    sky_expire(feeds_sky, sky_link_now());  // --ttl on the sky's time, frames or not
    sky_snapshot(feeds_sky, aircraft);
    *messages = sky_stats(feeds_sky).accepted;
}

void sky_stats_for_feeds(SkyStats* stats, uint64_t* modeac) {
    *modeac = 0;  // the console's line carries Mode S frames only
    *stats = feeds_sky != nullptr ? sky_stats(feeds_sky) : SkyStats{};
}

}  // namespace

bool console_feeds_start(const FeedsConfig& feeds, const SkyConfig& sky) {
    FeedsConfig config = feeds;
    feeds_sky = sky_link_sky();
    config.snapshot = sky_snapshot_for_feeds;
    config.sky = feeds_sky;
    config.clock = sky_link_now;
    config.sky_stats = sky_stats_for_feeds;
    config.fix = sky.fix;
    config.have_receiver = sky.have_receiver;
    config.receiver_lat = sky.receiver_lat;
    config.receiver_lon = sky.receiver_lon;
    if (!feeds_start(config)) return false;
    if (!feeds_running()) return true;
    // The frames of one read of the line go over together, at the main flow's next wait.
    sky_link_set_listener(feeds_offer_held);
    sky_link_set_clock_listener(feeds_clock);
    console_set_flush_hook(feeds_hand_over);
    return true;
}

void console_feeds_stop() {
    if (!feeds_running()) return;
    sky_link_set_listener(nullptr);
    sky_link_set_clock_listener(nullptr);
    console_set_flush_hook(nullptr);
    feeds_stop();
}

int console_feeds_run_live(LiveView view) {
    console_set_unattended();
    LiveCounts live = menu_live(view);
    console_feeds_stop();
    // The line saying why has been written: a unit's restart on failure tries again.
    if (live.log_unusable) return 1;
    std::vector<SkyAircraft> aircraft;
    if (feeds_sky != nullptr) sky_snapshot(feeds_sky, &aircraft);
    FeedsStats feeds = feeds_stats();
    std::fflush(stdout);
    std::fprintf(stderr,
                 "modes-console: live ended: %llu frames, %zu aircraft, %u sentences sent; "
                 "lost: %u COM1 bytes, %u sentences, %llu feed frames, %llu feed clients "
                 "(%llu bytes)\n",
                 static_cast<unsigned long long>(live.frames), aircraft.size(), sentences_queued(),
                 live.com1_lost, sentences_dropped(),
                 static_cast<unsigned long long>(feeds.queue_dropped),
                 static_cast<unsigned long long>(feeds.clients_dropped),
                 static_cast<unsigned long long>(feeds.bytes_missed));
    return 0;
}
