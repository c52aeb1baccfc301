#pragma once
// Pending partial lines of FFmpeg's log hook, one per thread, so that lines written piecewise by
// different threads do not mix. Any thread may look up its item; a thread only touches the text of
// its own item, so the texts need no lock of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumo {

class TLogList {
 public:
  TLogList() = default;
  ~TLogList();
  TLogList(const TLogList &) = delete;
  TLogList &operator=(const TLogList &) = delete;

  // The pending text of threadId; an unknown thread gets a new item with empty text. Items live as
  // long as the list, so the reference stays valid.
  std::string &Pending(uint32_t threadId);

 private:
  struct TItem {
    uint32_t threadId;
    std::string text;
    std::unique_ptr<TItem> next;
  };
  std::mutex itemsLock_;
  std::unique_ptr<TItem> newest_;
};

}  // namespace lumo
