#include "recorder/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/FreeWith.h"

namespace lumo {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The file as lines without their line ends; a missing or unreadable file has none.
std::vector<std::string> ReadLines(const std::string &fileName) {
  std::vector<std::string> lines;
  std::ifstream in(fileName, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors that save UTF-8 with a byte order mark put it before the first section.
    if (lines.empty() && line.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) line.erase(0, kUtf8Bom.size());
    lines.push_back(std::move(line));
  }
  return lines;
}

// A value is one line of the file. One that holds a line break, or that stands in double quotes
// itself, is written in double quotes with \\, \", \r and \n for its backslashes, quotes and breaks;
// every other value is written as it is, as the file has always held them.
bool NeedsQuotes(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

std::string Encoded(std::string_view value) {
  if (!NeedsQuotes(value)) return std::string(value);
  std::string text = "\"";
  for (char c : value) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      default: text += c;
    }
  }
  return text + "\"";
}

std::string Decoded(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  std::string value;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      value += inner[i];
      continue;
    }
    switch (inner[i + 1]) {
      case '\\': value += '\\'; break;
      case '"': value += '"'; break;
      case 'r': value += '\r'; break;
      case 'n': value += '\n'; break;
      default: value += inner[i]; continue;
    }
    ++i;
  }
  return value;
}

// "[name]" gives the name; any other line gives false.
bool SectionName(std::string_view line, std::string_view &name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// "key=value" gives both (the key without surrounding blanks, the value verbatim).
bool KeyValue(std::string_view line, std::string_view &key, std::string_view &value) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  if (key.empty() || key.front() == ';') return false;
  value = line.substr(eq + 1);
  return true;
}

// A settings file created here is readable by all and writable by its owner, as a text editor
// would create it (the process umask still applies).
constexpr mode_t kNewFileMode = 0666;

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool TryParseInteger(std::string_view text, int &value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // Hexadecimal texts may spell the full 32-bit pattern ("$FFFFFFFF" is -1).
  if (base == 16 && !negative && magnitude <= UINT_MAX) {
    value = static_cast<int>(static_cast<unsigned>(magnitude));
    return true;
  }
  const long long signedValue = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (magnitude > static_cast<unsigned long long>(INT_MAX) + 1 || signedValue < INT_MIN || signedValue > INT_MAX)
    return false;
  value = static_cast<int>(signedValue);
  return true;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  bool inSection = false;
  for (const std::string &line : ReadLines(fileName_)) {
    std::string_view name, k, v;
    if (SectionName(line, name)) {
      inSection = SameText(name, section);
    } else if (inSection && KeyValue(line, k, v) && SameText(k, key)) {
      return Decoded(v);
    }
  }
  return std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  int value = 0;
  return TryParseInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::vector<std::string> lines = ReadLines(fileName_);
  const std::string entry = std::string(key) + "=" + Encoded(value);

  // Replace the key where it stands, else append it after the last entry of its section, else add
  // the section at the end.
  bool inSection = false, found = false, sectionSeen = false;
  size_t insertAt = lines.size();
  for (size_t i = 0; i < lines.size() && !found; ++i) {
    std::string_view name, k, v;
    if (SectionName(lines[i], name)) {
      if (inSection) break;
      inSection = SameText(name, section);
      if (inSection) {
        sectionSeen = true;
        insertAt = i + 1;
      }
    } else if (inSection && KeyValue(lines[i], k, v)) {
      if (SameText(k, key)) {
        lines[i] = entry;
        found = true;
      } else {
        insertAt = i + 1;
      }
    } else if (inSection && !Trim(lines[i]).empty()) {
      insertAt = i + 1;
    }
  }
  if (!found) {
    if (sectionSeen) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }

  std::ostringstream text;
  for (const std::string &line : lines) text << line << '\n';
  const std::string bytes = text.str();

  // A new file beside the old one replaces it in one step, so a failed write never leaves half a file.
  const std::string failure = "Unable to write to " + fileName_;
  std::string temporary = fileName_ + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw EIniFileException(failure);
  struct stat old {};
  const mode_t mode = stat(fileName_.c_str(), &old) == 0 ? (old.st_mode & 07777) : (kNewFileMode & ~CurrentUmask());
  std::unique_ptr<std::FILE, TFreeWith<std::fclose>> out(fdopen(descriptor, "wb"));
  if (!out) {
    close(descriptor);
    unlink(temporary.c_str());
    throw EIniFileException(failure);
  }
  const bool written = fchmod(descriptor, mode) == 0 &&
                       std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                       std::fclose(out.release()) == 0;
  if (!written || std::rename(temporary.c_str(), fileName_.c_str()) != 0) {
    unlink(temporary.c_str());
    throw EIniFileException(failure);
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace lumo
