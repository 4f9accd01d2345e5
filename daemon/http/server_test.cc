/*
 * Runs real servers on local ports and checks what a client sees on the wire: body limits, chunked
 * framing, keep-alive, shutdown, binding, header values and the request log. Most tests build a
 * Router, hand it to a TestServer and talk to its port, either with a one-off request or with a
 * Client that keeps its connection for several exchanges. Upload tests compare the answer of
 * count_bytes with checksum_answer, computed from the bytes that were sent. Where a handler uses
 * locals of the test by reference, those are declared before the server and so outlive it.
 */
#include "daemon/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/blocking.h"
#include "base/file_io.h"
#include "base/log.h"
#include "daemon/http/extract.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

// Answers with the number of body bytes and a checksum of them.
asio::awaitable<Response> count_bytes(AppState&, Request& request) {
  auto body = co_await bytes_body(request);
  // A refused body carries its own answer in the error, which is returned as the response; the 413
  // of the limit tests arrives this way.
  if (!body) co_return std::move(body).error();
  std::uint64_t sum = 0;
  // The sum depends on order and wraps modulo 2^64: "ab" gives 97 * 31 + 98 = 3105, "ba" gives
  // 3135. Blocks joined in the wrong order therefore show up even when the size is right.
  for (unsigned char c : *body) sum = sum * 31 + c;
  co_return text_response(200, std::to_string(body->size()) + " " + std::to_string(sum));
}

// The two POST routes share a handler and differ only in their limit: verify is raised to
// kLargeBodyLimit, notes keeps the default. A difference between their answers to the same body
// thus comes from the route's limit.
Router upload_routes(AppState& state) {
  Router router;
  router.post("/api/tessorin/verify", count_bytes)
      .body_limit("/api/tessorin/verify", kLargeBodyLimit)
      .post("/api/notes", count_bytes)
      .get("/api/ping",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return text_response(200, "pong");
           })
      .get("/api/throws",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             throw std::runtime_error("boom");
             // Never reached, but the co_return makes this lambda a coroutine, so the exception is
             // thrown while the answer is awaited and not by the plain call.
             co_return text_response(200, "never");
           })
      .with_state(state);
  return router;
}

// The term i / 4096 shifts the sequence by one in each 4 KiB page: byte 0 is 0, byte 4096 is 1.
// Exchanged pages therefore change the checksum; the sequence repeats only after 1 MiB.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  return bytes;
}

// Must stay the same calculation and text as in count_bytes, or each upload comparison fails. An
// empty body gives "0 0".
std::string checksum_answer(const std::string& bytes) {
  std::uint64_t sum = 0;
  for (unsigned char c : bytes) sum = sum * 31 + c;
  return std::to_string(bytes.size()) + " " + std::to_string(sum);
}

TEST(Server, LargeBodiesOnlyOnLargeBodyRoutes) {
  AppState state;
  TestServer server(upload_routes(state));
  const std::string upload = pattern(kLargeBodyLimit);  // exactly 64 MiB
  Reply accepted = testing::request(server.port(), "POST", "/api/tessorin/verify", {}, upload);
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, checksum_answer(upload));

  // The limit itself is allowed, since read() refuses only a length greater than it; one byte more
  // is the first size refused.
  Reply one_more =
      testing::request(server.port(), "POST", "/api/tessorin/verify", {}, upload + "x");
  EXPECT_EQ(one_more.status, 413);
  EXPECT_EQ(one_more.body, "Failed to buffer the request body: length limit exceeded");

  Reply refused = testing::request(server.port(), "POST", "/api/notes", {}, upload);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, "Failed to buffer the request body: length limit exceeded");
  // The unread rest is far beyond kDrainLimit, so the connection is given up instead of being
  // drained for a next request.
  EXPECT_EQ(refused.header("connection"), "close");

  // 3,145,728 bytes lie between the two limits: too much for notes, fine for verify.
  const std::string three_mib = pattern(3 * 1'048'576);
  EXPECT_EQ(testing::request(server.port(), "POST", "/api/notes", {}, three_mib).status, 413);
  EXPECT_EQ(testing::request(server.port(), "POST", "/api/tessorin/verify", {}, three_mib).body,
            checksum_answer(three_mib));
}

