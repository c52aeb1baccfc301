/*
 * Holds one function-local text, built on the first call and shared by reference.
 */
#include "engine/options/ParserMessage.h"

namespace lumo {

std::string &ParserMessage() {
  static std::string message;
  return message;
}

}  // namespace lumo
