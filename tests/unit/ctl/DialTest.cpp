// SPDX-License-Identifier: Apache-2.0
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "ctl/Dial.h"

namespace {

using LookUpName = std::function<int(const char* node, const char* service, const addrinfo* hints,
                                     addrinfo** list)>;

// Answers for names in the place of the system when it is set.
LookUpName g_lookUpName;

}  // namespace

extern "C" {
int __real_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** list);
int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** list);
}

int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** list) {
  const LookUpName lookUp = g_lookUpName ? g_lookUpName : __real_getaddrinfo;
  return lookUp(node, service, hints, list);
}

namespace {

using ctl::ServiceAddress;

// "host port" of a URL, or why there is none.
std::string Parsed(const std::string& url) {
  ServiceAddress address;
  const host::Problem problem = ctl::ParseServiceUrl(url, address);
  return problem ? problem.Text() : address.host + " " + address.port;
}

TEST(TrustUrlTest, Names_host_and_port) {
  EXPECT_EQ(Parsed("https://cloud.example.org"), "cloud.example.org 443");
  EXPECT_EQ(Parsed("HTTPS://cloud.example.org:8443"), "cloud.example.org 8443");
  EXPECT_EQ(Parsed("https://192.0.2.7:1/redfish/v1:2"), "192.0.2.7 1");
  EXPECT_EQ(Parsed("https://host?x=@"), "host 443");
  EXPECT_EQ(Parsed("https://[2001:db8::7]"), "2001:db8::7 443");
  EXPECT_EQ(Parsed("https://[2001:db8::7]:65535/"), "2001:db8::7 65535");
  EXPECT_EQ(Parsed("https://me:pass@word@host:1"), "host 1");
}

TEST(TrustUrlTest, That_is_not_https_has_no_certificate) {
  for (const char* url : {"http://host", "host", "", "https:/host"}) {
    EXPECT_EQ(Parsed(url), "a service with a certificate has a URL that begins with https://");
  }
}

TEST(TrustUrlTest, That_names_nothing_is_refused) {
  for (const char* url :
       {"https://", "https://:443", "https:///path", "https://host:", "https://host:0",
        "https://host:65536", "https://host:4x", "https://host:1e2", "https://a b", "https://[::1",
        "https://[]", "https://[::1]x", "https://host:1:2"}) {
    EXPECT_EQ(Parsed(url), "'" + std::string(url) + "' names no host, or a port that is none");
  }
}

TEST(TrustUrlTest, Is_refused_without_its_password) {
  EXPECT_EQ(Parsed("https://me:secret@host:0"),
            "'https://********@host:0' names no host, or a port that is none");
  EXPECT_EQ(ctl::WithoutUser("http://a/b@c"), "http://a/b@c");
}

TEST(ServiceAddressTest, Is_shown_as_in_a_URL) {
  EXPECT_EQ((ServiceAddress{"host", "1"}).Text(), "host:1");
  EXPECT_EQ((ServiceAddress{"::1", "443"}).Text(), "[::1]:443");
}

TEST(SecondsTextTest, Is_short) {
  EXPECT_EQ(ctl::SecondsText(10), "10 s");
  EXPECT_EQ(ctl::SecondsText(0.5), "0.5 s");
}

TEST(RunWithinTest, Is_true_when_the_work_is_done) {
  const auto done = std::make_shared<int>(0);
  EXPECT_TRUE(ctl::RunWithin(3600, [done] { *done = 1; }));
  EXPECT_EQ(*done, 1);
}

TEST(RunWithinTest, Waits_no_longer_than_it_was_told) {
  std::promise<void> release;
  std::promise<void> ended;
  auto released = std::make_shared<std::future<void>>(release.get_future());
  EXPECT_FALSE(ctl::RunWithin(0, [released, &ended] {
    released->wait();
    ended.set_value();
  }));
  release.set_value();
  ended.get_future().wait();
}

class DialTest : public testing::Test {
 protected:
  // A socket at a free port of this machine.
  void SetUp() override {
    m_socket = host::Needed(socket(AF_INET, SOCK_STREAM, 0), "socket");
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof name;
    auto* const plain = reinterpret_cast<sockaddr*>(&name);
    ASSERT_EQ(bind(m_socket.Get(), plain, size), 0);
    ASSERT_EQ(getsockname(m_socket.Get(), plain, &size), 0);
    m_address = {"127.0.0.1", std::to_string(ntohs(name.sin_port))};
  }