TEST(Server, ChunkedBodiesMeetTheSameLimit) {
  AppState state;
  TestServer server(upload_routes(state));
  // Builds a whole chunked request. Chunk sizes are written in hexadecimal, so 1000 becomes "3e8";
  // the final "0" chunk with an empty line ends the body.
  auto chunked = [](std::size_t chunks, std::size_t chunk_size) {
    std::string request =
        "POST /api/notes HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk_size);
    for (std::size_t i = 0; i < chunks; ++i)
      request += size_line + std::string(chunk_size, 'a') + "\r\n";
    return request + "0\r\n\r\n";
  };
  testing::Client small(server.port());
  // Only data counts: the size lines and line ends between the four chunks must not appear in the
  // 4000 bytes.
  EXPECT_EQ(small.send_raw(chunked(4, 1000)).body, checksum_answer(std::string(4000, 'a')));
  testing::Client large(server.port());
  // With no Content-Length to compare in advance, the refusal can come only from the parser's
  // count while the chunks arrive.
  Reply over = large.send_raw(chunked(3, 1'048'576));
  EXPECT_EQ(over.status, 413);
}

// The lines of a chunked body that are not data (a chunk's size line with its extensions, a
// trailer field) are held whole until they end; one that never ends must not hold the
// connection's memory for as long as the client goes on sending.
TEST(Server, EndlessChunkLinesAreCutOff) {
  AppState state;
  TestServer server(upload_routes(state));
  const std::string head =
      "POST /api/notes HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Lines of a sound length still work.
  testing::Client sound(server.port());
  // Both the extension and the trailer are accepted and left out of the body, which is just the
  // four bytes of the chunk.
  Reply answer = sound.send_raw(head + "4;name=" + std::string(1000, 'v') +
                                "\r\nabcd\r\n0\r\nx-check: " + std::string(1000, 't') + "\r\n\r\n");
  EXPECT_EQ(answer.body, checksum_answer("abcd"));

  struct Case {
    const char* what;
    std::string opening;  // what comes before the line that never ends
  };
  // Each opening stops inside a line without its CRLF. The first is still in a chunk's size line;
  // the second has completed a one-byte chunk and the last chunk, and is in a trailer field.
  const Case cases[] = {
      {"chunk extension", "1;x="},
      {"trailer field", "1\r\na\r\n0\r\nx-trailer: "},
  };
  constexpr std::size_t kBlock = 1 << 20;
  // MiB: well beyond the route's body limit and what the two sockets' buffers hold at most
  constexpr std::size_t kOffered = 96;
  const std::string block(kBlock, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Client client(server.port());
    // Counts the blocks written in full. If the server kept reading, all 96 would go through and
    // the check after the loop would fail; a closed connection makes write throw earlier.
    std::size_t taken = 0;
    try {
      client.write(head + c.opening);
      for (; taken < kOffered; ++taken) client.write(block);
    } catch (const boost::system::system_error&) {
      // the server gave up on the line and closed the connection
    }
    EXPECT_LT(taken, kOffered);
  }
  EXPECT_EQ(testing::request(server.port(), "GET", "/api/ping").body, "pong");
}

