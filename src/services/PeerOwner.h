#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace kelvarro {

// The user at the other end of a TCP connection this process accepted: the owner of the peer's
// socket as the kernel's socket table has it, found by the peer's address and port as that
// socket's own end and ours as its remote end. Never anything the peer sent. None when no such
// socket is in this network namespace, or no process owns it any more (closed, in TIME_WAIT).
// IPv4 and IPv6 alike; an IPv4-mapped IPv6 address counts as the IPv4 address it maps.
std::optional<uid_t> peerOwner(int acceptedFD);

// The two look-ups `peerOwner` makes in turn, the second when the first finds nothing (a kernel
// without the TCP socket diagnostics): the sock_diag netlink interface, then /proc/net/tcp and
// tcp6. `socketLocal` and `socketRemote` are the ends of the socket looked for, as it sees them.
std::optional<uid_t> socketOwnerBySockDiag(const sockaddr_storage& socketLocal, const sockaddr_storage& socketRemote);
std::optional<uid_t> socketOwnerInProcNet(const sockaddr_storage& socketLocal, const sockaddr_storage& socketRemote);

} // namespace kelvarro
