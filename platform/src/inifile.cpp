#include "platform/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace platform {
namespace {

struct Lines {
  QStringList lines;
  QString eol = QStringLiteral("\n");
};

// Reads the file as lines of byte-sized characters; false when it exists but cannot be read.
bool readLines(const QString& fileName, Lines& out, bool& exists) {
  QFile file(fileName);
  exists = file.exists();
  if (!exists) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  if (bytes.contains("\r\n")) out.eol = QStringLiteral("\r\n");
  const QString text = QString::fromLatin1(bytes);
  out.lines = text.split(QLatin1Char('\n'));
  // A final line break ends the last line rather than starting an empty one.
  if (!out.lines.isEmpty() && out.lines.last().isEmpty()) out.lines.removeLast();
  for (QString& line : out.lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return true;
}

// The name of a "[section]" line; nothing when the line is not one.
std::optional<QString> sectionOf(const QString& line) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('['))) return std::nullopt;
  const qsizetype close = t.indexOf(QLatin1Char(']'));
  if (close < 0) return std::nullopt;
  return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line) {
  const QString t = line.trimmed();
  return t.startsWith(QLatin1Char(';'));
}

// Splits a "key=value" line; false when the line holds no key.
bool keyValueOf(const QString& line, QString& key, QString& value) {
  if (isComment(line)) return false;
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0) return false;
  key = line.left(eq).trimmed();
  value = line.mid(eq + 1);
  return !key.isEmpty();
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool storable(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
      return false;
  return true;
}

}  // namespace

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString TIniFile::readString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  Lines file;
  bool exists = false;
  if (!readLines(fileName_, file, exists) || !exists) return defaultValue;
  bool inSection = false;
  for (const QString& line : file.lines) {
    if (const auto name = sectionOf(line)) {
      inSection = sameName(*name, section.trimmed());
      continue;
    }
    QString k, v;
    if (!inSection || !keyValueOf(line, k, v) || !sameName(k, key.trimmed())) continue;
    v = v.trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
      v = v.mid(1, v.size() - 2);
    return v;
  }
  return defaultValue;
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value) {
  const std::runtime_error failure(("Unable to write to " + fileName_).toStdString());
  const QString sec = section.trimmed();
  const QString k = key.trimmed();
  if (sec.isEmpty() || k.isEmpty() || !storable(sec) || !storable(k) || !storable(value) ||
      sec.contains(QLatin1Char(']')) || k.contains(QLatin1Char('=')) ||
      k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
    throw failure;

  Lines file;
  bool exists = false;
  if (!readLines(fileName_, file, exists)) throw failure;

  const QString newLine = k + QLatin1Char('=') + value;
  qsizetype sectionStart = -1;   // index of the section's header line
  qsizetype lastInSection = -1;  // last non-blank line of the section
  bool done = false;
  bool inSection = false;
  for (qsizetype i = 0; i < file.lines.size() && !done; ++i) {
    const QString& line = file.lines[i];
    if (const auto name = sectionOf(line)) {
      if (inSection) break;  // the section ended without the key
      inSection = sameName(*name, sec);
      if (inSection) sectionStart = lastInSection = i;
      continue;
    }
    if (!inSection) continue;
    if (!line.trimmed().isEmpty()) lastInSection = i;
    QString lk, lv;
    if (keyValueOf(line, lk, lv) && sameName(lk, k)) {
      file.lines[i] = lk + QLatin1Char('=') + value;
      done = true;
    }
  }
  if (!done) {
    if (sectionStart >= 0) {
      file.lines.insert(lastInSection + 1, newLine);
    } else {
      file.lines << QLatin1Char('[') + sec + QLatin1Char(']') << newLine;
    }
  }

  // A new settings file is its owner's alone (it keeps the password's verifier); a
  // rewrite keeps the permissions the file has.
  const bool isNew = !QFile::exists(fileName_);
  QSaveFile out(fileName_);
  if (!out.open(QIODevice::WriteOnly)) throw failure;
  if (isNew && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) throw failure;
  const QByteArray bytes = (file.lines.join(file.eol) + file.eol).toLatin1();
  if (out.write(bytes) != bytes.size() || !out.commit()) throw failure;
}

}  // namespace platform
