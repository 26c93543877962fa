#include "host/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "utils/text.h"

namespace ambrel::host {

namespace {

Error Errno(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: case 135: return B134;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // 3600 and 7200 have no termios speed: the next lower one.
    case 3600: return B2400;
    case 7200: return B4800;
    default: return B0;
  }
}

}  // namespace

Result<std::unique_ptr<SerialPort>> SerialPort::Open(const std::string& name) {
  const std::string path = utils::HasPrefix(name, "/") ? name : "/dev/" + name;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Errno("open " + path);
  if (!::isatty(fd)) {
    ::close(fd);
    return Error("open " + path + ": not a serial port");
  }
  auto port = std::unique_ptr<SerialPort>(new SerialPort(fd));
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Errno("tcgetattr " + path);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return Errno("tcsetattr " + path);
  return port;
}

SerialPort::~SerialPort() { ::close(fd_); }

Error SerialPort::Configure(int baud, int dataBits, char parity, int stopBits) {
  const speed_t speed = SpeedOf(baud);
  if (speed == B0) return Error("unsupported baud rate " + std::to_string(baud));
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Errno("tcgetattr");
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (stopBits >= 2) t.c_cflag |= CSTOPB;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Errno("tcsetattr");
  return Error();
}

Result<std::size_t> SerialPort::Read(std::span<std::uint8_t> into, int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, waitMs);
  if (r < 0) {
    if (errno == EINTR) return std::size_t{0};
    return Errno("poll");
  }
  if (r == 0) return std::size_t{0};
  if ((p.revents & (POLLERR | POLLNVAL)) != 0) return Error("serial port closed");
  const ssize_t n = ::read(fd_, into.data(), into.size());
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return std::size_t{0};
    return Errno("read");
  }
  // A hung-up line polls readable and reads nothing: wait a little rather
  // than spin.
  if (n == 0 && (p.revents & POLLHUP) != 0) ::usleep(static_cast<useconds_t>(waitMs) * 1000);
  return static_cast<std::size_t>(n);
}

Error SerialPort::Write(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return Errno("write");
    }
    done += static_cast<std::size_t>(n);
  }
  return Error();
}

Result<SerialLines> SerialPort::Lines() {
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return Errno("modem lines");
  SerialLines l;
  l.CTS = (bits & TIOCM_CTS) != 0;
  l.DSR = (bits & TIOCM_DSR) != 0;
  l.DCD = (bits & TIOCM_CAR) != 0;
  l.RI = (bits & TIOCM_RNG) != 0;
  return l;
}

Result<std::vector<std::string>> EnumerateSerialPorts() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string n = e.path().filename().string();
    if (utils::HasPrefix(n, "ttyS") || utils::HasPrefix(n, "ttyUSB") ||
        utils::HasPrefix(n, "ttyACM"))
      out.push_back(e.path().string());
  }
  if (ec) return Error("list /dev: " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ambrel::host
