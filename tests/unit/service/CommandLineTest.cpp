// SPDX-License-Identifier: Apache-2.0
#include <fstream>
#include <map>
#include <regex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "service/CommandLine.h"

namespace cloudservice {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

class CommandLineTest : public testing::Test {
 protected:
  std::optional<Options> Parse(std::vector<const char*> words) {
    words.insert(words.begin(), "cloudservice");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto options = ParseOptions(static_cast<int>(words.size()), words.data(), status);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return options;
  }

  // Parses with a file of options of this content.
  std::optional<Options> ParseFile(const std::string& content,
                                   std::vector<const char*> words = {}) {
    std::ofstream(path) << content;
    words.insert(words.begin(), {"--config", path.c_str()});
    return Parse(words);
  }

  // The message about a file of this content.
  std::string Complaint(const std::string& content) {
    EXPECT_FALSE(ParseFile(content)) << content;
    EXPECT_EQ(status, 2);
    return err;
  }

  TempFolder folder;
  const std::string path = folder.File("options");
  int status = -1;
  std::string out;
  std::string err;
};

TEST_F(CommandLineTest, Nothing_said_gives_the_defaults) {
  const auto options = Parse({});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->address, "127.0.0.1");
  EXPECT_EQ(options->port, 8443);
  EXPECT_EQ(options->maxBody, 1024u * 1024u);
  EXPECT_EQ(options->maxConnections, 10000u);
  EXPECT_EQ(options->maxConnectionsOfSender, 2000u);
  EXPECT_EQ(options->ioTimeout, 60);
  EXPECT_EQ(options->retention, 7);
  EXPECT_EQ(options->eventRetention, 365);
  EXPECT_EQ(options->quotas.documents, 10000);
  EXPECT_EQ(options->quotas.bytes, 64 * 1024 * 1024);
  EXPECT_EQ(options->quotas.eventsOfDay, 100000);
  EXPECT_EQ(options->quotas.events, 10000000);
  EXPECT_EQ(options->logLevel, LogLevel::kInfo);
  EXPECT_FALSE(options->plainHttp);
}

TEST_F(CommandLineTest, Everything_said_is_taken) {
  const auto options = Parse({"--listen",
                              "[::1]:0",
                              "--db",
                              "/x/y.db",
                              "--email",
                              "a@b",
                              "--registration-key",
                              "k",
                              "--cert",
                              "c",
                              "--key",
                              "p",
                              "--max-body",
                              "17",
                              "--io-timeout",
                              "3600",
                              "--retention",
                              "30",
                              "--event-retention",
                              "36500",
                              "--max-connections",
                              "5",
                              "--max-connections-of-address",
                              "4",
                              "--quota-documents",
                              "1",
                              "--quota-bytes",
                              "5000000000",
                              "--quota-events-of-day",
                              "2",
                              "--quota-events",
                              "1000000000000000",
                              "--log-level",
                              "notice"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->address, "::1");
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->database, "/x/y.db");
  EXPECT_EQ(options->email, "a@b");
  EXPECT_EQ(options->registrationKey, "k");
  EXPECT_EQ(options->certificate, "c");
  EXPECT_EQ(options->key, "p");
  EXPECT_EQ(options->maxBody, 17u);
  EXPECT_EQ(options->maxConnections, 5u);
  EXPECT_EQ(options->maxConnectionsOfSender, 4u);
  EXPECT_EQ(options->ioTimeout, 3600);
  EXPECT_EQ(options->retention, 30);
  EXPECT_EQ(options->eventRetention, 36500);
  EXPECT_EQ(options->quotas.documents, 1);
  EXPECT_EQ(options->quotas.bytes, 5000000000);
  EXPECT_EQ(options->quotas.eventsOfDay, 2);
  EXPECT_EQ(options->logLevel, LogLevel::kNotice);
  EXPECT_EQ(options->quotas.events, 1000000000000000);
}

