/*
 * Lets a command be answered later and from any copy of the reply: the copies share one Pending,
 * the first answer wins, and if none came, destroying the last copy rejects the call.
 */
#include "frame/later_reply.hpp"

#include <mutex>
#include <string>
#include <utility>

namespace porvale::app::frame {

struct LaterReply::Pending {
  explicit Pending(shell::Reply r) : reply(std::move(r)) {}
  ~Pending() {
    if (reply) reply(tl::unexpected(std::string(kReplyDropped)));
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  std::mutex mu;
  shell::Reply reply;  // empty once answered
};

LaterReply::LaterReply(shell::Reply reply) : pending_(std::make_shared<Pending>(std::move(reply))) {}

void LaterReply::operator()(shell::CommandResult result) const {
  shell::Reply reply;
  {
    std::lock_guard lk(pending_->mu);
    // Taking the reply out empties it, so later calls and the destructor do nothing.
    reply = std::exchange(pending_->reply, nullptr);
  }
  // Outside the lock: the shell may answer inline.
  if (reply) reply(std::move(result));
}

}  // namespace porvale::app::frame
