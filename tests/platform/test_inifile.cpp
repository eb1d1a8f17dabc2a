/*
 * Checks TIniFile against real files in a temporary folder that is made anew for each test. Tests
 * plant exact bytes with writeRaw or start with no file, work through a TIniFile on the same path,
 * and compare the strings it returns or the bytes readRaw finds afterwards. Between them they pin
 * the parsing rules, the layout and permissions of a written file, the one-byte character encoding
 * and the error raised when a write cannot be done.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include <sys/stat.h>

#include "platform/inifile.h"

using platform::TIniFile;

namespace {

class IniFileTest : public testing::Test {
 protected:
  QString path(const QString& name = QStringLiteral("DL.INI")) const { return dir_.filePath(name); }
  // ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
  // test body still runs on.
  void writeRaw(const QByteArray& bytes) {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened gives the same empty bytes as an empty file.
  QByteArray readRaw() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
};

TEST_F(IniFileTest, MissingFileReadsDefaultAndIsNotCreated) {
  TIniFile ini(path());
  EXPECT_EQ(ini.readString("Security", "Password", "dflt"), "dflt");
  EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, ReadingTrimsStripsOneQuotePairAndMatchesNamesInAnyCase) {
  // [Other] comes first with its own Password, so a lookup that ignored sections would answer
  // "other". The wanted header has blanks outside and inside its brackets and must still match.
  writeRaw(
      "; a comment=not a key\r\n"
      "[Other]\r\n"
      "Password=other\r\n"
      " [ security ] \r\n"
      "plain=abc\r\n"
      "  padded  =   a b   \r\n"
      "dq=\"  quoted  \"\r\n"
      "sq='x'\r\n"
      "twice=\"\"x\"\"\r\n"
      "unbalanced=\"x\r\n"
      "lone=\"\r\n"
      "empty=\r\n"
      "PASSWORD=secret\r\n"
      "eq=a=b\r\n"
      ";hidden=1\r\n");
  TIniFile ini(path());
  // Blanks go first, then one pair of matching quotes: ""x"" keeps its inner pair, and blanks
  // inside quotes survive. A lone quote is both first and last character, yet it is no pair and
  // stays.
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"plain", "abc"}, {"padded", "a b"},       {"dq", "  quoted  "},
      {"sq", "x"},      {"twice", "\"x\""},      {"unbalanced", "\"x"},
      {"lone", "\""},   {"empty", ""},           {"password", "secret"},
      {"eq", "a=b"},    {"hidden", "<default>"}, {"missing", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.readString("SECURITY", c.key, "<default>"), QString::fromLatin1(c.expected))
        << c.key;
  EXPECT_EQ(ini.readString("Nowhere", "plain", "<default>"), "<default>");
}

TEST_F(IniFileTest, FirstWriteCreatesFileSectionAndKey) {
  TIniFile ini(path());
  ini.writeString("Security", "Password", "");
  EXPECT_EQ(readRaw(), "[Security]\nPassword=\n");
  EXPECT_EQ(ini.readString("Security", "Password", "<default>"), "");
}

TEST_F(IniFileTest, ANewFileIsTheOwnersAloneAndARewriteKeepsItsPermissions) {
  // Keeps the permission bits without the file type; a failed stat gives 0, which neither
  // expectation accepts.
  auto mode = [this] {
    struct stat st {};
    return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? unsigned(st.st_mode & 07777)
                                                                   : 0u;
  };
  TIniFile ini(path());
  ini.writeString("Security", "Password", "a");
  EXPECT_EQ(mode(), 0600u);
  // 0640 differs from the 0600 of a new file, so a rewrite that fell back to the creation mode
  // would show.
  ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
  ini.writeString("Security", "Password", "b");
  EXPECT_EQ(mode(), 0640u);
}

TEST_F(IniFileTest, WriteReplacesOrAddsTheKeyAndKeepsEveryOtherLine) {
  writeRaw("; notes\r\n[Security]\r\nPassword=old\r\n\r\n[View]\r\nZoom=100\r\n");
  TIniFile ini(path());
  ini.writeString("security", "PASSWORD", "new");
  ini.writeString("Security", "Hint", "h");
  ini.writeString("Print", "Copies", "2");
  // Added lines take the CRLF endings already in the file. Hint goes behind the last key of its
  // section, ahead of the blank line, and the unknown section Print goes to the end.
  EXPECT_EQ(readRaw(),
            "; notes\r\n[Security]\r\nPassword=new\r\nHint=h\r\n\r\n[View]\r\nZoom=100\r\n"
            "[Print]\r\nCopies=2\r\n");
}

TEST_F(IniFileTest, EveryByteSizedCharacterRoundTripsAsOneByte) {
  QString value;
  for (int c = 1; c <= 0xFF; ++c)
    if (c != '\r' && c != '\n') value += QChar(c);
  value = QLatin1Char('x') + value + QLatin1Char('x');  // no blanks or quotes at the ends
  TIniFile ini(path());
  ini.writeString("Security", "Password", value);
  EXPECT_EQ(ini.readString("Security", "Password", ""), value);
  // One byte for each character, also from 0x80 up, where UTF-8 would need two.
  EXPECT_EQ(readRaw(), "[Security]\nPassword=" + value.toLatin1() + "\n");
}

TEST_F(IniFileTest, FailedWriteThrowsUnableToWriteAndLeavesTheFile) {
  writeRaw("[Security]\nPassword=keep\n");
  TIniFile ini(path());
  // Line breaks would split the entry in two, and the euro sign, U+20AC, lies above 0xFF and has
  // no Latin-1 byte.
  const QString unstorable[] = {QStringLiteral("two\nlines"), QStringLiteral("cr\r"),
                                QString(QChar(0)), QStringLiteral("\u20ac")};
  for (const QString& value : unstorable) {
    try {
      ini.writeString("Security", "Password", value);
      ADD_FAILURE() << "no error for " << value.toStdString();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Unable to write to " + path().toStdString());
    }
  }
  EXPECT_EQ(readRaw(), "[Security]\nPassword=keep\n");

  // A folder that does not exist.
  const QString gone = dir_.filePath("no/such/folder/DL.INI");
  try {
    TIniFile(gone).writeString("Security", "Password", "x");
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "Unable to write to " + gone.toStdString());
  }
}

}  // namespace