TEST_F(CommandLineTest, Trusted_proxies_are_as_many_as_are_named) {
  const auto options =
      Parse({"--trusted-proxy", "192.0.2.1", "--http", "--trusted-proxy", "2001:db8::/32"});
  ASSERT_TRUE(options) << err;
  EXPECT_TRUE(options->trustedProxies.Trust("192.0.2.1"));
  EXPECT_TRUE(options->trustedProxies.Trust("2001:db8::7"));
  EXPECT_FALSE(options->trustedProxies.Trust("192.0.2.2"));
  EXPECT_FALSE(Parse({})->trustedProxies.Trust("127.0.0.1"));
}

TEST_F(CommandLineTest, Trusted_proxy_that_is_none_is_named) {
  EXPECT_FALSE(Parse({"--trusted-proxy", "192.0.2.1", "--trusted-proxy", "10.0.0.1/8"}));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err,
            "cloudservice: --trusted-proxy 10.0.0.1/8: neither an address nor a network whose "
            "other bits are 0, as 10.0.0.0/8 (see cloudservice --help)\n");
}

TEST_F(CommandLineTest, Key_comes_from_a_file_or_from_standard_input) {
  for (const char* file : {"/x/key", "-"}) {
    const auto options = Parse({"--email", "a@b", "--registration-key-file", file});
    ASSERT_TRUE(options) << err;
    EXPECT_EQ(options->registrationKeyFile, file);
  }
}

