#pragma once
// The help file and its viewer.
//
// A help file is UTF-8 HTML cut into topics. Each topic starts with a line holding only
//   <!-- topic NUMBER: TITLE -->
// and runs to the next such line; text before the first topic is ignored, so the file can
// open with a page heading when read as a whole. A link "#NUMBER" inside a topic leads to
// that topic.
#include <QString>
#include <map>
#include <optional>

class QTextBrowser;
class QWidget;

namespace platform {

struct HelpTopic {
  QString title;
  QString html;
};

class HelpFile {
 public:
  static HelpFile parse(const QString& text);
  // std::nullopt when the file cannot be read.
  static std::optional<HelpFile> load(const QString& fileName);

  const HelpTopic* topic(int context) const;
  const std::map<int, HelpTopic>& topics() const { return topics_; }

 private:
  std::map<int, HelpTopic> topics_;
};

// Opens (or raises) the help window on the given context of the file. Reports a missing
// file or context in a message box.
void showHelp(const QString& fileName, int context);

}  // namespace platform
