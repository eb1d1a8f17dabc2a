#pragma once
// A speed button: a windowless button (drawn on its parent's surface, never focused) with
// an optional glyph. It is pressed while the left mouse button that went down on it is held
// over it, and fires clicked() when released there; the letter after "&" in its caption is
// its keyboard accelerator (Alt+letter). A button with a group index latches down when
// clicked and releases the other buttons of its group on the same parent.
#include <QAbstractButton>
#include <QImage>
#include <QMenu>
#include <QPointer>

namespace controls {

enum class TButtonState : unsigned char { bsUp, bsDisabled, bsDown, bsExclusive };

class TSpeedButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  QString caption() const { return text(); }
  // Also makes the letter after "&" the accelerator; the same caption repaints nothing.
  void setCaption(const QString& caption) { setText(caption); }

  // Up to four pictures side by side: up, disabled, down, latched. A strip whose width is a
  // whole multiple (1 to 4) of its height sets the number of pictures by itself.
  QImage glyph() const { return glyph_; }
  void setGlyph(const QImage& glyph);
  int numGlyphs() const { return numGlyphs_; }
  void setNumGlyphs(int n);

  int groupIndex() const { return groupIndex_; }
  void setGroupIndex(int index);

  TButtonState state() const;

  QMenu* popupMenu() const { return popupMenu_; }
  void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }

  QSize sizeHint() const override { return {25, 25}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QImage glyphFor(TButtonState s) const;

  QImage glyph_;
  int numGlyphs_ = 1;
  int groupIndex_ = 0;
  QPointer<QMenu> popupMenu_;
};

}  // namespace controls
