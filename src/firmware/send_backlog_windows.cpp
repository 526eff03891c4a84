// SIO_TCP_INFO's record comes with Windows 10 1703; an older system (or
// Wine) refuses the call at run time and the caller counts bytes written.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003  // NTDDI_WIN10_RS2
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include "firmware/send_backlog.hpp"

namespace velmora::firmware {

std::optional<SendBacklog> send_backlog(boost::asio::ip::tcp::socket& socket, std::uint64_t written) {
#if defined(SIO_TCP_INFO) && NTDDI_VERSION >= 0x0A000003
  // Windows 10 1703 and later tell what went out and what of it is still in
  // flight; the rest of what was written still sits in Winsock's buffer.
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD got = 0;
  if (WSAIoctl(static_cast<SOCKET>(socket.native_handle()), SIO_TCP_INFO, &version, sizeof version, &info,
               sizeof info, &got, nullptr, nullptr) != 0)
    return std::nullopt;
  const std::uint64_t out = info.BytesOut;
  const std::uint64_t acknowledged = out > info.BytesInFlight ? out - info.BytesInFlight : 0;
  const bool connected = info.State == TCPSTATE_ESTABLISHED || info.State == TCPSTATE_CLOSE_WAIT;
  return SendBacklog{written > acknowledged ? written - acknowledged : 0, connected};
#else
  // Older headers: bytes written are all this build can count.
  (void)socket;
  (void)written;
  return std::nullopt;
#endif
}

}  // namespace velmora::firmware
