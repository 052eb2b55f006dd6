// Who reaches the guests' page: local network addresses only, and only paths
// under this party's token.

#include "songshelf/remote_access.h"

#include <gtest/gtest.h>

namespace songshelf {
namespace {

// Local means IPv4 127/8, 10/8, 172.16/12, 192.168/16 and 169.254/16, and IPv6 ::1, fe80 to febf
// and fc00::/7. An IPv4-mapped address is judged by its IPv4 part. A zone suffix is accepted only
// on an address that is already local. Host names, out-of-range octets and any trailing whitespace
// are refused.
TEST(RemoteAccessTest, OnlyLocalNetworkAddressesAreAnswered) {
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.3.4", true},     {"10.1.2.3", true},
      {"172.16.0.1", true},       {"172.31.255.255", true},  {"172.32.0.1", false},
      {"172.15.255.255", false},  {"192.168.1.20", true},    {"192.169.0.1", false},
      {"169.254.10.1", true},     {"8.8.8.8", false},        {"100.64.0.1", false},
      {"0.0.0.0", false},         {"::1", true},             {"fe80::1%eth0", true},
      {"fe80::1", true},          {"febf::1", true},         {"fec0::1", false},
      {"fd12:3456::1", true},     {"fc00::1", true},         {"2001:db8::1", false},
      {"::ffff:192.168.0.5", true}, {"::ffff:8.8.8.8", false}, {"::", false},
      {"2001:db8::1%eth0", false}, {"", false},              {"localhost", false},
      {"192.168.1.300", false},   {"10.0.0.1 ", false},      {"10.0.0.1\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalNetworkAddress(c.address), c.local) << c.address;
}

TEST(RemoteAccessTest, TokensAreRandomAndRenewed) {
  const std::string first = NewAccessToken();
  // A token is 32 lowercase hex digits, and two calls give different tokens.
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, NewAccessToken());

  AccessToken token;
  const std::string before = token.value();
  // After Renew, a path under the old token no longer resolves.
  token.Renew();
  EXPECT_NE(token.value(), before);
  EXPECT_FALSE(token.PathBelow("/" + before + "/api/queue")) << "an old link still works";
}

TEST(RemoteAccessTest, OnlyPathsUnderTheTokenAreServed) {
  AccessToken token;
  const std::string t = token.value();
  const struct {
    std::string path;
    std::optional<std::string> below;
  } cases[] = {
      {"/" + t + "/", "/"},
      {"/" + t, "/"},
      {"/" + t + "/api/queue", "/api/queue"},
      {"/" + t + "x/api/queue", std::nullopt},       // a longer token
      {"/" + t.substr(0, 31) + "/", std::nullopt},  // a shorter one
      {"/" + t.substr(0, 31) + (t[31] == '0' ? "1" : "0") + "/", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {t + "/", std::nullopt},
      {"/api/queue", std::nullopt},
      {"//" + t + "/", std::nullopt},
  };
  // A path must be "/" followed by exactly the token, then either end or continue with "/". The
  // rest of the path is returned, or "/" when nothing follows. The case that alters t[31] keeps
  // the length but swaps the last digit, so the token no longer matches.
  for (const auto& c : cases) {
    const auto below = token.PathBelow(c.path);
    ASSERT_EQ(below.has_value(), c.below.has_value()) << c.path;
    if (below) {
      EXPECT_EQ(std::string(*below), *c.below) << c.path;
    }
  }
}

}  // namespace
}  // namespace songshelf
