#pragma once
// The entries every password test writes: a word of each must never reach a file in the
// clear while the diary is locked.
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

inline const std::vector<std::pair<QDate, QString>>& SecretEntries() {
  static const std::vector<std::pair<QDate, QString>> entries = {
      {QDate(2024, 3, 5), QStringLiteral("Today the aardvark sang")},
      {QDate(2024, 3, 4), QStringLiteral("Yesterday a bluebell opened")},
      {QDate(2023, 12, 24), QStringLiteral("Christmas cormorant dinner")},
  };
  return entries;
}

// The bytes a text takes in a file: UTF-8, Latin-1 and UTF-16 in either byte order.
inline std::vector<QByteArray> EncodedForms(const QString& s) {
  QByteArray le, be;
  for (const QChar c : s) {
    le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  }
  return {s.toUtf8(), s.toLatin1(), le, be};
}

// A word of every secret entry, in each of its forms.
inline std::vector<QByteArray> SecretEntryWords() {
  std::vector<QByteArray> words;
  for (const char* w : {"aardvark", "bluebell", "cormorant"})
    for (QByteArray& f : EncodedForms(QString::fromLatin1(w))) words.push_back(std::move(f));
  return words;
}

// The name of a file in `folder` (hidden ones and a stopped rewrite's included) that holds
// one of `needles`; empty when none does.
inline QString FileHoldingAny(const QString& folder, const std::vector<QByteArray>& needles) {
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    for (const QByteArray& n : needles)
      if (bytes.contains(n)) return name;
  }
  return {};
}
