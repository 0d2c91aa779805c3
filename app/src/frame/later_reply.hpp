// The reply of a command that answers after its runner has returned (a question waiting
// for the user): the work keeps it and answers once, from any thread, without holding a
// worker meanwhile.
#pragma once

#include <memory>
#include <string_view>

#include "shell/shell.hpp"

namespace porvale::app::frame {

// The answer when every holder let go of a reply without answering: the page's call
// never waits for an answer that can no longer come.
inline constexpr std::string_view kReplyDropped = "channel closed";

// Copies share one reply. The first answer goes to the page and later ones are dropped;
// when the last copy goes unanswered, the call fails with kReplyDropped.
class LaterReply {
 public:
  explicit LaterReply(shell::Reply reply);
  void operator()(shell::CommandResult result) const;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

}  // namespace porvale::app::frame
