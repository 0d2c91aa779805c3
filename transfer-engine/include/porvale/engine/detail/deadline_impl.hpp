// with_request_timeout: the request becomes a job of the session's request line, which
// runs it on its thread while the caller waits there under the deadline. The job holds
// the request and, once run, its result; an abandoned job finishes on the line alone and
// its result is dropped with it.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace porvale::engine {
namespace detail {

template <class T>
class RequestJob final : public LineJob {
 public:
  explicit RequestJob(std::function<Result<T>(mtp::Session&)> request) : request_(std::move(request)) {}
  void run(mtp::Session& session) override {
    // Nothing may leave the line's thread: a request that throws answers with the words.
    try {
      result.emplace(request_(session));
    } catch (const std::exception& e) {
      result.emplace(fail(EngineError::other(e.what())));
    } catch (...) {
      result.emplace(fail(EngineError::other("the request failed")));
    }
  }
  std::optional<Result<T>> result;

 private:
  std::function<Result<T>(mtp::Session&)> request_;
};

}  // namespace detail

template <class T>
Result<T> with_request_timeout(SessionCore& core, std::function<Result<T>(mtp::Session&)> request) {
  auto job = std::make_shared<detail::RequestJob<T>>(std::move(request));
  if (auto waited = core.request_line().run(job); !waited) return fail(waited.error());
  return std::move(*job->result);
}

template <class T>
Result<T> with_request_timeout(const std::shared_ptr<SessionCore>& core,
                               std::function<Result<T>(mtp::Session&)> request) {
  return with_request_timeout<T>(*core, std::move(request));
}

}  // namespace porvale::engine
