#pragma once

class QWidget;

// Centres a window that has its platform window on the screen, frame
// included. A window manager's frame is known only once the window is on the
// screen, so it is centred again then.
void CentreOnScreen(QWidget* window);

// Makes a dialog no larger than the screen, frame included, even where its
// controls then have less room than they ask for.
void FitOnScreen(QWidget* dialog);

// What the frames and title bars of window managers take at most.
inline constexpr int FrameAllowance = 32;
