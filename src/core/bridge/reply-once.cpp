// Exactly one reply per message, whatever a handler does with its responder.
#include <iostream>
#include <memory>

#include "core/bridge/table.h"

namespace qvn {
namespace {

class Once {
 public:
  explicit Once(std::function<void(const BridgeTable::Reply&)> send) : send_(std::move(send)) {}
  ~Once() {
    if (!send_) return;
    std::cerr << "[qvn] 命令に返事がないまま終わりました" << std::endl;
    deliver(BridgeTable::Reply::fail(BridgeTable::droppedText));
  }
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  void deliver(const BridgeTable::Reply& reply) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(reply);
  }

 private:
  std::function<void(const BridgeTable::Reply&)> send_;
};

}  // namespace

BridgeTable::Respond BridgeTable::once(std::function<void(const Reply&)> send) {
  auto state = std::make_shared<Once>(std::move(send));
  return [state](Reply reply) { state->deliver(reply); };
}

}  // namespace qvn
