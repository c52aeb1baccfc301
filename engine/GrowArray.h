#pragma once
// Growing the transcoder's arrays, one element at a time, with the two failures every caller
// reports the same way.

#include <climits>
#include <new>
#include <vector>

#include "engine/FFmpegException.h"

namespace lumo {

// Enlarges a to newCount value-initialised (zero) elements; a count not above the current one
// leaves a unchanged. Raises FFmpegException "Array too big." or "Could not alloc buffer.".
template <class T>
std::vector<T> &GrowArray(std::vector<T> &a, size_t newCount) {
  if (newCount <= a.size()) return a;
  if (newCount >= static_cast<size_t>(INT_MAX) / sizeof(T)) throw FFmpegException("Array too big.");
  try {
    a.resize(newCount);
  } catch (const std::bad_alloc &) {
    throw FFmpegException("Could not alloc buffer.");
  } catch (const std::length_error &) {
    throw FFmpegException("Could not alloc buffer.");
  }
  return a;
}

// Appends one zero element and returns it.
template <class T>
T &GrowArrayByOne(std::vector<T> &a) {
  GrowArray(a, a.size() + 1);
  return a.back();
}

}  // namespace lumo
