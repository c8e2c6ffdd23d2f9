#include "relay/trace.h"

#include <cstdio>

#include "relay/proxy_config.h"

void traceLine(const char* label, const char* line) {
    if (proxyConfig.quiet) {
        return;
    }
    std::printf("%s%s\r\n", label, line);
}
