#include "relay/trace.h"

#include "console/console.h"
#include "relay/proxy_config.h"

void traceLine(const char* label, const char* line) {
    if (proxyConfig.quiet) {
        return;
    }
    consoleLine("%s%s\r\n", label, line);
}
