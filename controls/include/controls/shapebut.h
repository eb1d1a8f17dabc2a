#pragma once
// A windowless button drawn from pictures. Picture gives its shape: its white pixels are
// the button, every other pixel lets the parent show through and takes no clicks (without
// a Picture the whole rectangle is the button). PictureUp shows while up, PictureDown while
// pressed and PictureDisabled while disabled; a missing state picture falls back to
// PictureUp. A click inside the shape fires clicked().
#include <QAbstractButton>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

namespace controls {

class TShapeButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TShapeButton(QWidget* parent = nullptr);

  QImage picture() const { return picture_; }
  QImage pictureUp() const { return pictureUp_; }
  QImage pictureDown() const { return pictureDown_; }
  QImage pictureDisabled() const { return pictureDisabled_; }
  void setPicture(const QImage& image);
  void setPicture(const QPixmap& pixmap) { setPicture(pixmap.toImage()); }
  void setPictureUp(const QImage& image);
  void setPictureUp(const QPixmap& pixmap) { setPictureUp(pixmap.toImage()); }
  void setPictureDown(const QImage& image);
  void setPictureDown(const QPixmap& pixmap) { setPictureDown(pixmap.toImage()); }
  void setPictureDisabled(const QImage& image);
  void setPictureDisabled(const QPixmap& pixmap) { setPictureDisabled(pixmap.toImage()); }

  // True when the point (in the button's coordinates) lies on the button's shape.
  bool insideShape(const QPoint& pos) const;

  QMenu* popupMenu() const { return popupMenu_; }
  void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  const QImage& shownPicture() const;

  QImage picture_;
  QImage pictureUp_;
  QImage pictureDown_;
  QImage pictureDisabled_;
  QPointer<QMenu> popupMenu_;
};

}  // namespace controls
