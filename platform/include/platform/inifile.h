#pragma once
// A Windows-style initialisation file: "[section]" lines, "key=value" lines beneath them.
// The file holds one byte per character (Latin-1), so any value of byte-sized characters
// comes back exactly as it went in.
#include <QString>

namespace platform {

class TIniFile {
 public:
  // The file need not exist; nothing is read or created until it is used.
  explicit TIniFile(QString fileName);

  const QString& fileName() const { return fileName_; }

  // The value of key in section, blanks trimmed at both ends and one pair of enclosing
  // quotes (" or ') removed; defaultValue when the file, the section or the key is missing.
  // Section and key names match regardless of case.
  QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

  // Sets key in section to value, creating the file, the section and the key as needed and
  // keeping every other line. The file is replaced as a whole, so a failed write leaves
  // the old content. Throws std::runtime_error("Unable to write to <file name>") when the
  // file cannot be written or when the section, key or value cannot be stored in it (a line
  // break, a NUL, a character beyond U+00FF, "]" in a section name, "=" in a key).
  void writeString(const QString& section, const QString& key, const QString& value);

 private:
  QString fileName_;
};

}  // namespace platform
