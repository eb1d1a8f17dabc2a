#pragma once
// Steps the printing tests share: entries stored and days shown through the main window,
// as a user's typing, Save and day buttons would.
#include <QByteArray>
#include <QDate>
#include <QLocale>

#include "Main.h"
#include "richtext/wprichtext.h"

inline void ShowDay(TMainScreen* w, const QDate& day) {
  w->CurrentDate = day;
  w->FindDateRecord();
  w->LoadRichText();
}

inline void StoreEntry(TMainScreen* w, const QDate& day, const QByteArray& text) {
  ShowDay(w, day);
  w->WPRichText1->loadFromBytes(text);
  w->WPRichText1->changed();
  w->SaveButtonClick(w);
}

// A day as the print titles and headings show it.
inline QString LongDate(const QDate& d) {
  return QLocale::system().toString(d, QLocale::LongFormat);
}
