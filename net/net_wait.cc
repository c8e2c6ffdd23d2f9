// Waiting on one socket while watching another: the same on every platform,
// above the platform's own wait.
#include <chrono>

#include "net/net.h"

NetWait netWaitWatching(NetSocket sock, NetSocket other, int seconds, int graceSeconds) {
    using Clock = std::chrono::steady_clock;
    NetSocket watched = other;
    bool otherLeft = false;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return otherLeft ? NET_WAIT_OTHER_LEFT : NET_WAIT_TIMED_OUT;
        }
        NetReadable readable;
        int ready = netWaitReadable(sock, watched, static_cast<long>(left.count()), &readable);
        if (ready < 0) {
            return NET_WAIT_FAILED;
        }
        if (ready == 0) {
            continue;
        }
        if (readable.first) {
            return NET_WAIT_READABLE;
        }
        // The other peer having sent more is not its leaving.
        if (netPeek(watched) <= 0) {
            otherLeft = true;
            Clock::time_point grace = Clock::now() + std::chrono::seconds(graceSeconds);
            deadline = grace < deadline ? grace : deadline;
        }
        watched = -1;
    }
}
