#pragma once
// The application-wide information object and its unit-level reference. Main thread only.

#include <string>
#include <string_view>

namespace lumo {

class TGlobalObject {
 public:
  const std::string &helpUrl() const { return helpUrl_; }
  const std::string &iniFileName() const { return iniFileName_; }
  const std::string &appName() const { return appName_; }
  const std::string &versionText() const { return versionText_; }
  const std::string &productUrl() const { return productUrl_; }

  // Each setter keeps the old value when handed an empty one.
  void SethelpUrl(const std::string &value);
  // A settings path of 3 characters or fewer cannot name a file and is ignored.
  void SetiniFileName(const std::string &value);
  void SetappName(const std::string &value);
  void SetversionText(const std::string &value);
  void SetproductUrl(const std::string &value);

 private:
  std::string helpUrl_;
  std::string iniFileName_;
  std::string appName_;
  std::string versionText_;
  std::string productUrl_;
};

// The instance of the running main window, or nullptr before its creation and after its close.
TGlobalObject *GlobalObject();
void SetGlobalObject(TGlobalObject *object);

// The last count characters of text (all of it when shorter).
std::string RightStr(std::string_view text, size_t count);

// " major.minorreleasebuild ": 3.6.0.17 gives " 3.6017 ".
std::string BuildVersionText(int major, int minor, int release, int build);
// The version compiled into the program.
std::string ProgramVersionText();

}  // namespace lumo
