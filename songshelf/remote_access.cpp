/*
 * Decides whether a peer's address, given as text, lies on a local network, and makes and checks
 * the random token that guests' request paths must begin with. IsLocalNetworkAddress parses the
 * text with inet_pton and hands the raw bytes to the IPv4 or IPv6 range checks. AccessToken keeps
 * one token from NewAccessToken, and PathBelow strips it from a request path.
 */
#include "songshelf/remote_access.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

namespace songshelf {
namespace {

bool IsLocalIpv4(const std::uint8_t* a) {
  return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

bool IsLocalIpv6(const std::uint8_t* a) {
  static constexpr std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  bool loopback = true;
  for (int i = 0; i < 16; ++i) loopback = loopback && a[i] == kLoopback[i];
  if (loopback) return true;
  if ((a[0] & 0xFE) == 0xFC) return true;                   // fc00::/7
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;   // fe80::/10
  // A mapped address has ten zero bytes, then two 0xFF bytes, and its IPv4 part starts at byte 12,
  // which is where the IPv4 rules are applied.
  bool mapped = a[10] == 0xFF && a[11] == 0xFF;              // ::ffff:a.b.c.d
  for (int i = 0; i < 10; ++i) mapped = mapped && a[i] == 0;
  return mapped && IsLocalIpv4(a + 12);
}

}  // namespace

bool IsLocalNetworkAddress(std::string_view address) {
  if (address.empty() || address.size() > 64) return false;
  std::string text(address);
  // A link-local IPv6 address may carry its interface: fe80::1%eth0.
  const auto zone = text.find('%');
  if (zone != std::string::npos) text.resize(zone);
  // Sixteen zeroed bytes fit either family; AF_INET fills only the first four.
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return IsLocalIpv4(bytes.data());
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
    // A zone belongs to link-local addresses only.
    if (zone != std::string::npos && !(bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80))
      return false;
    return IsLocalIpv6(bytes.data());
  }
  return false;
}

std::string NewAccessToken() {
  std::array<std::uint8_t, 16> random{};
  std::size_t got = 0;
  while (got < random.size()) {
    const ssize_t n = getrandom(random.data() + got, random.size() - got, 0);
    // getrandom may return fewer bytes than asked, so the loop continues. Any error gives an empty
    // token, which PathBelow then refuses for every path.
    if (n <= 0) return std::string();
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : random) {
    // Each byte gives two digits, high nibble first; 0x3A becomes "3a".
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0F];
  }
  return token;
}

AccessToken::AccessToken() : token_(NewAccessToken()) {}

void AccessToken::Renew() { token_ = NewAccessToken(); }

std::optional<std::string_view> AccessToken::PathBelow(std::string_view path) const {
  // Checking the length first keeps every path[1 + i] read below in range.
  if (token_.empty() || path.size() < token_.size() + 1 || path[0] != '/') return std::nullopt;
  // Every byte is compared, so the time taken says nothing about the token.
  unsigned difference = 0;
  for (std::size_t i = 0; i < token_.size(); ++i)
    difference |= static_cast<unsigned char>(path[1 + i]) ^ static_cast<unsigned char>(token_[i]);
  if (difference != 0) return std::nullopt;
  const std::string_view rest = path.substr(1 + token_.size());
  if (rest.empty()) return std::string_view("/");
  // "/TOKENx" is refused, so a longer string that merely starts with the token does not match.
  if (rest[0] != '/') return std::nullopt;
  return rest;
}

}  // namespace songshelf
