#include "porvale/engine/deadline.hpp"

#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;

// A session that answers nothing: the requests under test are test lambdas.
class IdleSession final : public mtp::Session {
 public:
  const mtp::DeviceInfo& device_info() const override { return info_; }
  mtp::Capabilities capabilities() const override { return {}; }
  mtp::MtpResult<std::vector<mtp::StorageInfo>> storages() override { return no(); }
  mtp::MtpResult<mtp::StorageInfo> storage(std::uint32_t) override { return no(); }
  mtp::MtpResult<std::unique_ptr<mtp::Listing>> list(std::uint32_t, std::optional<std::uint32_t>) override {
    return no();
  }
  mtp::MtpResult<mtp::ObjectInfo> object_info(std::uint32_t) override { return no(); }
  mtp::MtpStatus read_whole(std::uint32_t, const mtp::ChunkSink&) override { return no(); }
  mtp::MtpResult<std::vector<std::uint8_t>> read_partial(std::uint32_t, std::uint64_t, std::uint32_t) override {
    return no();
  }
  tl::expected<std::uint32_t, mtp::UploadFailure> send_object(std::uint32_t, std::optional<std::uint32_t>,
                                                              const mtp::NewObject&, mtp::ByteSource&,
                                                              const mtp::UploadProgress&) override {
    return tl::unexpected(mtp::UploadFailure{{MtpErrorKind::NotSupported, {}}, std::nullopt});
  }
  mtp::MtpResult<std::uint32_t> create_folder(std::uint32_t, std::optional<std::uint32_t>,
                                              const std::string&) override {
    return no();
  }
  mtp::MtpStatus delete_object(std::uint32_t) override { return no(); }
  mtp::MtpStatus rename_object(std::uint32_t, const std::string&) override { return no(); }
  mtp::MtpStatus move_object(std::uint32_t, std::uint32_t, std::uint32_t) override { return no(); }
  mtp::MtpResult<std::vector<std::uint8_t>> thumbnail(std::uint32_t) override { return no(); }
  mtp::MtpStatus close() override { return {}; }

 private:
  static tl::unexpected<MtpError> no() { return mtp::mtp_fail(MtpErrorKind::NotSupported); }
  mtp::DeviceInfo info_;
};

struct Fixture : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SessionCore> core =
      std::make_shared<SessionCore>(Env{nullptr, clock, nullptr}, std::make_shared<IdleSession>());

  // A request that takes `d` of virtual time and answers `value`.
  std::function<Result<int>(mtp::Session&)> taking(Duration d, int value) {
    auto c = clock;
    return [c, d, value](mtp::Session&) -> Result<int> {
      c->sleep_for(d);
      return value;
    };
  }
};

using RequestDeadline = Fixture;

TEST_F(RequestDeadline, AnswerByTheDeadlineWinsAndLaterOneTimesOut) {
  struct Case {
    const char* label;
    Duration takes;
    bool answered;
  };
  const Case cases[] = {
      {"quick", 1ms, true},
      {"exactly_at_deadline", 30s, true},
      {"just_after_deadline", 30s + 1ns, false},
      {"long_after", 45s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<int> r = with_request_timeout<int>(core, taking(c.takes, 7));
    if (c.answered) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(*r, 7);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::TimedOut));
      EXPECT_EQ(r.error().display(), "MTP error: operation timed out");
    }
  }
}

TEST_F(RequestDeadline, RequestErrorsPassUnchanged) {
  const Result<int> r = with_request_timeout<int>(*core, [](mtp::Session& s) -> Result<int> {
    auto st = s.storage(1);
    if (!st) return fail(st.error());
    return 1;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::NotSupported));
}

TEST_F(RequestDeadline, TwoRequestsOfTwentyFiveSecondsEachSucceed) {
  EXPECT_EQ(with_request_timeout<int>(core, taking(25s, 1)).value_or(0), 1);
  EXPECT_EQ(with_request_timeout<int>(core, taking(25s, 2)).value_or(0), 2);
  EXPECT_EQ(clock->now(), TimePoint{50s});
}

TEST_F(RequestDeadline, QueueingBehindAnotherRequestDoesNotCount) {
  std::promise<void> held, release;
  auto release_f = release.get_future().share();
  std::thread holder([&] {
    core->run([&](mtp::Session&) {
      held.set_value();
      release_f.wait();
      return 0;
    });
  });
  held.get_future().wait();
  auto queued = std::async(std::launch::async, [&] { return with_request_timeout<int>(core, taking(5s, 3)); });
  clock->advance(100s);  // the other request holds the session all this while
  release.set_value();
  holder.join();
  const Result<int> r = queued.get();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, 3);
}

TEST_F(RequestDeadline, AbandonedRequestFinishesAloneAndIsDiscarded) {
  std::promise<void> running, release, finished;
  auto release_f = release.get_future().share();
  auto answer = std::async(std::launch::async, [&, release_f] {
    return with_request_timeout<int>(core, [&running, &finished, release_f](mtp::Session&) -> Result<int> {
      running.set_value();
      release_f.wait();
      finished.set_value();
      return 9;
    });
  });
  running.get_future().wait();  // the deadline is set: the request has the session
  clock->advance(31s);
  const Result<int> r = answer.get();  // returns while the request still runs
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::TimedOut));
  release.set_value();
  finished.get_future().wait();
  // The session is free again once the late request is done.
  EXPECT_EQ(with_request_timeout<int>(core, taking(1s, 4)).value_or(0), 4);
}