TEST(Server, ExpectContinueIsAnsweredOnlyWhenTheBodyIsWanted) {
  AppState state;
  TestServer server(upload_routes(state));
  {
    testing::Client client(server.port());
    // The body is held back until the interim answer is seen. That answer is written by read(), so
    // it shows that the handler has asked for the body.
    Reply interim = client.send_raw(
        "POST /api/notes HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nExpect: "
        "100-continue\r\n\r\n");
    EXPECT_EQ(interim.status, 100);
    Reply done = client.send_raw("hello");
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.body, checksum_answer("hello"));
  }
  {
    // Over the limit: the refusal comes at once, without 100 Continue.
    testing::Client client(server.port());
    Reply refused = client.send_raw(
        "POST /api/notes HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3000000\r\n"
        "Expect: 100-continue\r\n\r\n");
    // The first status received is the final one, because read() compares 3,000,000 with the limit
    // before it would write 100 Continue. The announced body was never sent, so the connection
    // cannot be reused.
    EXPECT_EQ(refused.status, 413);
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST(Server, KeepAliveServesManyRequestsOnOneConnection) {
  AppState state;
  TestServer server(upload_routes(state));
  testing::Client client(server.port());
  for (int i = 0; i < 20; ++i) {
    Reply reply = client.send("GET", "/api/ping");
    ASSERT_EQ(reply.body, "pong");
    // HTTP/1.1 connections persist by default, so the answer needs no connection header.
    EXPECT_FALSE(reply.header("connection"));
  }
  // An unread small body is dropped and the connection goes on.
  EXPECT_EQ(client.send("POST", "/api/ping", {}, "ignored body").status, 405);
  // The 405 came without a handler reading the 12 body bytes. Had they stayed in the buffer, they
  // would be parsed as the start of this request.
  EXPECT_EQ(client.send("GET", "/api/ping").body, "pong");
  EXPECT_EQ(server.server().open_connections(), 1u);

  // HTTP/1.0 without keep-alive closes after the answer.
  testing::Client old(server.port());
  Reply reply = old.send_raw("GET /api/ping HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply.body, "pong");
  EXPECT_TRUE(old.closed_by_server());
}

TEST(Server, BadRequestsAndFailingHandlers) {
  AppState state;
  // A small head limit lets an 8000-byte header field exceed it cheaply.
  TestServer server(upload_routes(state), ServerOptions{.header_limit = 4096});
  {
    testing::Client client(server.port());
    Reply reply = client.send_raw("GET /api/ping HTTP/1.1\r\nHost: localhost\r\nX-Big: " +
                                  std::string(8000, 'a') + "\r\n\r\n");
    EXPECT_EQ(reply.status, 431);
  }
  {
    testing::Client client(server.port());
    Reply reply = client.send_raw("NOT AN HTTP REQUEST\r\n\r\n");
    EXPECT_EQ(reply.status, 400);
  }
  Reply failed = testing::request(server.port(), "GET", "/api/throws");
  EXPECT_EQ(failed.status, 500);
  // The client gets a fixed text; the exception's own "boom" stays on the server.
  EXPECT_EQ(failed.body, "Internal Server Error");
  EXPECT_EQ(testing::request(server.port(), "GET", "/api/ping").body, "pong");
}

TEST(Server, GracefulShutdownFinishesTheRequestInFlight) {
  std::promise<void> release;
  // A shared_future can be copied, so the waiting lambda holds its own copy instead of a
  // reference.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  AppState state;
  Router router;
  router
      .get("/slow",
           [&](AppState&, Request&) -> asio::awaitable<Response> {
             entered = true;
             auto wait_for_release = [released] { released.wait(); };
             co_await base::blocking(std::move(wait_for_release));
             co_return text_response(200, "finished");
           })
      .get("/fast",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return text_response(200, "fast");
           })
      .with_state(state);
  TestServer server(std::move(router));
  std::atomic<int> hook_runs{0};
  server.server().add_shutdown_hook([&] { ++hook_runs; });

  // An idle keep-alive connection, and a request in flight on another.
  testing::Client idle(server.port());
  EXPECT_EQ(idle.send("GET", "/fast").body, "fast");
  std::promise<Reply> slow_reply;
  std::thread slow([&] { slow_reply.set_value(testing::request(server.port(), "GET", "/slow")); });
  // Shutdown must find the request inside its handler; called earlier, it could turn the new
  // connection away and there would be nothing in flight to finish.
  ASSERT_TRUE(testing::eventually([&] { return entered.load(); }));

  server.server().shutdown();
  server.server().shutdown();  // a second call changes nothing
  EXPECT_EQ(hook_runs, 1);
  EXPECT_TRUE(testing::eventually([&] { return testing::connection_refused(server.port()); }));
  EXPECT_TRUE(idle.closed_by_server());
  // A zero timeout only asks for the present state: the slow request still keeps the server from
  // having stopped.
  EXPECT_FALSE(server.server().wait_stopped(std::chrono::milliseconds(0)));

  // Has to precede the wait for the reply, which cannot arrive while the handler is held.
  release.set_value();
  Reply reply = slow_reply.get_future().get();
  slow.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "finished");
  EXPECT_EQ(reply.header("connection"), "close");
  EXPECT_TRUE(server.server().wait_stopped(std::chrono::seconds(10)));

  // The coroutine form completes too, at once now.
  auto waited = asio::co_spawn(server.context(), server.server().stopped(), asio::use_future);
  EXPECT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Server, BindsTextAddressesAndReportsThem) {
  asio::io_context context;
  // Runs one bind to its end on the calling thread. The result goes through an optional because it
  // exists only once the coroutine has filled it.
  auto bind = [&](std::string address) {
    std::optional<base::Result<Server>> bound;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          bound.emplace(co_await Server::bind(context.get_executor(), address));
        },
        asio::detached);
    // run() leaves the context stopped when its work is done; without restart() the second and
    // later binds would return at once with the optional still empty.
    context.restart();
    context.run();
    return std::move(*bound);
  };
  auto first = bind("127.0.0.1:0");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->local_address().ip, "127.0.0.1");
  EXPECT_NE(first->local_address().port, 0);
  // Port 0 lets the system choose, so the real port is known only now. first stays alive to the
  // end of the test and keeps it occupied for the in_use case below.
  const std::string taken = first->local_address().text();

  auto named = bind("localhost:0");
  ASSERT_TRUE(named) << named.error();
  EXPECT_NE(named->local_address().port, 0);

  auto v6 = bind("[::1]:0");
  // A machine without IPv6 may fail here, so the form of the address is checked only when the bind
  // succeeds.
  if (v6) {
    EXPECT_EQ(v6->local_address().text().substr(0, 6), "[::1]:");
  }

  auto in_use = bind(taken);
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error().to_string(),
            "cannot listen on " + taken + ": Address already in use (os error 98)");

  // In order: no port, a port that is not a number, one above 65535, and an IPv6 address without
  // the brackets that would separate it from its port.
  for (std::string bad : {"127.0.0.1", "127.0.0.1:http", "127.0.0.1:70000", "::1:80"}) {
    SCOPED_TRACE(bad);
    auto refused = bind(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "invalid listen address \"" + bad + "\": expected host:port");
  }
  // Not the automatic value of the service core: a host name that does not resolve.
  auto unresolvable = bind(" auto:47831");
  ASSERT_FALSE(unresolvable);
  // The two spaces are intended: the address begins with one, and the message repeats it
  // untrimmed.
  EXPECT_EQ(unresolvable.error().message(), "cannot resolve listen address  auto:47831");
}

