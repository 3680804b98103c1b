// Test support for keys typed at a pseudo-terminal (POSIX only).

#ifndef REGATE_TESTS_TERMINAL_TEST_UTIL_H_
#define REGATE_TESTS_TERMINAL_TEST_UTIL_H_

#ifndef _WIN32
#include <poll.h>
#include <termios.h>

// True when bytes typed at the terminal `fd` are still waiting to be read,
// a partial line included (a shell would get them next). The terminal's
// modes are left as they were.
inline bool TerminalInputPending(int fd) {
  termios modes = {};
  tcgetattr(fd, &modes);
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  tcsetattr(fd, TCSANOW, &raw);
  pollfd ready = {fd, POLLIN, 0};
  const bool pending = poll(&ready, 1, 100) > 0;
  tcsetattr(fd, TCSANOW, &modes);
  return pending;
}
#endif

#endif  // REGATE_TESTS_TERMINAL_TEST_UTIL_H_
