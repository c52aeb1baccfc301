/*
 * Holds the pointer through which the program shares one information object, the object's guarded
 * setters, and the helpers that build version text.
 */
#include "recorder/GlobalObject.h"

namespace lumo {

namespace {
// Not owned: whoever sets it must reset it to nullptr before destroying the object.
TGlobalObject *globalObject = nullptr;
}  // namespace

void TGlobalObject::SethelpUrl(const std::string &value) {
  if (!value.empty()) helpUrl_ = value;
}

void TGlobalObject::SetiniFileName(const std::string &value) {
  if (value.size() > 3) iniFileName_ = value;
}

void TGlobalObject::SetappName(const std::string &value) {
  if (!value.empty()) appName_ = value;
}

void TGlobalObject::SetversionText(const std::string &value) {
  if (!value.empty()) versionText_ = value;
}

void TGlobalObject::SetproductUrl(const std::string &value) {
  if (!value.empty()) productUrl_ = value;
}

TGlobalObject *GlobalObject() {
  return globalObject;
}

void SetGlobalObject(TGlobalObject *object) {
  globalObject = object;
}

std::string RightStr(std::string_view text, size_t count) {
  // Comparing first keeps the subtraction from wrapping below zero. For "abcdef" and 3 the
  // substring starts at 6 - 3 = 3, giving "def".
  return std::string(count >= text.size() ? text : text.substr(text.size() - count));
}

std::string BuildVersionText(int major, int minor, int release, int build) {
  return " " + std::to_string(major) + "." + std::to_string(minor) + std::to_string(release) + std::to_string(build) +
         " ";
}

std::string ProgramVersionText() {
  return BuildVersionText(LUMO_VERSION_MAJOR, LUMO_VERSION_MINOR, LUMO_VERSION_PATCH, LUMO_VERSION_TWEAK);
}

}  // namespace lumo
