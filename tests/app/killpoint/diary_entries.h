#pragma once
// The entries every password test writes: a word of each must never reach a file in the
// clear while the diary is locked.
#include <QDate>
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