TEST_F(CommandLineTest, Backup_takes_a_file_and_the_database) {
  EXPECT_EQ(Parse({})->backup, "");
  const auto options = Parse({"backup", "--db", "/x/y.db", "/x/z.db"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->backup, "/x/z.db");
  EXPECT_EQ(options->database, "/x/y.db");
}

TEST_F(CommandLineTest, Database_may_be_on_a_server) {
  const char* url = "postgresql://me@host/db";
  EXPECT_EQ(Parse({"--db", url, "--http"})->database, url);
  EXPECT_TRUE(Parse({"--db", url, "--cert", "c", "--key", "k"}));
  EXPECT_TRUE(Parse({"account", "list", "--db", url}));
  EXPECT_FALSE(Parse({"--db", url}));
  EXPECT_THAT(err, HasSubstr("no place for a certificate: give --cert and --key, or --http"));
  EXPECT_FALSE(Parse({"backup", "--db", "postgres://me:geheim@host/db", "copy"}));
  EXPECT_THAT(err, HasSubstr("for PostgreSQL there are pg_dump and pg_basebackup"));
  EXPECT_THAT(err, testing::Not(HasSubstr("geheim")));
}

TEST_F(CommandLineTest, Owners_are_commands_of_their_own) {
  auto options = Parse({"account", "add", "--db", "/x/y.db", "a@b", "--key-stdin", "--replace"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->command, Command::kAddAccount);
  EXPECT_EQ(options->subject, "a@b");
  EXPECT_EQ(options->database, "/x/y.db");
  EXPECT_TRUE(options->secretFromInput);
  EXPECT_TRUE(options->replace);
  options = Parse({"account", "remove", "a@b", "--appliances"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->command, Command::kRemoveAccount);
  EXPECT_TRUE(options->withAppliances);
  options = Parse({"--db", "d", "operator", "add", "olga", "--token"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->command, Command::kAddOperator);
  EXPECT_TRUE(options->withToken);
  EXPECT_FALSE(options->create);
  EXPECT_TRUE(Parse({"operator", "add", "olga", "--create"})->create);
  EXPECT_TRUE(Parse({"account", "add", "a@b", "--create"})->create);
  EXPECT_EQ(Parse({"account", "list"})->command, Command::kListAccounts);
  EXPECT_EQ(Parse({"operator", "list"})->command, Command::kListOperators);
  EXPECT_EQ(Parse({"operator", "remove", "olga"})->command, Command::kRemoveOperator);
  EXPECT_EQ(Parse({"backup", "f"})->command, Command::kBackup);
  EXPECT_EQ(Parse({"copy", "--from", "f", "--to", "postgresql:///t"})->command, Command::kCopy);
  EXPECT_EQ(Parse({})->command, Command::kServe);
}

TEST_F(CommandLineTest, Help_and_version_go_to_standard_output) {
  EXPECT_FALSE(Parse({"--help"}));
  EXPECT_EQ(status, 0);
  EXPECT_THAT(out, HasSubstr("--registration-key"));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(Parse({"--version"}));
  EXPECT_EQ(status, 0);
  EXPECT_THAT(out, StartsWith("cloudservice "));
}

TEST_F(CommandLineTest, Wrong_arguments_are_status_2_and_one_line) {
  const std::vector<std::vector<const char*>> cases = {
      {"--nonsense"},
      {"stray"},
      {"--listen", "8443"},
      {"--listen", "localhost:1"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:"},
      {"--listen", "::1:80"},
      {"--listen", "[127.0.0.1]:80"},
      {"--email", "a@b"},
      {"--registration-key", "k"},
      {"--email", "a@b", "--registration-key", "k", "--registration-key-file", "f"},
      {"--registration-key-file", "f"},
      {"operator", "list", "--create"},
      {"--create"},
      {"--cert", "c"},
      {"--key", "k"},
      {"--http", "--cert", "c", "--key", "k"},
      {"--max-body", "0"},
      {"--max-connections", "0"},
      {"--max-connections-of-address", "0"},
      {"--trusted-proxy"},
      {"--trusted-proxy", ""},
      {"--trusted-proxy", "proxy.example.org"},
      {"--trusted-proxy", "192.0.2.1", "192.0.2.2"},
      {"--max-body", "many"},
      {"--io-timeout", "0"},
      {"--retention", "0"},
      {"--retention", "-1"},
      {"--event-retention", "36501"},
      {"--quota-documents", "0"},
      {"--quota-bytes", "x"},
      {"--quota-events-of-day", "-1"},
      {"--quota-events", "1000000000000001"},
      {"--log-level", "warning"},
      {"--log-level", "1"},
      {"--log-level"},
      {"backup"},
      {"backup", ""},
      {"backup", "a", "b"},
      {"account"},
      {"account", "add"},
      {"account", "list", "x"},
      {"operator", "rename", "x"},
      {"operator", "add", "x", "--token", "--password-stdin"},
      {"--db", ""},
      {"--db"},
  };
  for (const auto& words : cases) {
    status = -1;
    EXPECT_FALSE(Parse(words)) << words.front();
    EXPECT_EQ(status, 2) << words.front();
    EXPECT_THAT(err, StartsWith("cloudservice: "));
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(out, "");
  }
}

TEST_F(CommandLineTest, Options_of_a_file_are_taken) {
  const auto options = ParseFile(
      "# a comment\n\n  listen = [::1]:0 \r\nregistration-key = two words # and = more\n"
      "email=a@b\nhttp = true\ntrusted-proxy = 192.0.2.1\ntrusted-proxy = 2001:db8::/32\n"
      "quota-events = 7");
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->file, path);
  EXPECT_EQ(options->address, "::1");
  EXPECT_EQ(options->registrationKey, "two words # and = more");
  EXPECT_EQ(options->email, "a@b");
  EXPECT_TRUE(options->plainHttp);
  EXPECT_TRUE(options->trustedProxies.Trust("192.0.2.1"));
  EXPECT_TRUE(options->trustedProxies.Trust("2001:db8::7"));
  EXPECT_EQ(options->quotas.events, 7);
  EXPECT_FALSE(ParseFile("http = false")->plainHttp);
}

TEST_F(CommandLineTest, Options_of_the_command_line_go_before_those_of_the_file) {
  const std::string content =
      "retention = 3\nio-timeout = 4\nhttp = true\ntrusted-proxy = 192.0.2.1\n";
  const auto options =
      ParseFile(content, {"--retention", "5", "--http=false", "--trusted-proxy", "192.0.2.2"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->retention, 5);
  EXPECT_EQ(options->ioTimeout, 4);
  EXPECT_FALSE(options->plainHttp);
  EXPECT_FALSE(options->trustedProxies.Trust("192.0.2.1"));
  EXPECT_TRUE(options->trustedProxies.Trust("192.0.2.2"));
}

TEST_F(CommandLineTest, Commands_take_the_database_from_the_file) {
  const auto options = ParseFile("db = /x/y.db\n", {"operator", "add", "olga"});
  ASSERT_TRUE(options) << err;
  EXPECT_EQ(options->command, Command::kAddOperator);
  EXPECT_EQ(options->database, "/x/y.db");
}

TEST_F(CommandLineTest, Wrong_line_of_a_file_is_named) {
  const std::string place = "cloudservice: " + path + ":2: ";
  const std::map<std::string, std::string> cases = {
      {"nonsense = 1", "there is no option 'nonsense'"},
      {"help = true", "there is no option 'help'"},
      {"version = true", "there is no option 'version'"},
      {"config = /x", "there is no option 'config'"},
      {"--http = true", "there is no option '--http'"},
      {"create = true", "there is no option 'create'"},
      {"= 1", "there is no option ''"},
      {"http", "neither NAME = VALUE nor a # comment"},
      {"[service]", "neither NAME = VALUE nor a # comment"},
      {"email =", "'email' has no value"},
      {"email = \"a@b\"", "the value of 'email' stands without quotes"},
      {"db = 'x'", "the value of 'db' stands without quotes"},
      {"retention = 8", "'retention' stands in line 1 already"},
      {"max-body = many", "--max-body: Value many not in range 1 to 1073741824"},
      {"io-timeout = 0", "--io-timeout: Value 0 not in range 1 to 100000000"},
      {"listen = 8443", "--listen 8443: neither ADDR:PORT nor [ADDR]:PORT"},
      {"trusted-proxy = 10.0.0.1/8",
       "--trusted-proxy 10.0.0.1/8: neither an address nor a network whose other bits are 0, as "
       "10.0.0.0/8"},
  };
  for (const auto& [line, complaint] : cases) {
    EXPECT_EQ(Complaint("retention = 7\n" + line + "\n"),
              place + complaint + " (see cloudservice --help)\n");
  }
}

TEST_F(CommandLineTest, Options_that_contradict_each_other_do_so_in_a_file_too) {
  EXPECT_THAT(Complaint("cert = c\n"), HasSubstr("--cert and --key go together"));
}

TEST_F(CommandLineTest, File_of_options_that_cannot_be_read_is_named) {
  EXPECT_FALSE(Parse({"--config", "/nowhere/options"}));
  EXPECT_EQ(status, 2);
  EXPECT_THAT(err, StartsWith("cloudservice: /nowhere/options: No such file or directory"));
  EXPECT_FALSE(Parse({"--config", "/"}));
  EXPECT_THAT(err, StartsWith("cloudservice: / cannot be read"));
}

TEST_F(CommandLineTest, File_that_is_shipped_is_one_with_every_line_of_it) {
  std::ifstream shipped(CLOUDSERVICE_OPTIONS_FILE);
  const std::string content{std::istreambuf_iterator<char>(shipped), {}};
  ASSERT_TRUE(ParseFile(content)) << err;
  EXPECT_EQ(Parse({"--config", CLOUDSERVICE_OPTIONS_FILE})->database,
            "/var/lib/cloudservice/cloudservice.db");
  // One at a time: some exclude each other.
  const std::regex off("\n#([a-z-]+ = .*)");
  std::size_t count = 0;
  for (std::sregex_iterator found(content.begin(), content.end(), off), end; found != end;
       ++found, ++count) {
    ParseFile((*found)[1]);
    EXPECT_THAT(err, testing::Not(HasSubstr(path + ":"))) << err;
  }
  EXPECT_GT(count, 15u);
}

}  // namespace
}  // namespace cloudservice
