// SPDX-License-Identifier: Apache-2.0
// Connections to a server, the pool of them, and the schema.
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PostgresDatabase.h"
#include "service/store/postgresql/Connection.h"
#include "service/store/postgresql/Pool.h"
#include "service/store/postgresql/Schema.h"

namespace cloudservice::postgresql {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;

const Sql kEcho("/* of a test */ SELECT $1::text, $2::bigint, $3::text");
const Sql kArray("/* of a test */ SELECT unnest($1::text[])");
const Sql kNumbers("/* of a test */ SELECT unnest($1::bigint[])", Sql::Plan::kEachTime);
const Sql kDivide("/* of a test */ SELECT 1 / $1::bigint");
const Sql kUnknown("/* of a test */ SELECT nothing");
const Sql kOwnProcess("/* of a test */ SELECT pg_backend_pid()");
const Sql kEnd("/* of a test */ SELECT pg_terminate_backend($1, 10000)");
const Sql kAdd("/* of a test */ INSERT INTO one VALUES ($1)");
const Sql kCount("/* of a test */ SELECT count(*) FROM one");

const Sql kSleep("/* of a test */ SELECT pg_sleep(600)");
const Sql kSleepers(
    "/* of a test */ SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
    "query LIKE '%pg_sleep(600)' AND pid <> pg_backend_pid()");

class PostgresConnectionTest : public testing::Test {
 protected:
  // What connecting to the URL says.
  static std::string Refused(const std::string& url) {
    try {
      const Connection connection(url, std::chrono::seconds(5));
    } catch (const DatabaseError& error) {
      return error.what();
    }
    ADD_FAILURE() << url << " was connected";
    return "";
  }
  static std::string StateOf(Connection& connection, const Sql& sql, const Values& values) {
    try {
      connection.Run(sql, values);
    } catch (const ServerError& error) {
      EXPECT_THAT(error.what(), HasSubstr("(" + error.State() + ")"));
      return error.State();
    }
    return "";
  }

  PostgresDatabase database;
};

TEST_F(PostgresConnectionTest, Values_of_every_kind_come_back) {
  Connection connection = database.Connect();
  const std::string odd = "a'\"\0b\xff\x01\\"s;
  for (int i = 0; i < 2; ++i) {
    const Result result =
        connection.Run(kEcho, {odd, std::int64_t{-7}, std::optional<std::string>()});
    ASSERT_EQ(result.Rows(), 1);
    EXPECT_EQ(result.First().Text(0), odd);
    EXPECT_EQ(result.First().Number(1), -7);
    EXPECT_FALSE(result.First().OptionalText(2));
  }
  std::vector<std::string> texts;
  const Result result = connection.Run(kArray, {std::vector<std::string>{odd, "", "NULL", "{,}"}});
  for (const Row row : result) texts.push_back(row.Text(0));
  EXPECT_EQ(texts, (std::vector<std::string>{odd, "", "NULL", "{,}"}));
  EXPECT_EQ(connection.Run(kNumbers, {std::vector<std::int64_t>{5, -6}}).At(1).Number(0), -6);
}

TEST_F(PostgresConnectionTest, Error_has_its_state_and_the_connection_goes_on) {
  Connection connection = database.Connect();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(StateOf(connection, kDivide, {std::int64_t{0}}), "22012");
    EXPECT_EQ(StateOf(connection, kUnknown, {}), "42703");
    EXPECT_EQ(connection.Run(kDivide, {std::int64_t{1}}).First().Number(0), 1);
  }
  EXPECT_TRUE(connection.IsIdle());
}

TEST_F(PostgresConnectionTest, What_waits_is_run_with_the_next_and_its_error_is_told_there) {
  Connection connection = database.Connect();
  connection.Execute("CREATE TABLE one (number bigint PRIMARY KEY)");
  connection.Defer(kAdd, {std::int64_t{1}});
  connection.Defer(kAdd, {std::int64_t{2}});
  EXPECT_EQ(connection.Run(kCount).First().Number(0), 2);
  connection.Defer(kAdd, {std::int64_t{3}});
  connection.Defer(kAdd, {std::int64_t{1}});
  EXPECT_EQ(StateOf(connection, kCount, {}), "23505");
  EXPECT_EQ(connection.Run(kCount).First().Number(0), 2) << "all that is sent together is one";
  connection.Defer(kAdd, {std::int64_t{3}});
  connection.Flush();
  EXPECT_EQ(connection.Run(kCount).First().Number(0), 3);
}

