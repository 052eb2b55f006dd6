/*
 * Wraps a host display service. Most calls pass straight through to the service and return 0.
 * GetBackBuffer gives the back buffer storage sized to the screen. It then points this surface at
 * that storage and keeps the frame layout, which Present later hands to the service along with
 * those pixels.
 */
#include "framework/display_device.h"

#include "framework/status.h"

namespace framework {

DisplayDevice::DisplayDevice(host::DisplayService& service) : service_(&service) {}

DisplayDevice::~DisplayDevice() {
  Close();
}

std::int32_t DisplayDevice::SetMode(std::int32_t mode) {
  service_->SetMode(mode);
  return 0;
}

std::int32_t DisplayDevice::Open(host::HWND window, const host::DisplayOptions& options) {
  // Cleared first so that a message from an earlier failed Open is not reported again.
  lastError_.clear();
  if (!service_->Open(window, options, lastError_)) {
    if (lastError_.empty()) lastError_ = "the display refused to open";
    return ErrDisplayUnavailable;
  }
  return 0;
}

std::int32_t DisplayDevice::GetBackBuffer(graphics::Surface& backBuffer) {
  host::FrameLayout layout;
  if (!service_->GetFrameLayout(layout)) return E_FAIL;
  // The back buffer is laid out row after row, as the screen wants it.
  if (layout.xPitch != 2 || layout.yPitch != layout.size.width * 2) return E_FAIL;
  // For a 240×320 screen, only xPitch 2 and yPitch 480 get this far.
  if (backBuffer.Create(0, layout.size.width, layout.size.height) != 0) return E_FAIL;
  graphics::SurfaceInfo info;
  backBuffer.GetInfo(info);
  if (Attach(info.pixels, info.width, info.height, info.xPitch, info.yPitch) != 0) {
    // Reset keeps this display from being left half-described.
    Reset();
    return E_FAIL;
  }
  SetColorKey(backBuffer.ColorKey());
  // Stored only after every step succeeded, so Present never pairs new pixels with a stale layout.
  layout_ = layout;
  return 0;
}

std::int32_t DisplayDevice::Present() {
  graphics::SurfaceInfo info;
  GetInfo(info);
  // No pixels means GetBackBuffer has not yet succeeded, so nothing is presented.
  if (info.pixels == nullptr) return 0;
  service_->Present(info.pixels, layout_);
  return 0;
}

std::int32_t DisplayDevice::Suspend() {
  service_->Suspend();
  return 0;
}

std::int32_t DisplayDevice::Resume() {
  service_->Resume();
  return 0;
}

std::int32_t DisplayDevice::Close() {
  service_->Close();
  return 0;
}

host::ScreenPoint DisplayDevice::Cursor() const {
  return service_->Cursor();
}

}  // namespace framework
