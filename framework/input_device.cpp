/*
 * The constructor and destructor open and close the input by setting the display service's flag,
 * and GetKeyList resets the caller's list to its default codes.
 */
#include "framework/input_device.h"

namespace framework {

InputDevice::InputDevice(host::DisplayService& service) : service_(&service) {
  Open();
}

InputDevice::~InputDevice() {
  Close();
}

std::int32_t InputDevice::Open() {
  service_->SetInputOpen(true);
  return 0;
}

std::int32_t InputDevice::Close() {
  service_->SetInputOpen(false);
  return 0;
}

std::int32_t InputDevice::GetKeyList(KeyList& keys) const {
  keys = KeyList{};
  return 0;
}

}  // namespace framework