TEST_F(PostgresConnectionTest, Much_in_both_directions_does_not_block) {
  Connection connection = database.Connect();
  const std::string large(512 << 10, 'x');
  for (int i = 0; i < 8; ++i) connection.Defer(kEcho, {large, std::int64_t{i}, large});
  const Result last = connection.Run(kEcho, {large, std::int64_t{8}, large});
  EXPECT_EQ(last.First().Number(1), 8);
  EXPECT_EQ(last.First().Text(2), large);
}

TEST_F(PostgresConnectionTest, Notifications_of_others_count_also_when_they_come_with_a_result) {
  Connection connection = database.Connect();
  Connection other = database.Connect();
  const int nothing = eventfd(0, EFD_CLOEXEC);
  const auto told = [&] {
    return connection.WaitForNotification(nothing, std::chrono::milliseconds(0));
  };
  connection.Execute("LISTEN told; NOTIFY told");
  connection.Run(kOwnProcess);
  EXPECT_FALSE(told()) << "its own";
  other.Execute("NOTIFY told");
  connection.Run(kOwnProcess);
  EXPECT_TRUE(told());
  EXPECT_FALSE(told());
  close(nothing);
}

TEST_F(PostgresConnectionTest, Wrong_url_is_refused_without_showing_it) {
  for (const char* url : {"postgresql://me:geheim%zz@host/db", "postgresql://me:geheim@host/db?x=y",
                          "postgresql://me:geheim@[::1/db"}) {
    EXPECT_THAT(Refused(url), HasSubstr("the URL of the database is wrong")) << url;
    EXPECT_THAT(Refused(url), Not(HasSubstr("geheim"))) << url;
  }
}

TEST_F(PostgresConnectionTest, Session_of_a_process_that_is_killed_within_a_statement_ends) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      Connection(database.Url(), std::chrono::hours(1)).Run(kSleep);
    } catch (...) {
    }
    _exit(0);
  }
  Connection other = database.Connect();
  // Looks at the sessions of the statement, for a time that the server never needs.
  const auto becomes = [&](std::int64_t sleepers) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (other.Run(kSleepers).First().Number(0) == sleepers) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  EXPECT_TRUE(becomes(1));
  kill(child, SIGKILL);
  EXPECT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(becomes(0));
}

TEST_F(PostgresConnectionTest, Server_that_is_not_there_is_told_without_the_password) {
  const std::string refused = Refused("postgresql://me:geheim@/db?host=/nowhere");
  EXPECT_THAT(refused, HasSubstr("/nowhere"));
  EXPECT_THAT(refused, Not(HasSubstr("geheim")));
  EXPECT_THAT(refused, Not(HasSubstr("\n")));
}

TEST_F(PostgresConnectionTest, Url_is_shown_without_what_is_secret) {
  EXPECT_EQ(ShownUrl("postgresql://me:geheim@host:7/db?sslpassword=x"), "postgresql://host:7/db");
  EXPECT_EQ(ShownUrl("postgres://host/db"), "postgresql://host/db");
}

class PostgresPoolTest : public PostgresConnectionTest {
 protected:
  static Pool::Settings One() {
    Pool::Settings settings;
    settings.connections = 1;
    settings.wait = std::chrono::milliseconds(1);
    return settings;
  }
  static std::int64_t ProcessOf(const Pool::Lease& connection) {
    return connection->Run(kOwnProcess).First().Number(0);
  }

  Pool pool{database.Url(), One()};
};

TEST_F(PostgresPoolTest, Connection_is_used_again) {
  const std::int64_t first = ProcessOf(pool.Take());
  EXPECT_EQ(ProcessOf(pool.Take()), first);
}

