#pragma once
// The settings store: an INI file opened by path, read and written key by key. Main thread only.
//
// Nothing is cached: every read parses the file as it is on disk, and every write rewrites the file
// before it returns, so a write is visible to the next read of any TIniFile on the same path.
// Section and key names compare without regard to ASCII case; a missing file, section or key reads
// as the caller's default, and the first write creates the file. Any value survives a write and a
// read: one with a line break (or one in double quotes) is stored quoted with backslash escapes. A
// UTF-8 byte order mark at the start of the file is skipped.

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumo {

// Raised by a write that cannot reach the disk; the text is "Unable to write to <path>".
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Integer text as the store reads it: optional sign, decimal or hexadecimal after "$", "0x" or "0X",
// surrounding blanks ignored. Returns false for anything else or a value out of the 32-bit range.
bool TryParseInteger(std::string_view text, int &value);

// Equality ignoring the case of ASCII letters, as sections, keys and colour names compare.
bool SameText(std::string_view a, std::string_view b);

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string &FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // Any integer other than 0 is true; a value that is not an integer gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // Written as "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  std::string fileName_;
};

}  // namespace lumo
