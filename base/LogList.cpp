#include "base/LogList.h"

namespace lumo {

TLogList::~TLogList() {
  // Unlink one by one: a recursive unique_ptr chain would recurse once per thread ever seen.
  while (newest_) newest_ = std::move(newest_->next);
}

std::string &TLogList::Pending(uint32_t threadId) {
  std::lock_guard lock(itemsLock_);
  for (TItem *item = newest_.get(); item; item = item->next.get()) {
    if (item->threadId == threadId) return item->text;
  }
  auto item = std::make_unique<TItem>(TItem{threadId, std::string(), std::move(newest_)});
  newest_ = std::move(item);
  return newest_->text;
}

}  // namespace lumo