TEST(Server, SeveralServersInOneProcess) {
  AppState state;
  // The handler captures name by value because the parameter is gone when requests arrive.
  auto answering = [&](std::string name) {
    Router router;
    router
        .get("/who",
             [name](AppState&, Request&) -> asio::awaitable<Response> {
               co_return text_response(200, name);
             })
        .with_state(state);
    return router;
  };
  TestServer first(answering("first"));
  TestServer second(answering("second"));
  EXPECT_NE(first.port(), second.port());
  EXPECT_EQ(testing::request(first.port(), "GET", "/who").body, "first");
  EXPECT_EQ(testing::request(second.port(), "GET", "/who").body, "second");
  first.server().shutdown();
  EXPECT_TRUE(first.server().wait_stopped(std::chrono::seconds(10)));
  // Stopping one server must leave the other's listener and connections working.
  EXPECT_EQ(testing::request(second.port(), "GET", "/who").body, "second");
}

TEST(Server, ConnectionsCanRunOnExecutorsOfTheirOwn) {
  // Two single-threaded io_contexts take the connections; the listener stays on the fixture's.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<std::thread> threads;
  ServerOptions options;
  for (int i = 0; i < 2; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    options.connection_executors.push_back(contexts.back()->get_executor());
  }
  // Without a guard, run() would return at once on a context that has no work yet, and its thread
  // would end before a connection was given to it.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  for (auto& context : contexts) {
    work.push_back(asio::make_work_guard(*context));
    threads.emplace_back([&context = *context] { context.run(); });
  }
  std::set<std::thread::id> serving_threads;
  // Handlers on two threads insert into the set.
  std::mutex mutex;
  {
    AppState state;
    Router router;
    router
        .get("/where",
             [&](AppState&, Request&) -> asio::awaitable<Response> {
               std::lock_guard lock(mutex);
               serving_threads.insert(std::this_thread::get_id());
               co_return text_response(200, "here");
             })
        .with_state(state);
    // The inner scope destroys the server while the contexts' threads still run, so that what it
    // leaves to them can complete.
    TestServer server(std::move(router), options);
    testing::Client first(server.port());
    testing::Client second(server.port());
    EXPECT_EQ(first.send("GET", "/where").body, "here");
    EXPECT_EQ(second.send("GET", "/where").body, "here");
    server.server().shutdown();
    EXPECT_TRUE(first.closed_by_server());
    EXPECT_TRUE(server.server().wait_stopped(std::chrono::seconds(10)));
  }
  // Two connections seen on two different threads: they were spread over both executors. No lock
  // is needed now that the server has stopped.
  EXPECT_EQ(serving_threads.size(), 2u);
  // Dropping the guards lets each run() return when its work is done; the joins would otherwise
  // wait forever.
  work.clear();
  for (auto& thread : threads) thread.join();
}

