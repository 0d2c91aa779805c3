/*
 * Keeps the list of cancellation tokens of running transfers behind one mutex. A CancelGuard adds
 * its token when built and removes it when destroyed, while the stop calls only trip tokens and
 * leave the list alone.
 */
#include "transfers/running/active_transfers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "logging/log_targets.hpp"

namespace porvale::app::transfers {

namespace {
constexpr std::string_view kTarget = logging::kAppTarget;
}

void ActiveTransfers::add(const engine::Cancel& token) {
  std::lock_guard lk(mu_);
  tokens_.push_back(token);
  // The lock orders this against stop_for_exit: a token is either in the list when that loop runs,
  // or it sees the flag here.
  if (exiting_) token.cancel();
}

void ActiveTransfers::remove(const engine::Cancel& token) {
  std::lock_guard lk(mu_);
  std::erase_if(tokens_, [&](const engine::Cancel& t) { return t.same_as(token); });
}

void ActiveTransfers::cancel_all(engine::Logger& logger) {
  std::lock_guard lk(mu_);
  if (tokens_.empty()) return;
  engine::log(logger, engine::Level::Info, kTarget,
              fmt::format("the user asked to stop {} running Transfer(s)", tokens_.size()));
  for (const auto& t : tokens_) t.cancel();
}

void ActiveTransfers::stop_for_exit(engine::Logger& logger) {
  std::lock_guard lk(mu_);
  // Set before the empty check, so an exit with nothing running still stops a transfer that
  // registers later.
  exiting_ = true;
  if (tokens_.empty()) return;
  engine::log(logger, engine::Level::Info, kTarget,
              fmt::format("the window closed; stopping {} running Transfer(s)", tokens_.size()));
  for (const auto& t : tokens_) t.cancel();
}

std::size_t ActiveTransfers::size() const {
  std::lock_guard lk(mu_);
  return tokens_.size();
}

CancelGuard::CancelGuard(std::shared_ptr<ActiveTransfers> registry, engine::Cancel cancel)
    : registry_(std::move(registry)), cancel_(std::move(cancel)) {
  registry_->add(cancel_);
}

// Moving the pointer leaves the other guard's registry null, so its destructor removes nothing and
// the token stays registered until this guard ends.
CancelGuard::CancelGuard(CancelGuard&& other) noexcept
    : registry_(std::move(other.registry_)), cancel_(other.cancel_) {}

CancelGuard::~CancelGuard() {
  if (registry_) registry_->remove(cancel_);
}

void cancel_transfer(ActiveTransfers& active, engine::Logger& logger) { active.cancel_all(logger); }

void remove_abandoned_scratch_files(const engine::Env& env) {
  if (!env.staged_files) return;
  const std::size_t removed = env.staged_files->remove_all();
  if (removed == 0) return;
  engine::log(env.log(), engine::Level::Info, kTarget,
              fmt::format("the exit removed {} unfinished download file(s) of Transfers that did not stop in time",
                          removed));
}

}  // namespace porvale::app::transfers
