#pragma once
// The formatting toolbar bound to one editor: font name, size and colour lists, the
// character and alignment state icons and the clipboard icons, each with its hint.
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QToolButton;
class TWPRichText;

class TWPToolBar : public QWidget {
  Q_OBJECT

 public:
  explicit TWPToolBar(QWidget* parent = nullptr);

  // The editor the toolbar acts on and whose state at the cursor it shows.
  void setUpdateObject(TWPRichText* editor);
  TWPRichText* updateObject() const { return editor_; }

  // "WPI_<icon>=<hint>" lines; the hint text of each icon named.
  void setHints(const QStringList& hints);
  QStringList hints() const { return hints_; }
  void setShowHint(bool on);
  bool showHint() const { return showHint_; }
  // The smallest size of the font size list.
  void setFontSizeFrom(int points);
  int fontSizeFrom() const { return fontSizeFrom_; }

  // The icon names: Normal, Bold, Italic, Under, Left, Right, Center, Copy, Cut, Paste.
  QToolButton* button(const QString& iconName) const { return buttons_.value(iconName); }
  QComboBox* fontNameList() const { return fontName_; }
  QComboBox* fontSizeList() const { return fontSize_; }
  QComboBox* fontColorList() const { return fontColor_; }

  // Shows the state of the editor at its cursor.
  void updateState();

 private:
  QToolButton* addButton(const QString& name, bool checkable);
  void applyHints();
  void fillSizes();
  void keepNamesWhole();

  QPointer<TWPRichText> editor_;
  QList<QMetaObject::Connection> connections_;
  QStringList hints_;
  bool showHint_ = true;
  int fontSizeFrom_ = 8;
  QHash<QString, QToolButton*> buttons_;
  QComboBox* fontName_;
  QComboBox* fontSize_;
  QComboBox* fontColor_;
};
