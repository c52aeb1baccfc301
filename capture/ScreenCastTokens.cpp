/*
 * Holds one process-wide store pointer, read and replaced atomically; the store itself is never
 * deleted here, so its owner must outlive its use.
 */
#include "capture/ScreenCastTokens.h"

#include <atomic>

namespace lumo {

namespace {

std::atomic<TScreenCastTokenStore *> tokenStore{nullptr};

}  // namespace

TScreenCastTokenStore *ScreenCastTokenStore() {
  return tokenStore.load(std::memory_order_acquire);
}

void SetScreenCastTokenStore(TScreenCastTokenStore *store) {
  tokenStore.store(store, std::memory_order_release);
}

}  // namespace lumo
