/*
 * Cuts a help text into numbered HTML topics and shows one at a time in a browser window. A
 * request loads and parses the file, checks that the topic exists, and only then replaces the
 * window left from an earlier request. The window owns its parsed file, so links between topics
 * need no further reading.
 */
#include "platform/help.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/messagebox.h"

namespace platform {

// A marker fills its own line: "<!-- topic 12: Saving -->" gives context 12 and title "Saving",
// and its body runs to the next marker or the end of the text. Text ahead of the first marker is
// dropped; a repeated number keeps the last body.
HelpFile HelpFile::parse(const QString& text) {
  static const QRegularExpression marker(
      QStringLiteral(R"(^[ \t]*<!--[ \t]*topic[ \t]+(\d+)[ \t]*:?[ \t]*(.*?)[ \t]*-->[ \t]*\r?$)"),
      QRegularExpression::MultilineOption);
  HelpFile file;
  auto it = marker.globalMatch(text);
  int context = -1;
  QString title;
  qsizetype bodyStart = 0;
  auto finish = [&](qsizetype end) {
    if (context >= 0) file.topics_[context] = {title, text.mid(bodyStart, end - bodyStart)};
  };
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    finish(m.capturedStart());
    bool ok = false;
    context = m.captured(1).toInt(&ok);
    // A number too large for int drops its body too, since finish() stores nothing for -1.
    if (!ok) context = -1;
    title = m.captured(2);
    bodyStart = m.capturedEnd();
  }
  finish(text.size());
  return file;
}

std::optional<HelpFile> HelpFile::load(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return parse(QString::fromUtf8(f.readAll()));
}

// The pointer leads into topics_, so it must not outlive this object.
const HelpTopic* HelpFile::topic(int context) const {
  const auto it = topics_.find(context);
  return it == topics_.end() ? nullptr : &it->second;
}

namespace {

class HelpWindow : public QWidget {
 public:
  explicit HelpWindow(HelpFile file) : file_(std::move(file)) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 480);
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      bool ok = false;
      const int context = url.fragment().toInt(&ok);
      // "#12" shows topic 12; a link with a path, or to an unknown topic, leaves the page as it
      // is.
      if (ok && url.path().isEmpty()) showTopic(context);
    });
  }

  bool showTopic(int context) {
    const HelpTopic* topic = file_.topic(context);
    if (!topic) return false;
    setWindowTitle(topic->title);
    browser_->setHtml(topic->html);
    return true;
  }

 private:
  HelpFile file_;
  QTextBrowser* browser_;
};

QPointer<HelpWindow>& openWindow() {
  static QPointer<HelpWindow> window;
  return window;
}

}  // namespace

void showHelp(const QString& fileName, int context) {
  std::optional<HelpFile> file = HelpFile::load(fileName);
  if (!file) {
    messageBox(QStringLiteral("Cannot open the help file %1.").arg(fileName),
               QStringLiteral("Help"), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!file->topic(context)) {
    messageBox(QStringLiteral("The help file %1 has no topic %2.").arg(fileName).arg(context),
               QStringLiteral("Help"), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The file is read anew on every request, so an edited help file shows at once.
  delete openWindow().data();
  auto* window = new HelpWindow(std::move(*file));
  // The QPointer clears itself when closing deletes the window, so the next request never deletes
  // it twice.
  openWindow() = window;
  window->showTopic(context);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace platform
