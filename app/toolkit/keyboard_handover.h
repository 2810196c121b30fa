#pragma once

class QWidget;

// Call just before a window is hidden. On Wayland its surface is emptied
// first: weston fades a closing window out and gives the keyboard to the
// window below only once the fade has ended, dropping every key typed
// meanwhile, while an emptied surface has nothing to fade and the keyboard
// moves on at once. Elsewhere it does nothing.
void EmptySurfaceBeforeHiding(QWidget* window);

// A window of kind Window that empties its surface before it is hidden.
template <class Window>
class HandsKeyboardOn : public Window {
 public:
  using Window::Window;

  void setVisible(bool visible) override {
    if (!visible && this->isVisible()) {
      EmptySurfaceBeforeHiding(this);
    }
    Window::setVisible(visible);
  }
};
