#include "app/toolkit/keyboard_handover.h"

#include <wayland-client-protocol.h>

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void EmptySurfaceBeforeHiding(QWidget* window) {
  QWindow* handle = window->windowHandle();
  if (!handle || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    return;
  }
  auto* surface = static_cast<wl_surface*>(
      QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", handle));
  if (!surface) {
    return;
  }
  // A null buffer unmaps the surface; Qt destroys it right after.
  wl_surface_attach(surface, nullptr, 0, 0);
  wl_surface_commit(surface);
}