// Sets a promise when the test leaves, however it leaves, so that no request it started
// is left waiting for it (and no future's end waits for ever).
struct ReleaseAtEnd {
  std::promise<void>& release;
  bool done = false;
  void now() {
    if (!done) release.set_value();
    done = true;
  }
  ~ReleaseAtEnd() { now(); }
};

// Returns once `n` callers wait on the clock, or once `answer` is in (a caller that
// answered without waiting).
template <class T>
void until_waiting(const ManualClock& clock, std::size_t n, const std::future<T>& answer) {
  while (clock.waiting() < n && answer.wait_for(0s) != std::future_status::ready) std::this_thread::yield();
}

// A request the device never answers keeps the session: for the callers queued behind it
// the deadline runs from the moment its own passed, or from their own coming when that is
// later, so they time out too instead of waiting for ever; the line goes on once the
// device answers after all, also for a caller that comes in that very moment.
TEST_F(RequestDeadline, CallersBehindAHungRequestTimeOutToo) {
  std::promise<void> running, release, returning, go_on;
  auto release_f = release.get_future().share();
  auto go_on_f = go_on.get_future().share();
  std::future<Result<int>> hung, behind, late, next;
  {
    ReleaseAtEnd at_end{release};
    ReleaseAtEnd returned_at_end{go_on};
    hung = std::async(std::launch::async, [&, release_f, go_on_f] {
      return with_request_timeout<int>(core, [&running, &returning, release_f, go_on_f](mtp::Session&) -> Result<int> {
        running.set_value();
        release_f.wait();
        returning.set_value();
        go_on_f.wait();
        return 1;
      });
    });
    running.get_future().wait();
    behind = std::async(std::launch::async, [&] { return with_request_timeout<int>(core, taking(1s, 2)); });
    until_waiting(*clock, 2, behind);
    clock->advance(31s);  // t = 31 s: the hung request's own deadline (30 s) has passed
    ASSERT_EQ(hung.wait_for(10s), std::future_status::ready);
    // Comes while the request still hangs: it gets 30 s of its own, to t = 61 s.
    late = std::async(std::launch::async, [&] { return with_request_timeout<int>(core, taking(1s, 3)); });
    until_waiting(*clock, 2, late);
    clock->advance(30s);  // t = 61 s
    ASSERT_EQ(behind.wait_for(10s), std::future_status::ready) << "a caller behind the hung request waits for ever";
    EXPECT_NE(late.wait_for(0s), std::future_status::ready) << "a caller that came later lost its own 30 s";
    clock->advance(1s);
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);

    // The device answers at last; a request sent while its function returns is run.
    at_end.now();
    returning.get_future().wait();
    next = std::async(std::launch::async, [&] { return with_request_timeout<int>(core, taking(1s, 4)); });
    until_waiting(*clock, 1, next);
  }
  const Result<int> first = hung.get();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is_mtp(MtpErrorKind::TimedOut));
  for (auto* queued : {&behind, &late}) {
    const Result<int> r = queued->get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::TimedOut));
  }
  const Result<int> after = next.get();
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(*after, 4);
}

// The requests of a session run on one thread of the session's, not on one each; another
// session has its own, and the end of a session whose request the device holds neither
// waits for that request nor keeps a new session's requests waiting behind it.
TEST_F(RequestDeadline, OneThreadPerSessionAndNoneSharedAcrossSessions) {
  std::set<pid_t> threads;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(with_request_timeout<int>(core, [&threads](mtp::Session&) -> Result<int> {
      threads.insert(::gettid());
      return 0;
    }));
  }
  EXPECT_EQ(threads.size(), 1u);

  std::promise<void> running, release;
  auto release_f = release.get_future().share();
  ReleaseAtEnd at_end{release};
  auto hung = std::async(std::launch::async, [&, release_f] {
    return with_request_timeout<int>(core, [&running, release_f](mtp::Session&) -> Result<int> {
      running.set_value();
      release_f.wait();
      return 1;
    });
  });
  running.get_future().wait();
  clock->advance(31s);
  ASSERT_FALSE(hung.get());
  core.reset();  // the session ends while the device holds its request
  auto next = std::make_shared<SessionCore>(Env{nullptr, clock, nullptr}, std::make_shared<IdleSession>());
  auto answer = std::async(std::launch::async, [&] { return with_request_timeout<int>(next, taking(1ms, 6)); });
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the new session waits behind the old one";
  EXPECT_EQ(answer.get().value_or(0), 6);
}

TEST(RequestDeadlineRange, NoDeadlineWhenItWouldOverflowTheClock) {
  EXPECT_EQ(detail::request_deadline(TimePoint{}), TimePoint{30s});
  EXPECT_EQ(detail::request_deadline(TimePoint::max() - 1s), std::nullopt);
  EXPECT_EQ(detail::request_deadline(TimePoint::max() - 30s), std::nullopt);
  EXPECT_EQ(detail::request_deadline(TimePoint::max() - 31s), TimePoint::max() - 1s);
}

TEST(RequestDeadlineRange, RunsOnTheSystemClock) {
  auto core = std::make_shared<SessionCore>(Env{nullptr, system_clock(), nullptr}, std::make_shared<IdleSession>());
  EXPECT_EQ(with_request_timeout<int>(core, [](mtp::Session&) -> Result<int> { return 5; }).value_or(0), 5);
  EXPECT_TRUE(with_request_timeout<void>(*core, [](mtp::Session&) -> Status { return {}; }).has_value());
}

}  // namespace
}  // namespace porvale::engine
