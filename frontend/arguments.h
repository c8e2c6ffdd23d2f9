// The command line: options, then remote host and port, optionally local
// host and port.
#pragma once

// What parseArguments returns when it printed what was asked (--help,
// --version) and nothing is to be started.
const int ARGUMENTS_ANSWERED = -1;

// Fills proxyConfig from the arguments; 0, ARGUMENTS_ANSWERED, or an error
// code from 1 to 5 after its message and the usage text have been printed.
// An unknown option, --tls with --starttls, and --ca-file without either,
// without its file or with a file that holds no certificate are error 1, with
// a message that names the fault; a port outside 1-65535 is its port's error.
int parseArguments(int count, char** vector);

// Prints the message for code and the usage text; returns code.
int printUsage(int code);