TEST_F(PostgresPoolTest, There_are_no_more_than_it_has) {
  const Pool::Lease taken = pool.Take();
  try {
    pool.Take();
    ADD_FAILURE() << "there is a second one";
  } catch (const DatabaseError& error) {
    EXPECT_STREQ(error.what(), "all 1 connections to the database are in use");
  }
}

TEST_F(PostgresPoolTest, Who_waits_gets_the_next_that_is_free) {
  Pool::Settings patient = One();
  patient.wait = std::chrono::minutes(1);
  Pool waited(database.Url(), patient);
  std::unique_ptr<Pool::Lease> held(new Pool::Lease(waited.Take()));
  std::int64_t process = 0;
  std::thread other([&] { process = ProcessOf(waited.Take()); });
  held.reset();
  other.join();
  EXPECT_NE(process, 0);
}

TEST_F(PostgresPoolTest, Broken_connection_makes_room_for_another) {
  std::int64_t first = 0;
  {
    const Pool::Lease connection = pool.Take();
    first = ProcessOf(connection);
    database.Connect().Run(kEnd, {first});
    EXPECT_THROW(connection->Run(kOwnProcess), ConnectionLost);
  }
  EXPECT_NE(ProcessOf(pool.Take()), first);
}

TEST_F(PostgresPoolTest, Connection_inside_a_transaction_is_not_used_again) {
  const std::int64_t first = [&] {
    const Pool::Lease connection = pool.Take();
    connection->Execute("BEGIN");
    return ProcessOf(connection);
  }();
  EXPECT_NE(ProcessOf(pool.Take()), first);
}

class PostgresSchemaTest : public PostgresConnectionTest {
 protected:
  void Upgrade() {
    Connection connection = database.Connect();
    UpgradeSchema(connection, "shown");
  }
  std::string UpgradeFails() {
    try {
      Upgrade();
    } catch (const DatabaseError& error) {
      return error.what();
    }
    ADD_FAILURE() << "it was upgraded";
    return "";
  }
};

const Sql kVersion("/* of a test */ SELECT version FROM cloudservice_schema", Sql::Plan::kEachTime);

const Sql kChanges("/* of a test */ SELECT manager FROM change", Sql::Plan::kEachTime);
const Sql kFound("/* of a test */ SELECT sum(late)::bigint, sum(offline)::bigint FROM total",
                 Sql::Plan::kEachTime);
const Sql kSilent(
    "/* of a test */ SELECT count(*) FILTER (WHERE rank = 2 AND offline IS NULL AND opened = 1), "
    "count(*) FILTER (WHERE rank = 1 AND offline = 2 AND opened = 1) FROM silence",
    Sql::Plan::kEachTime);
const Sql kOrigin(
    "SELECT 1 FROM pg_attribute WHERE attrelid = 'change'::regclass AND attname = 'origin'",
    Sql::Plan::kEachTime);

TEST_F(PostgresSchemaTest, Carries_its_version_and_is_made_once) {
  Upgrade();
  Upgrade();
  EXPECT_EQ(database.Connect().Run(kVersion).First().Number(0), NewestSchemaVersion());
}

// Takes away again what the last step makes.
constexpr const char* kBackToVersion6 =
    "DROP TABLE silence; DROP TRIGGER heartbeat_state_changes ON heartbeat; "
    "DROP FUNCTION note_silence; DROP INDEX alarm_worst, alarm_ended, event_time; "
    "ALTER TABLE alarm DROP COLUMN acknowledged, DROP COLUMN acknowledged_by, DROP COLUMN note";