TEST(Server, HeaderValuesCannotStartHeadersOfTheirOwn) {
  AppState state;
  Router router;
  router
      .get("/download",
           [](AppState&, Request& request) -> asio::awaitable<Response> {
             Response response = text_response(200, "x");
             // A file name taken from the request, as a handler might echo it.
             response.add_header("content-disposition", "attachment; filename=\"" +
                                                            std::string(raw_query(request)) + "\"");
             response.add_header("x-name", "a\r\nset-cookie: stolen=1");
             // The length is given explicitly, since a string made from the literal alone would
             // end at the NUL.
             response.add_header("x-nul", std::string("a\0b", 3));
             co_return response;
           })
      .with_state(state);
  TestServer server(std::move(router));
  Reply reply = testing::request(server.port(), "GET", "/download?report.pdf");
  // CR and LF are each replaced by a space, hence two of them; the rest of the text stays inside
  // the same value.
  EXPECT_EQ(reply.header("x-name"), "a  set-cookie: stolen=1");
  EXPECT_FALSE(reply.header("set-cookie"));
  EXPECT_EQ(reply.header("x-nul"), "a b");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"report.pdf\"");
}

}  // namespace
}  // namespace varmello::daemon::http

namespace varmello::daemon::http {
namespace {

// Tokens ride in query strings: the request log names the path only.
TEST(Server, RequestLogNeverHoldsTheQuery) {
  base::testing::TempDir folder;
  const auto log_file = folder.path() / "service.log";
  ASSERT_TRUE(
      base::setup_logging({.level = base::LogLevel::debug, .to_stderr = false, .file = log_file}));
  {
    AppState state;
    TestServer server(upload_routes(state));
    EXPECT_EQ(testing::request(server.port(), "GET", "/api/ping?token=s3cret-token&x=1").status,
              200);
    EXPECT_EQ(testing::request(server.port(), "GET", "/api/missing?token=s3cret-token").status,
              404);
  }
  // The server is gone by now, so its lines have been issued; flushing brings them to the file
  // before it is read.
  base::flush_log();
  std::string logged = base::read_file(log_file).value_or("");
  // Puts the default logging back before the checks, so that a failed one cannot leave later tests
  // writing into a folder about to be removed.
  ASSERT_TRUE(base::setup_logging({}));
  // Also guards the checks for absence below: an unreadable log becomes an empty string, which
  // would pass them but fails here.
  EXPECT_NE(logged.find("HTTP request method=GET path=/api/ping status=200"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("path=/api/missing status=404"), std::string::npos);
  EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("token="), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon::http
