#include "frontend/arguments.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "net/tls.h"
#include "relay/proxy_config.h"

namespace {

const int ERR_PARAMETER_COUNT = 1;
const int ERR_REMOTE_HOST = 2;
const int ERR_REMOTE_PORT = 3;
const int ERR_LOCAL_HOST = 4;
const int ERR_LOCAL_PORT = 5;

// How each message ends, before the usage text.
const char MESSAGE_END[] = "\n\n";

const char* const ERROR_MESSAGES[] = {
    "",
    "Error: Incorrect number of parameters.\n\n",
    "Error: Could not resolve remote hostname.\n\n",
    "Error: Invalid remote port (NaN).\n\n",
    "Error: Could not resolve local hostname.\n\n",
    "Error: Invalid local port (NaN).\n\n",
};

// A port that is a number but no TCP port: the same exit status as one that
// is no number, with a message that says what is wrong with it.
const char REMOTE_PORT_RANGE[] = "Error: Invalid remote port (%s is not 1 to 65535).\n\n";
const char LOCAL_PORT_RANGE[] = "Error: Invalid local port (%s is not 1 to 65535).\n\n";

// Ports as TCP numbers them; 0 would listen where no message says.
const uint32_t LOWEST_PORT = 1;
const uint32_t HIGHEST_PORT = 65535;

const int DEFAULT_LOCAL_PORT = 110;

// The most sessions --clients allows at once: the mail clients of a
// household or a small office, several each, with room to spare. Each
// session keeps its own buffers for good (see the README) and a thread, so
// a mistyped large number is refused rather than held in memory.
const int MAX_CLIENTS = 64;

bool startsWithDigit(const char* text) {
    return text[0] >= '0' && text[0] <= '9';
}

// A host that starts with a digit is dotted text and never looked up by name.
// Negative when it is not a valid dotted address, or the name is not found
// with the lookup's reason in *lookup ("" for dotted text).
int resolveHost(const char* text, uint32_t* address, NetError* lookup) {
    lookup->text[0] = '\0';
    if (startsWithDigit(text)) {
        return netParseDotted(text, address);
    }
    if (netResolveName(text, address) < 0) {
        netLookupError(lookup);
        return -1;
    }
    return 0;
}

// What an option does.
enum OptionEffect {
    SETS_MIME_DEFUSING,
    SETS_QUIET,
    SETS_TLS,
    SETS_STARTTLS,
    SETS_CA_FILE,
    SETS_CLIENTS,
    PRINTS_HELP,
    PRINTS_VERSION,
};

// An option as typed before the arguments, the name of the value that
// follows it and what it must be (or nulls), and its line in the help.
struct Option {
    const char* name;
    const char* value;
    const char* valueKind;
    OptionEffect effect;
    const char* description;
};

const Option OPTIONS[] = {
    {"--mime", nullptr, nullptr, SETS_MIME_DEFUSING,
     "Also defuse what MIME encodings hide in RETR and TOP bodies."},
    {"--quiet", nullptr, nullptr, SETS_QUIET,
     "Leave the dialogue (commands, passwords) out of the trace."},
    {"--tls", nullptr, nullptr, SETS_TLS,
     "Speak TLS to the server from its first byte (POP3S, port 995)."},
    {"--starttls", nullptr, nullptr, SETS_STARTTLS,
     "Start TLS with STLS after the server's greeting."},
    {"--ca-file", "FILE", "a file", SETS_CA_FILE,
     "Trust the CA certificates in FILE (PEM), not the system's."},
    {"--clients", "N", "a number", SETS_CLIENTS,
     "Serve up to N (1 to 64) clients at once; number each line."},
    {"--help", nullptr, nullptr, PRINTS_HELP, "Print this text and stop; also -h or /? alone."},
    {"--version", nullptr, nullptr, PRINTS_VERSION, "Print the version and the licence and stop."},
};

// As wide as the names in the usage text's list, so that the colons line up;
// room for an option with a value, such as "--name VALUE".
const int OPTION_NAME_WIDTH = 14;

// Asking for help alone, as a Windows or a Unix user types it.
const char* const HELP_ALIASES[] = {"-h", "/?"};

// The package's version, and the licence of LICENSE.
const char VERSION_TEXT[] =
    "vossmarel 1.00\n"
    "Licence: MIT, Copyright (c) 2026 the Vossmarel authors\n";

bool isOption(const char* argument) {
    return std::strncmp(argument, "--", 2) == 0;
}

// The row named name; nullptr when there is none.
const Option* findOption(const char* name) {
    for (const Option& option : OPTIONS) {
        if (std::strcmp(option.name, name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// True for the spellings of --help that count only as the one argument.
bool isHelpAlias(const char* argument) {
    for (const char* alias : HELP_ALIASES) {
        if (std::strcmp(alias, argument) == 0) {
            return true;
        }
    }
    return false;
}

void printUsageText() {
    std::printf("%s\n%s\n\n%s\n%s\n%s\n%s\n%s\n",
                "Usage:", "  VOSSMAREL.EXE <Remote-IP> <Remote-Port> [<Local-IP> <Local-Port>]",
                "Where:", "  <Remote-IP>   : The IP Address of the remote pop3 server.",
                "  <Remote-Port> : The Port of the pop3 server to connect to.",
                "  <Local-IP>    : The IP Address of your machine.            (optional)",
                "  <Local-Port>  : The Port of your machine.                  (optional)");
}

// The usage text, then a line on each option.
void printHelp() {
    printUsageText();
    std::printf("\nOptions, before <Remote-IP>:\n");
    for (const Option& option : OPTIONS) {
        char typed[OPTION_NAME_WIDTH + 1];
        std::snprintf(typed, sizeof typed, "%s%s%s", option.name, option.value ? " " : "",
                      option.value ? option.value : "");
        std::printf("  %-*s: %s\n", OPTION_NAME_WIDTH, typed, option.description);
    }
}

// Prints message, naming option, and the usage text; returns error 1.
int refuseOption(const char* message, const char* option) {
    std::printf(message, option);
    printUsageText();
    return ERR_PARAMETER_COUNT;
}

bool isReadable(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// The count of sessions at once that text gives: only digits, from 1 to
// MAX_CLIENTS; 0 when it is anything else.
int parseClients(const char* text) {
    int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > MAX_CLIENTS) {
            return 0;
        }
    }
    return *text == '\0' ? value : 0;
}

// How a port argument reads.
enum PortReading { PORT_OK, PORT_NAN, PORT_OUT_OF_RANGE };

// The value of the leading digits (110abc is 110): PORT_NAN when there are
// none, PORT_OUT_OF_RANGE when they name no TCP port, else *port is set.
PortReading parsePort(const char* text, uint16_t* port) {
    if (!startsWithDigit(text)) {
        return PORT_NAN;
    }
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
        if (value > HIGHEST_PORT) {
            return PORT_OUT_OF_RANGE;
        }
    }
    if (value < LOWEST_PORT) {
        return PORT_OUT_OF_RANGE;
    }
    *port = static_cast<uint16_t>(value);
    return PORT_OK;
}

// Reads a port argument, or refuses it with code: its message and the
// usage text. 0 when *port is set.
int readPort(const char* text, uint16_t* port, int code, const char* rangeMessage) {
    PortReading reading = parsePort(text, port);
    if (reading == PORT_NAN) {
        return printUsage(code);
    }
    if (reading == PORT_OUT_OF_RANGE) {
        std::printf(rangeMessage, text);
        printUsageText();
        return code;
    }
    return 0;
}

// Sets the way to the server, which one option alone may choose.
bool setSecurity(ServerSecurity security) {
    if (proxyConfig.security != SERVER_PLAIN && proxyConfig.security != security) {
        return false;
    }
    proxyConfig.security = security;
    return true;
}

// printUsage for a host that was not found, with the lookup's reason in
// brackets after the message's text when there is one.
int refuseHost(int code, const NetError& lookup) {
    if (lookup.text[0] == '\0') {
        return printUsage(code);
    }
    const char* message = ERROR_MESSAGES[code];
    int text = static_cast<int>(std::strlen(message) - std::strlen(MESSAGE_END));
    std::printf("%.*s (%s)%s", text, message, lookup.text, MESSAGE_END);
    printUsageText();
    return code;
}

}  // namespace

int printUsage(int code) {
    std::printf("%s", ERROR_MESSAGES[code]);
    printUsageText();
    return code;
}

int parseArguments(int count, char** vector) {
    proxyConfig.mimeDefusing = false;
    proxyConfig.quiet = false;
    proxyConfig.security = SERVER_PLAIN;
    proxyConfig.caFile = nullptr;
    proxyConfig.clients = 0;
    if (count == 2 && isHelpAlias(vector[1])) {
        printHelp();
        return ARGUMENTS_ANSWERED;
    }
    // Options stand before the positional arguments; those are then read as
    // if the last option were the program name.
    int options = 0;
    for (; options + 1 < count && isOption(vector[options + 1]); ++options) {
        const char* typed = vector[options + 1];
        const Option* option = findOption(typed);
        if (option == nullptr) {
            return refuseOption("Error: Unknown option %s.\n\n", typed);
        }
        if (option->value != nullptr && options + 2 >= count) {
            std::printf("Error: %s needs %s.\n\n", typed, option->valueKind);
            printUsageText();
            return ERR_PARAMETER_COUNT;
        }
        switch (option->effect) {
            case SETS_MIME_DEFUSING:
                proxyConfig.mimeDefusing = true;
                break;
            case SETS_QUIET:
                proxyConfig.quiet = true;
                break;
            case SETS_TLS:
            case SETS_STARTTLS:
                if (!setSecurity(option->effect == SETS_TLS ? SERVER_TLS : SERVER_STARTTLS)) {
                    return refuseOption("Error: %s: --tls and --starttls exclude each other.\n\n",
                                        typed);
                }
                break;
            case SETS_CA_FILE:
                proxyConfig.caFile = vector[++options + 1];
                break;
            case SETS_CLIENTS:
                proxyConfig.clients = parseClients(vector[++options + 1]);
                if (proxyConfig.clients == 0) {
                    std::printf("Error: %s needs a number from 1 to %d.\n\n", typed, MAX_CLIENTS);
                    printUsageText();
                    return ERR_PARAMETER_COUNT;
                }
                break;
            case PRINTS_HELP:
                printHelp();
                return ARGUMENTS_ANSWERED;
            case PRINTS_VERSION:
                std::printf("%s", VERSION_TEXT);
                return ARGUMENTS_ANSWERED;
        }
    }
    // Trust anchors without TLS would leave the user believing the server checked.
    if (proxyConfig.caFile != nullptr && proxyConfig.security == SERVER_PLAIN) {
        return refuseOption("Error: %s needs --tls or --starttls.\n\n", "--ca-file");
    }
    // Said now rather than to each client, whose every session would fail.
    if (proxyConfig.caFile != nullptr && !isReadable(proxyConfig.caFile)) {
        return refuseOption("Error: Cannot read the CA file %s.\n\n", proxyConfig.caFile);
    }
    if (proxyConfig.caFile != nullptr && tlsCountAnchors(proxyConfig.caFile) == 0) {
        return refuseOption("Error: The CA file %s holds no certificate.\n\n", proxyConfig.caFile);
    }
    count -= options;
    vector += options;
    if (count != 3 && count != 5) {
        return printUsage(ERR_PARAMETER_COUNT);
    }
    std::memset(&proxyConfig.remoteAddr, 0, sizeof proxyConfig.remoteAddr);
    NetError lookup;
    if (resolveHost(vector[1], &proxyConfig.remoteAddr.address, &lookup) < 0) {
        return refuseHost(ERR_REMOTE_HOST, lookup);
    }
    proxyConfig.remoteName = startsWithDigit(vector[1]) ? nullptr : vector[1];
    uint16_t remotePort = 0;
    if (int code = readPort(vector[2], &remotePort, ERR_REMOTE_PORT, REMOTE_PORT_RANGE)) {
        return code;
    }
    proxyConfig.remoteAddr.port = netHostToNetShort(remotePort);
    if (count == 3) {
        proxyConfig.localAddr = 0;
        proxyConfig.localPort = DEFAULT_LOCAL_PORT;
        return 0;
    }
    uint32_t localAddress = 0;
    if (resolveHost(vector[3], &localAddress, &lookup) < 0) {
        return refuseHost(ERR_LOCAL_HOST, lookup);
    }
    proxyConfig.localAddr = netNetToHostLong(localAddress);
    return readPort(vector[4], &proxyConfig.localPort, ERR_LOCAL_PORT, LOCAL_PORT_RANGE);
    return 0;
}