// What the second step takes away is put back: a database as the first version made it.
TEST_F(PostgresSchemaTest, First_version_is_upgraded_and_keeps_its_rows) {
  Upgrade();
  database.Connect().Execute(kBackToVersion6);
  database.Connect().Execute(
      "ALTER TABLE change ADD COLUMN origin bigint NOT NULL; "
      "ALTER TABLE manager DROP COLUMN documents, DROP COLUMN bytes; "
      "ALTER TABLE event_count DROP COLUMN before; "
      "DROP TABLE message; "
      "ALTER TABLE total DROP COLUMN late, DROP COLUMN offline; "
      "ALTER TABLE heartbeat DROP COLUMN state, DROP COLUMN next_at, DROP COLUMN went_at, "
      "DROP COLUMN silent; "
      "CREATE INDEX heartbeat_heard ON heartbeat (heard); "
      "CREATE INDEX heartbeat_late ON heartbeat (late_at, offline_at); "
      "CREATE INDEX heartbeat_offline ON heartbeat (offline_at); "
      "UPDATE cloudservice_schema SET version = 1; "
      "INSERT INTO change (id, origin, what, manager, event, kind, name, time) VALUES "
      "(1, 5, 2, 'of now', 0, 0, '', 0), (9e17, 5, 2, 'of a former time', 0, 0, '', 0)");
  Upgrade();
  EXPECT_EQ(database.Connect().Run(kVersion).First().Number(0), NewestSchemaVersion());
  const Result changes = database.Connect().Run(kChanges);
  ASSERT_EQ(changes.Rows(), 1);
  EXPECT_EQ(changes.First().Text(0), "of now");
  EXPECT_EQ(database.Connect().Run(kOrigin).Rows(), 0);
}

TEST_F(PostgresSchemaTest, States_that_were_found_before_are_counted) {
  Upgrade();
  database.Connect().Execute(kBackToVersion6);
  database.Connect().Execute(
      "INSERT INTO manager (uuid, name, label, token_hash, registered, changed) "
      "SELECT 'u' || i, 'n', 'n', 't' || i, 0, 0 FROM generate_series(1, 6) AS i; "
      "INSERT INTO heartbeat (manager, late_at, offline_at, state) "
      "SELECT key, 1, 2, (row_number() OVER ())::int / 3 FROM manager; "
      "ALTER TABLE total DROP COLUMN late, DROP COLUMN offline; "
      "UPDATE cloudservice_schema SET version = 5");
  Upgrade();
  const Result found = database.Connect().Run(kFound);
  EXPECT_EQ(found.First().Number(0), 3);
  EXPECT_EQ(found.First().Number(1), 1);
  const Result silent = database.Connect().Run(kSilent);
  EXPECT_EQ(silent.First().Number(0), 3) << "late";
  EXPECT_EQ(silent.First().Number(1), 1) << "offline";
}

TEST_F(PostgresSchemaTest, Is_made_by_one_of_many_that_come_at_once) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([this] { EXPECT_NO_THROW(Upgrade()); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(database.Connect().Run(kVersion).Rows(), 1);
}

TEST_F(PostgresSchemaTest, Database_of_another_program_is_left_alone) {
  database.Connect().Execute("CREATE TABLE theirs (x int)");
  EXPECT_EQ(UpgradeFails(), "shown is the database of another program");
}

TEST_F(PostgresSchemaTest, Database_of_a_newer_version_is_left_alone) {
  Upgrade();
  database.Connect().Execute("UPDATE cloudservice_schema SET version = 999");
  EXPECT_THAT(UpgradeFails(), HasSubstr("shown was written by a newer cloudservice (version 999"));
}

TEST_F(PostgresSchemaTest, Database_that_does_not_know_every_alphabet_is_refused) {
  database.Connect().Execute("DROP COLLATION pg_catalog.\"und-x-icu\"");
  EXPECT_EQ(UpgradeFails(), "shown has no collation und-x-icu; the server is built without ICU");
}

TEST_F(PostgresSchemaTest, Database_that_cannot_hold_every_text_is_refused) {
  const PostgresDatabase latin(
      "ENCODING 'LATIN1' LOCALE 'C' LOCALE_PROVIDER libc "
      "TEMPLATE template0");
  Connection connection = latin.Connect();
  try {
    UpgradeSchema(connection, "shown");
    ADD_FAILURE() << "it was upgraded";
  } catch (const DatabaseError& error) {
    EXPECT_STREQ(error.what(), "shown has the encoding LATIN1 instead of UTF8");
  }
}

}  // namespace
}  // namespace cloudservice::postgresql
