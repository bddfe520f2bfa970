// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "service/http/Target.h"

namespace cloudservice {
namespace {

using Segments = std::vector<std::string>;

TEST(TargetTest, Path_is_split_and_decoded) {
  const Target target("/a/b%20c/d:e/?x=1?2");
  ASSERT_TRUE(target.IsPath());
  EXPECT_EQ(target.Segments(), (Segments{"a", "b c", "d:e"}));
  EXPECT_EQ(target.Query(), "x=1?2");
  EXPECT_EQ(target.Path(), "/a/b%20c/d:e");
}

TEST(TargetTest, Root_has_no_segments) {
  ASSERT_TRUE(Target("/").IsPath());
  EXPECT_EQ(Target("/").Path(), "/");
  EXPECT_TRUE(Target("/?a").Segments().empty());
}

TEST(TargetTest, What_is_no_path_is_kept_as_it_came_and_nothing_else) {
  for (const char* text : {"", "a", "/a//b", "/a/../b", "/a%2Fb", "/a%4?x=1", "*"}) {
    const Target target(text);
    EXPECT_FALSE(target.IsPath()) << text;
    EXPECT_EQ(target.Text(), text);
    EXPECT_TRUE(target.Segments().empty()) << text;
    EXPECT_EQ(target.Query(), "") << text;
  }
}

TEST(TargetTest, Above_is_the_path_without_its_last_segments) {
  const Target above = Target("/a/b%20c/d/e?x=1").Above(2);
  EXPECT_EQ(above.Path(), "/a/b%20c");
  EXPECT_EQ(above.Query(), "");
  EXPECT_TRUE(Target("/a").Above(3).Segments().empty());
}

TEST(TargetTest, Absolute_form_counts_as_its_path) {
  EXPECT_EQ(Target("https://host:8443/redfish?a=b").Path(), "/redfish");
  EXPECT_EQ(Target("http://host").Path(), "/");
  EXPECT_EQ(WithoutAuthority("HTTPS://me:secret@host/a"), "/a") << "a scheme has no case";
  for (const char* other : {"/a", "http", "http:/a", "ftp://host/a", "://host/a", "*", ""}) {
    EXPECT_EQ(WithoutAuthority(other), other);
  }
}

TEST(TargetTest, Path_of_the_absolute_form_is_empty_where_a_query_follows_the_host) {
  EXPECT_EQ(WithoutAuthority("http://host?uuid=/healthz"), "/?uuid=/healthz");
  EXPECT_EQ(WithoutAuthority("http://host/?uuid=/healthz"), "/?uuid=/healthz");
}

TEST(TargetTest, Value_is_found_by_its_whole_name) {
  const Target target("/?xuuid=1&uuid=a%2Db&uuid=2&bad=%4&empty=");
  EXPECT_EQ(target.Value("uuid"), "a-b");
  EXPECT_EQ(target.Value("bad"), "%4");
  EXPECT_EQ(target.Value("empty"), "");
  EXPECT_FALSE(target.Value("uui"));
}

TEST(TargetTest, Answer_is_to_be_indented_where_pretty_is_true) {
  for (const char* query :
       {"pretty", "pretty=true", "a&pretty", "$top=1&pretty&a=b", "%70retty=true"}) {
    EXPECT_TRUE(Target("/a?" + std::string(query)).Pretty()) << query;
  }
  for (const char* query : {"", "pretty=", "pretty=false", "pretty=1", "Pretty", "prettyx",
                            "x=pretty", "setup_email=a&registration_key=k&pretty"}) {
    EXPECT_FALSE(Target("/a?" + std::string(query)).Pretty()) << query;
  }
}

TEST(TargetTest, Pretty_is_the_only_parameter_that_needs_no_value) {
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Target("/?a=b&pretty").Parameters(), (Parameters{{"a", "b"}, {"pretty", "true"}}));
  EXPECT_EQ(Target("/?a=b&prettier").Parameters(), std::nullopt);
  EXPECT_EQ(Target("/?a=b&pretty&$top=1").Options(),
            (Parameters{{"pretty", "true"}, {"$top", "1"}}));
}

TEST(TargetTest, Log_shows_only_what_is_known_to_be_harmless) {
  EXPECT_EQ(Target("/a").Loggable(), "/a");
  EXPECT_EQ(Target("/a?uuid=1&Cleared=false&Severity=Alarm").Loggable(),
            "/a?uuid=1&Cleared=false&Severity=Alarm");
  EXPECT_EQ(Target("/a?uuid=1&registration_key=k&uuid=rest-of-key").Loggable(), "/a?uuid=1&...");
  EXPECT_EQ(Target("/a?k").Loggable(), "/a?...");
  EXPECT_EQ(Target("/a?pretty&$top=1&pretty=true").Loggable(), "/a?pretty&$top=1&pretty=true");
  EXPECT_EQ(Target("/a?prettyk").Loggable(), "/a?...");
  EXPECT_EQ(Target("/a?uuid=1?registration_key=k").Loggable(), "/a?...");
}

}  // namespace
}  // namespace cloudservice
