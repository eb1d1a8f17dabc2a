#pragma once
#include <QByteArray>
#include <QString>

#include "richtext/rtf.h"

namespace richtext {

// The Windows code page of an RTF \fcharset value; 0 for "the document's code page".
int codePageOfCharset(int charset);

// Decodes bytes of a Windows code page; unknown code pages read as 1252.
QString decodeCodePage(int codePage, const QByteArray& bytes);

}  // namespace richtext
