#pragma once

#include <optional>
#include <string>
#include <string_view>

// Who may reach the guests' page: the secret part of its address and the
// networks it answers. Any thread (no state but the token, set on the UI
// thread).
namespace songshelf {

// True for the addresses of local networks, as text (inet_ntop's form):
// IPv4 loopback 127.0.0.0/8, private 10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16 and link-local 169.254.0.0/16; IPv6 loopback ::1, unique
// local fc00::/7 and link-local fe80::/10 (a zone suffix "%eth0" allowed),
// and IPv4 addresses mapped into IPv6 (::ffff:a.b.c.d) by the IPv4 rules.
// Anything else, and text that is no address, is false.
bool IsLocalNetworkAddress(std::string_view address);

// A new random token: 128 bits from the system's random source, as 32
// lower-case hexadecimal digits. Empty when the system gives no randomness.
std::string NewAccessToken();

class AccessToken {
 public:
  // A party's token (NewAccessToken()).
  AccessToken();
  // Replaces the token ("New link"): addresses given out before stop working.
  void Renew();
  const std::string& value() const { return token_; }

  // The request's path below the token: "/TOKEN" gives "/", "/TOKEN/x" gives
  // "/x"; none when the path does not start with this token (compared in
  // constant time) or the token is empty.
  std::optional<std::string_view> PathBelow(std::string_view path) const;

 private:
  std::string token_;
};

}  // namespace songshelf
