// A whole session on random bytes from both sides: the client's lines and
// the server's replies come from the input. The session must end when both
// peers have said all they have, and the client must hear exactly what a
// plain statement of the dialogue gives: every byte the server sent, in step
// with the commands, changed only by defusing writes in bodies; a body that
// ends early or late puts every later answer out of step. The first byte's
// top bit runs the session with --mime, which must keep all of that too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/reference_framing.h"
#include "relay/command_table.h"
#include "relay/limits.h"
#include "relay/proxy_config.h"
#include "relay/session.h"

namespace {

const char REFUSAL[] = "-ERR I don't understand this command !!!\r\n";

int serverListener = -1;

// The scripted server listens on loopback for the whole run.
void startServerListener() {
    serverListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(serverListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(serverListener, 1) != 0 ||
        getsockname(serverListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    proxyConfig.remoteAddr.address = address.sin_addr.s_addr;
    proxyConfig.remoteAddr.port = address.sin_port;
}

// Sends everything (or what the relay takes before it hangs up), then
// signals the end and reads until the other side closes.
std::string sayAllThenListen(int sock, const std::string& words) {
    if (!words.empty()) {
        send(sock, words.data(), words.size(), MSG_NOSIGNAL);
    }
    shutdown(sock, SHUT_WR);
    std::string heard;
    char chunk[4096];
    for (ssize_t got; (got = read(sock, chunk, sizeof chunk)) > 0;) {
        heard.append(chunk, static_cast<std::size_t>(got));
    }
    return heard;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The session's console trace is of no interest here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    startServerListener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the rest into what the server and the client say.
    if (size < 1) {
        return 0;
    }
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    proxyConfig.mimeDefusing = (data[0] & 0x80) != 0;
    std::string serverWords = rest.substr(0, split);
    std::string clientWords = rest.substr(split);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        std::abort();
    }
    std::thread server([&] {
        int sock = accept(serverListener, nullptr, nullptr);
        if (sock < 0) {
            std::abort();
        }
        sayAllThenListen(sock, serverWords);
        close(sock);
    });
    std::string clientHeard;
    std::thread client([&] { clientHeard = sayAllThenListen(ends[1], clientWords); });

    static Session* session = newSession();
    relaySession(session, ends[0]);
    close(ends[0]);
    client.join();
    server.join();
    close(ends[1]);

    // Every byte as the server sent it, in step with the commands, but for
    // defusing writes in RETR and TOP bodies: '_' alone by default, any
    // other byte but a line end with --mime.
    ExpectedDialogue expected =
        expectedDialogue(clientWords, serverWords, LINE_BUFFER_SIZE, REFUSAL);
    if (clientHeard.size() != expected.heard.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < clientHeard.size(); ++i) {
        char got = clientHeard[i];
        char sent = expected.heard[i];
        bool written = proxyConfig.mimeDefusing ? got != '\n' && sent != '\n' : got == '_';
        if (got != sent && !(expected.defusable[i] && written)) {
            std::abort();
        }
    }
    return 0;
}