  host::Fd m_socket;
  ServiceAddress m_address;
  host::Fd m_connection;
};

TEST_F(DialTest, Connects_with_what_listens) {
  ASSERT_EQ(listen(m_socket.Get(), 1), 0);
  EXPECT_EQ(ctl::Dial(m_address, 3600, m_connection).Text(), "");
  EXPECT_TRUE(m_connection.IsOpen());
  const host::Fd accepted(accept(m_socket.Get(), nullptr, nullptr));
  ASSERT_EQ(write(accepted.Get(), "x", 1), 1);
  EXPECT_TRUE(ctl::WaitUntilReady(m_connection.Get(), POLLIN, ctl::After(3600)));
}

TEST_F(DialTest, Nothing_that_listens_is_a_refused_connection) {
  EXPECT_EQ(ctl::Dial(m_address, 3600, m_connection).Text(),
            "no connection with " + m_address.Text() + ": Connection refused");
  EXPECT_FALSE(m_connection.IsOpen());
}

TEST_F(DialTest, A_descriptor_that_is_never_ready_is_given_up) {
  ASSERT_EQ(listen(m_socket.Get(), 1), 0);
  ASSERT_FALSE(ctl::Dial(m_address, 3600, m_connection));
  EXPECT_FALSE(ctl::WaitUntilReady(m_connection.Get(), POLLIN, ctl::After(0)));
}

class DialNameTest : public DialTest {
 protected:
  void TearDown() override { g_lookUpName = nullptr; }

  // What comes of a name whose look-up ends so.
  std::string Failed(int error, int systemError = 0) {
    g_lookUpName = [=](auto...) {
      errno = systemError;
      return error;
    };
    return ctl::Dial({"cloud.test", "443"}, 3600, m_connection).Text();
  }
};

TEST_F(DialNameTest, That_nobody_has_is_told) {
  EXPECT_EQ(Failed(EAI_NONAME), "there is no host cloud.test");
}

TEST_F(DialNameTest, That_cannot_be_looked_up_is_told_with_the_reason) {
  EXPECT_EQ(Failed(EAI_AGAIN),
            "the name cloud.test cannot be looked up: " + std::string(gai_strerror(EAI_AGAIN)));
  EXPECT_EQ(Failed(EAI_SYSTEM, EMFILE),
            "the name cloud.test cannot be looked up: Too many open files");
}

TEST_F(DialNameTest, That_nobody_answers_for_is_given_up) {
  auto release = std::make_shared<std::promise<void>>();
  auto ended = std::make_shared<std::promise<void>>();
  g_lookUpName = [released = release->get_future().share(), ended](auto...) {
    released.wait();
    ended->set_value();
    return EAI_NONAME;
  };
  EXPECT_EQ(ctl::Dial({"cloud.test", "443"}, 0.001, m_connection).Text(),
            "the name cloud.test was not found within 0.001 s");
  release->set_value();
  ended->get_future().wait();
}

TEST_F(DialNameTest, Of_several_addresses_leads_to_the_first_that_takes_the_connection) {
  const host::Fd nobody = std::move(m_socket);
  const std::string closed = m_address.port;
  SetUp();
  ASSERT_EQ(listen(m_socket.Get(), 1), 0);
  g_lookUpName = [&](const char*, const char*, const addrinfo* hints, addrinfo** list) {
    const int first = __real_getaddrinfo("127.0.0.1", closed.c_str(), hints, list);
    return first != 0
               ? first
               : __real_getaddrinfo("127.0.0.1", m_address.port.c_str(), hints, &(*list)->ai_next);
  };
  EXPECT_EQ(ctl::Dial({"cloud.test", "443"}, 3600, m_connection).Text(), "");
  EXPECT_TRUE(host::Fd(accept(m_socket.Get(), nullptr, nullptr)).IsOpen());
}

}  // namespace
