// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "service/http/Target.h"

namespace cloudservice {
namespace {

using Segments = std::vector<std::string>;

TEST(TargetOf, Path_is_split_and_decoded) {
  const auto target = ParseTarget("/a/b%20c/d:e/?x=1?2");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->segments, (Segments{"a", "b c", "d:e"}));
  EXPECT_EQ(target->query, "x=1?2");
  EXPECT_EQ(target->Path(), "/a/b%20c/d:e");
}

TEST(TargetOf, Root_has_no_segments) {
  ASSERT_TRUE(ParseTarget("/"));
  EXPECT_EQ(ParseTarget("/")->Path(), "/");
  EXPECT_TRUE(ParseTarget("/?a")->segments.empty());
}

TEST(TargetOf, Absolute_form_counts_as_its_path) {
  EXPECT_EQ(ParseTarget("https://host:8443/redfish?a=b")->Path(), "/redfish");
  EXPECT_EQ(ParseTarget("http://host")->Path(), "/");
  EXPECT_EQ(WithoutAuthority("HTTPS://me:secret@host/a"), "/a") << "a scheme has no case";
  for (const char* other : {"/a", "http", "http:/a", "ftp://host/a", "://host/a", "*", ""}) {
    EXPECT_EQ(WithoutAuthority(other), other);
  }
}

TEST(TargetOf, Path_of_the_absolute_form_is_empty_where_a_query_follows_the_host) {
  EXPECT_EQ(WithoutAuthority("http://host?uuid=/healthz"), "/?uuid=/healthz");
  EXPECT_EQ(WithoutAuthority("http://host/?uuid=/healthz"), "/?uuid=/healthz");
}

TEST(TargetOf, Value_is_found_by_its_whole_name) {
  const auto target = ParseTarget("/?xuuid=1&uuid=a%2Db&uuid=2&bad=%4&empty=");
  EXPECT_EQ(target->Value("uuid"), "a-b");
  EXPECT_EQ(target->Value("bad"), "%4");
  EXPECT_EQ(target->Value("empty"), "");
  EXPECT_FALSE(target->Value("uui"));
}

TEST(TargetOf, Answer_is_to_be_indented_where_pretty_is_true) {
  for (const char* query :
       {"pretty", "pretty=true", "a&pretty", "$top=1&pretty&a=b", "%70retty=true"}) {
    EXPECT_TRUE(ParseTarget("/a?" + std::string(query))->Pretty()) << query;
  }
  for (const char* query : {"", "pretty=", "pretty=false", "pretty=1", "Pretty", "prettyx",
                            "x=pretty", "setup_email=a&registration_key=k&pretty"}) {
    EXPECT_FALSE(ParseTarget("/a?" + std::string(query))->Pretty()) << query;
  }
}

TEST(TargetOf, Pretty_is_the_only_parameter_that_needs_no_value) {
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ParseTarget("/?a=b&pretty")->Parameters(),
            (Parameters{{"a", "b"}, {"pretty", "true"}}));
  EXPECT_EQ(ParseTarget("/?a=b&prettier")->Parameters(), std::nullopt);
  EXPECT_EQ(ParseTarget("/?a=b&pretty&$top=1")->Options(),
            (Parameters{{"pretty", "true"}, {"$top", "1"}}));
}

TEST(TargetOf, Log_shows_only_what_is_known_to_be_harmless) {
  EXPECT_EQ(LoggableTarget("/a"), "/a");
  EXPECT_EQ(LoggableTarget("/a?uuid=1&Cleared=false&Severity=Alarm"),
            "/a?uuid=1&Cleared=false&Severity=Alarm");
  EXPECT_EQ(LoggableTarget("/a?uuid=1&registration_key=k&uuid=rest-of-key"), "/a?uuid=1&...");
  EXPECT_EQ(LoggableTarget("/a?k"), "/a?...");
  EXPECT_EQ(LoggableTarget("/a?pretty&$top=1&pretty=true"), "/a?pretty&$top=1&pretty=true");
  EXPECT_EQ(LoggableTarget("/a?prettyk"), "/a?...");
  EXPECT_EQ(LoggableTarget("/a?uuid=1?registration_key=k"), "/a?...");
}

}  // namespace
}  // namespace cloudservice
