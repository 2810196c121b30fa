#pragma once

class QWidget;

// Centres a window that has its platform window on the screen, frame
// included. A window manager's frame is known only once the window is on the
// screen, so it is centred again then.
void CentreOnScreen(QWidget* window);
