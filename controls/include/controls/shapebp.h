#pragma once
// The picture button under the name the forms use; it adds nothing else.
#include "controls/shapebut.h"

namespace controls {

class TShapeButPop : public TShapeButton {
  Q_OBJECT
 public:
  using TShapeButton::TShapeButton;
};

}  // namespace controls
