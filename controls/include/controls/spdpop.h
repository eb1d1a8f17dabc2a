#pragma once
// The speed button under the name the forms use; it publishes its pop-up menu and adds
// nothing else.
#include "controls/speedbtn.h"

namespace controls {

class TPSpeedButton : public TSpeedButton {
  Q_OBJECT
 public:
  using TSpeedButton::TSpeedButton;
};

}  // namespace controls
